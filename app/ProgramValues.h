// Values fixed for the whole run of the window program.
#pragma once

#include "conversion/Version.h"

namespace tw {

inline constexpr const char* ApplicationTitle = "Tarnwick";
inline constexpr const char* VersionText = ProgramVersion;
inline constexpr int PreviewDivisor = 4;
inline constexpr const char* WebSiteUrl = "https://www.olvenhale.example/";
inline constexpr const char* ForumPath = "forum/";
inline constexpr int UiLanguage = 2;
// The maker's notice of the status bar and the About box.
inline constexpr const char* MakerNotice = "(c) 2003-2025 Olvenhale";

}  // namespace tw
