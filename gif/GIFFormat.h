// The bytes the GIF format gives a meaning, named once: block introducers,
// extension labels and the disposal methods of a graphic control extension.
#pragma once

#include <cstdint>

namespace tw {

namespace gifbyte {
inline constexpr uint8_t ExtensionIntroducer = 0x21;
inline constexpr uint8_t ImageSeparator = 0x2C;
inline constexpr uint8_t Trailer = 0x3B;
inline constexpr uint8_t BlockTerminator = 0x00;
inline constexpr uint8_t PlainTextLabel = 0x01;
inline constexpr uint8_t GraphicControlLabel = 0xF9;
inline constexpr uint8_t CommentLabel = 0xFE;
inline constexpr uint8_t ApplicationLabel = 0xFF;
}  // namespace gifbyte

// Bits 2-4 of a graphic control extension's packed fields. 4 to 7 are not
// defined and keep their numbers.
enum class TGIFDisposal : uint8_t {
  Unspecified = 0,
  DoNotDispose = 1,
  RestoreBackground = 2,
  RestorePrevious = 3,
};

}  // namespace tw
