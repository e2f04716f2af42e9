// Every message text of the raster layer, defined once.
#pragma once

namespace tw::msg {

inline constexpr const char* OutOfMemory = "Out of memory";
inline constexpr const char* StreamRead = "Stream read error";
inline constexpr const char* StreamWrite = "Stream write error";
inline constexpr const char* StreamSeek = "Stream seek error";
inline constexpr const char* FOpen = "Cannot open file %s";
// Raised when the path names a directory, FIFO, socket or any other non-regular file, whether or
// not it could be opened.
inline constexpr const char* NotRegularFile = "Not a regular file: %s";
inline constexpr const char* FCreate = "Cannot create file %s";
inline constexpr const char* AssignError = "Cannot assign a %s to a %s";
inline constexpr const char* OSError = "System Error.  Code: %d.\r\n%s";
inline constexpr const char* OutOfResources = "Out of system resources";
inline constexpr const char* InvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* InvalidPixelFormat = "Invalid pixel format";
inline constexpr const char* ScanLineRange = "Scan line index out of range";
inline constexpr const char* JpegError = "JPEG error #%d";
inline constexpr const char* JpegTooManyScans = "Too many JPEG scans (limit %d)";
inline constexpr const char* JpegSize = "Cannot change the size of a JPEG image";
inline constexpr const char* UnknownExtension = "Unknown picture file extension (.%s)";
// Filled by one FormatMessage call per value, file size first and limit second, each in MiB
// rounded up (see CheckInputSize).
inline constexpr const char* InputTooLarge =
    "File too large for a picture within the limits: %d MiB (limit %d MiB)";
// Width, height, then the limit as ready text: whole megapixels, or pixels for limits under a
// million.
inline constexpr const char* PictureTooLarge = "Picture too large: %d x %d pixels (limit %s)";

}  // namespace tw::msg
