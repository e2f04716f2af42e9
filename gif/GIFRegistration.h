// Start-up of the GIF codec: the "gif" image class and the auto-dither flag.
#pragma once

namespace tw {

// Registers TGIFImage for the extension "gif" ("GIF Image") and sets AutoDither
// from the display depth. Called once by each front at start.
void RegisterGIFFormat();

}  // namespace tw
