// The display's colour depth, set once by the front at start (32 without a screen).
// It fixes the JPEG decoder's default output format and GIF auto-dither.
#pragma once

namespace tw {

// Bits per pixel times colour planes of the primary screen.
int DisplayBitsPerPixel();
void SetDisplayBitsPerPixel(int bits);

}  // namespace tw
