// A GIF file as plain values: the logical screen and, per frame, its descriptor,
// colour table, extensions and pixels. The reader yields these and the writer
// takes them; the document (TGIFImage) is a facade built over them.
//
// Invariants a holder of these values can count on:
// - Values own everything they hold and point at nothing: a frame can be copied,
//   moved or kept after its reader and stream are gone.
// - A frame read with its pixels holds exactly Descriptor.Width x Descriptor.Height
//   colour indices, rows from the top in natural order, whatever the file's
//   interlacing; without its pixels (or with no image block) Pixels is empty.
// - Colour tables hold the entries the file had (at most 256); no value is
//   checked against the table's size: indices beyond it are the consumer's to
//   handle.
// - Extensions stay in file order; one that was cut short is kept with what was
//   read of it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "gif/GIFFormat.h"
#include "raster/BigBuffer.h"

namespace tw {

// Logical Screen Descriptor, field for field.
struct TGIFScreenDescriptor {
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint8_t PackedFields = 0;
  uint8_t BackgroundColorIndex = 0;
  uint8_t AspectRatio = 0;
};

// Image Descriptor, field for field.
struct TGIFImageDescriptor {
  uint8_t Separator = gifbyte::ImageSeparator;
  uint16_t Left = 0;
  uint16_t Top = 0;
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint8_t PackedFields = 0;
};

struct TGIFColor {
  uint8_t Red = 0, Green = 0, Blue = 0;
  bool operator==(const TGIFColor&) const = default;
};

// A colour table; Sorted is the flag the writer sets for it.
struct TGifColorTable {
  std::vector<TGIFColor> Colors;
  bool Sorted = false;
};

// The concrete extension classes, as values: the registries and ResolveClass
// answer with one of these.
enum class TGIFExtensionClass {
  GraphicControl,
  Text,
  Comment,
  Application,  // no payload reader: a block of this class fails to load
  UnknownApp,
  NSLoop,
};

using TGIFIdentity = std::array<uint8_t, 11>;

struct TGIFControlBlock {
  uint8_t BlockSize = 4;
  uint8_t PackedFields = 0;
  uint16_t DelayTime = 0;
  uint8_t TransparentColorIndex = 0;
  uint8_t Terminator = 0;
};

struct TGIFTextBlock {
  uint8_t BlockSize = 12;
  uint16_t GridLeft = 0, GridTop = 0, GridWidth = 0, GridHeight = 0;
  uint8_t CellWidth = 0, CellHeight = 0;
  uint8_t ForegroundIndex = 0, BackgroundIndex = 0;
};

// One raw data sub-block of an unregistered application extension.
struct TGIFBlock {
  uint8_t ByteCount = 0;  // 1 .. 255
  std::vector<uint8_t> Bytes;
};

// A graphic control extension. MakesTransparent: its transparent flag was read
// from a whole block (a block cut short keeps the flag bit for writing back but
// counts as opaque).
struct TGifControlValue {
  TGIFControlBlock Block;
  bool MakesTransparent = false;
};

struct TGifTextValue {
  TGIFTextBlock Block;
  std::vector<std::string> Lines;  // one per data sub-block
};

struct TGifCommentValue {
  std::vector<std::string> Lines;  // one per data sub-block
};

// An application extension: Class is Application, UnknownApp or NSLoop, and the
// payload fields of that class are the ones in use.
struct TGifAppValue {
  TGIFExtensionClass Class = TGIFExtensionClass::Application;
  TGIFIdentity Identity{};
  std::vector<TGIFBlock> RawBlocks;  // UnknownApp
  uint16_t LoopCount = 0;            // NSLoop: 0 = loop forever
  uint32_t BufferLength = 0;         // NSLoop: 0 = absent
};

using TGifExtensionValue =
    std::variant<TGifControlValue, TGifTextValue, TGifCommentValue, TGifAppValue>;

struct TGifScreen {
  TGIFScreenDescriptor Descriptor;
  TGifColorTable GlobalColors;  // empty when the file has no global table
};

struct TGifFrame {
  std::vector<TGifExtensionValue> Extensions;
  // False for a frame that is extensions only (the data ended, or the trailer
  // came, before an image descriptor); the descriptor is then all zero.
  bool HasImage = false;
  TGIFImageDescriptor Descriptor{};
  TGifColorTable LocalColors;
  TByteBuffer Pixels;
};

// Bits a colour table of n entries needs: 0 for none, else the smallest k >= 1
// with 2^k >= n.
int BitsForColors(int n);

// Where the reader and the writer send a warning: the message, which they pass
// on and go on. An empty sink drops them.
using TGifWarningSink = std::function<void(const std::string& message)>;

// The index an undecoded pixel of a frame with these extensions takes: the
// transparent index of the first graphic control extension when one of them
// makes the frame transparent, else 0.
uint8_t FillIndexOf(const std::vector<TGifExtensionValue>& extensions);

}  // namespace tw
