// Every text the window shows in a message or raises as a failure, defined once.
// Failure texts use %s (tw::FormatMessage); texts built with QString::arg use %1.
#pragma once

namespace tw::appmsg {

// Settings store failures.
inline constexpr const char* SetDataFailed = "Failed to set data for '%s'";
inline constexpr const char* InvalidDataType = "Invalid data type for '%s'";

// The default handler's text for something that is no std::exception.
inline constexpr const char* UnknownFailure = "Unknown failure";

// Delete to the trash.
inline constexpr const char* DeleteCaption = "Delete File";
inline constexpr const char* DeleteQuestion = "Are you sure you want to move '%1' to the trash?";
inline constexpr const char* DeleteFailed = "Cannot move '%1' to the trash.\n%2";
inline constexpr const char* TrashFolderFailed = "The trash folder %1 cannot be made.";

// The About box.
inline constexpr const char* AboutCaption = "Information";
inline constexpr const char* AboutVersion = "Tarnwick version %1";
inline constexpr const char* AboutQuestion = "Visit web site?";

}  // namespace tw::appmsg
