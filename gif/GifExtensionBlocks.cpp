/*
 * Converts GIF extension blocks between stream bytes and the value types in TGifExtensionValue,
 * and decides which class a block belongs to. ReadExtensionBlock resolves the class through the
 * label and application-identity registries, checks the introducer and label, and sends the body
 * to a per-class reader. WriteExtensionBlock writes the introducer and the label derived from the
 * value's class, then the matching body writer. The registries are function-local statics returned
 * by mutable reference and are searched from the last entry backwards, so entries appended later
 * take precedence over the built-in ones.
 */
#include "gif/GifExtensionBlocks.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "gif/GIFException.h"
#include "gif/GIFMessages.h"
#include "gif/GIFStreamIO.h"
#include "raster/Stream.h"

namespace tw {

namespace {

TGifControlValue ReadControlBody(TStream& stream, const TGifWarningSink& warn) {
  TGifControlValue value;
  TGIFControlBlock& block = value.Block;
  // The first byte is the declared block size. On a normal block it is 4, and the reads below use
  // it to take 4 data bytes plus the terminator.
  const auto size = ReadOneByte(stream);
  if (size && *size != 4) {
    // A block of another size still says how long it is: its first 4 bytes are
    // the control block and the rest is skipped, so the frame after it stays in
    // step.
    uint8_t bytes[255];
    // A size below 4 still fills b from what was read, and the bytes it lacks stay zero.
    const size_t got = ReadUpTo(stream, std::span<uint8_t>(bytes, *size));
    uint8_t b[4] = {};
    std::memcpy(b, bytes, std::min<size_t>(got, sizeof b));
    // Kept as the 4-byte block it is used as, so it is written back well formed.
    block = {4, b[0], GetU16LE(b + 1), b[3], 0};
    // A size of 0 was the terminator itself.
    if (*size != 0) SkipSubBlocks(stream);
    // got counts only the block's own bytes, so a block declaring 2 bytes lands here with
    // MakesTransparent left false.
    if (got < sizeof b) {
      if (warn) warn(gifmsg::PrematureEnd);
      return value;
    }
  } else {
    uint8_t b[6] = {block.BlockSize, 0, 0, 0, 0, 0};
    // The size byte counts as one of six: size, packed fields, two delay bytes, index and
    // terminator. With no size byte at all, got is 0.
    const size_t got = size ? 1 + ReadUpTo(stream, std::span<uint8_t>(b + 1, 5)) : 0;
    block = {b[0], b[1], GetU16LE(b + 2), b[4], b[5]};
    if (got < sizeof b) {
      if (warn) warn(gifmsg::PrematureEnd);
      return value;
    }
  }
  // The transparency flag is bit 0 of the packed fields. It is taken only from a block that was
  // read in full.
  value.MakesTransparent = block.PackedFields & 0x01;
  return value;
}

// The 13 fixed bytes are the block size, four little-endian grid words at offsets 1, 3, 5 and 7,
// the two cell sizes and the two colour indices. The text sub-blocks follow them.
TGifTextValue ReadTextBody(TStream& stream) {
  TGifTextValue value;
  uint8_t b[13];
  ReadOrPrematureEnd(stream, b);
  value.Block = {
      b[0], GetU16LE(b + 1), GetU16LE(b + 3), GetU16LE(b + 5), GetU16LE(b + 7), b[9], b[10], b[11],
      b[12]};
  ReadSubBlockLines(stream, value.Lines);
  return value;
}

// Each data sub-block is kept with its size so that it can be written back byte for byte. A zero
// size or the end of the data stops the loop without a warning.
void ReadUnknownAppPayload(TStream& stream, TGifAppValue& value) {
  for (;;) {
    const auto size = ReadOneByte(stream);
    if (!size || *size == 0) return;
    TGIFBlock block;
    block.ByteCount = *size;
    block.Bytes.resize(*size);
    ReadOrPrematureEnd(stream, block.Bytes);
    value.RawBlocks.push_back(std::move(block));
  }
}

// Each sub-block starts with an ID byte, and its low 3 bits choose the field. For example, 03 01
// 05 00 sets LoopCount to 5 and leaves left at 0. A sub-block with any other ID is skipped in full
// by the seek.
void ReadLoopPayload(TStream& stream, TGifAppValue& value) {
  for (;;) {
    const auto size = ReadOneByte(stream);
    if (!size || *size == 0) return;
    const auto id = ReadOneByte(stream);
    if (!id) return;
    int left = *size - 1;
    // left counts the bytes after the ID. A sub-block too short for its field is an error rather
    // than a partial read.
    if ((*id & 7) == 1) {
      if (left < 2) RaiseGIFError(gifmsg::InvalidData);
      uint8_t b[2];
      ReadOrPrematureEnd(stream, b);
      value.LoopCount = GetU16LE(b);
      left -= 2;
    } else if ((*id & 7) == 2) {
      if (left < 4) RaiseGIFError(gifmsg::InvalidData);
      uint8_t b[4];
      ReadOrPrematureEnd(stream, b);
      value.BufferLength = GetU32LE(b);
      left -= 4;
    }
    stream.Seek(left, TSeekOrigin::Current);
  }
}

// The stream stands at the block-size byte that follows the label.
TGifAppValue ReadAppBody(TGIFExtensionClass cls, TStream& stream) {
  TGifAppValue value;
  value.Class = cls;
  if (cls == TGIFExtensionClass::NSLoop) value.Identity = MakeIdentity("NETSCAPE2.0");
  const auto size = ReadOneByte(stream);
  if (!size) RaiseGIFError(gifmsg::PrematureEnd);
  const int s = *size;
  if (s == 10) value.Identity.fill(0);
  // Sizes below 10 fail. A size of 10, or any size of 11 and above, goes on to read 11 identity
  // bytes.
  if (s < 11 && s != 10) RaiseGIFError(gifmsg::AppExtBlockSize);
  ReadOrPrematureEnd(stream, value.Identity);
  // A 10-byte block: the byte after the ten identity bytes is read again as the
  // first sub-block size. A longer block: its surplus is skipped.
  stream.Seek(s - 11, TSeekOrigin::Current);
  ReadAppPayload(stream, value);
  return value;
}

// Writes the six bytes in the same order ReadControlBody reads them, with the block size and
// terminator taken from the stored block.
void WriteControlBody(TStream& stream, const TGifControlValue& value) {
  const TGIFControlBlock& c = value.Block;
  uint8_t b[6] = {c.BlockSize, c.PackedFields, 0, 0, c.TransparentColorIndex, c.Terminator};
  PutU16LE(b + 2, c.DelayTime);
  stream.WriteBuffer(b, sizeof b);
}

void WriteTextBody(TStream& stream, const TGifTextValue& value) {
  const TGIFTextBlock& t = value.Block;
  uint8_t b[13] = {t.BlockSize};
  PutU16LE(b + 1, t.GridLeft);
  PutU16LE(b + 3, t.GridTop);
  PutU16LE(b + 5, t.GridWidth);
  PutU16LE(b + 7, t.GridHeight);
  b[9] = t.CellWidth;
  b[10] = t.CellHeight;
  b[11] = t.ForegroundIndex;
  b[12] = t.BackgroundIndex;
  stream.WriteBuffer(b, sizeof b);
  WriteSubBlockLines(stream, value.Lines);
}

// The size is always written as 11, followed by the identity and the payload of the value's class.
void WriteAppBody(TStream& stream, const TGifAppValue& value) {
  WriteOneByte(stream, 11);
  stream.WriteBuffer(value.Identity.data(), static_cast<int64_t>(value.Identity.size()));
  WriteAppPayload(stream, value);
}

// These three classes share label 0xFF, and only they go through identity-based resolution.
bool IsApplicationClass(TGIFExtensionClass cls) {
  return cls == TGIFExtensionClass::Application || cls == TGIFExtensionClass::UnknownApp ||
         cls == TGIFExtensionClass::NSLoop;
}

}  // namespace

// UnknownApp clears RawBlocks first, so reading into a reused value does not append to old blocks.
void ReadAppPayload(TStream& stream, TGifAppValue& value) {
  switch (value.Class) {
    case TGIFExtensionClass::UnknownApp:
      value.RawBlocks.clear();
      ReadUnknownAppPayload(stream, value);
      return;
    case TGIFExtensionClass::NSLoop:
      ReadLoopPayload(stream, value);
      return;
    default:
      // Block sizes of 12 and more resolve to the plain application class, which
      // has no payload of its own: such a block cannot be read.
      RaiseGIFError(gifmsg::AppExtBlockSize);
  }
}

void WriteAppPayload(TStream& stream, const TGifAppValue& value) {
  if (value.Class == TGIFExtensionClass::UnknownApp) {
    for (const TGIFBlock& block : value.RawBlocks) {
      WriteOneByte(stream, block.ByteCount);
      stream.WriteBuffer(block.Bytes.data(), block.ByteCount);
    }
  } else if (value.Class == TGIFExtensionClass::NSLoop) {
    // The loop sub-block is size 3, ID 1, then the count in little-endian order. A LoopCount of 0
    // gives 03 01 00 00.
    uint8_t loop[4] = {3, 1, 0, 0};
    PutU16LE(loop + 2, value.LoopCount);
    stream.WriteBuffer(loop, sizeof loop);
    // The buffer sub-block (size 5, ID 2, a 32-bit length) is written only for a nonzero length,
    // matching the rule that 0 means absent.
    if (value.BufferLength != 0) {
      uint8_t buffer[6] = {5, 2};
      PutU32LE(buffer + 2, value.BufferLength);
      stream.WriteBuffer(buffer, sizeof buffer);
    }
  }
  // Every application payload ends with the zero-size terminator, including the plain Application
  // class that writes no sub-blocks.
  WriteOneByte(stream, 0);
}

// Transparency can come from any control block, but the index always comes from the first one.
// With a first block of index 5 that is opaque and a second of index 7 that is transparent, the
// result is 5.
uint8_t FillIndexOf(const std::vector<TGifExtensionValue>& extensions) {
  const TGifControlValue* first = nullptr;
  bool transparent = false;
  for (const TGifExtensionValue& ext : extensions) {
    const auto* control = std::get_if<TGifControlValue>(&ext);
    if (control == nullptr) continue;
    if (first == nullptr) first = control;
    transparent |= control->MakesTransparent;
  }
  return first && transparent ? first->Block.TransparentColorIndex : 0;
}

// All three application classes share the application label.
uint8_t ExtensionLabelOf(TGIFExtensionClass cls) {
  switch (cls) {
    case TGIFExtensionClass::GraphicControl:
      return gifbyte::GraphicControlLabel;
    case TGIFExtensionClass::Text:
      return gifbyte::PlainTextLabel;
    case TGIFExtensionClass::Comment:
      return gifbyte::CommentLabel;
    case TGIFExtensionClass::Application:
    case TGIFExtensionClass::UnknownApp:
    case TGIFExtensionClass::NSLoop:
      break;
  }
  return gifbyte::ApplicationLabel;
}

TGIFExtensionClass ClassOf(const TGifExtensionValue& value) {
  struct Visit {
    TGIFExtensionClass operator()(const TGifControlValue&) const {
      return TGIFExtensionClass::GraphicControl;
    }
    TGIFExtensionClass operator()(const TGifTextValue&) const { return TGIFExtensionClass::Text; }
    TGIFExtensionClass operator()(const TGifCommentValue&) const {
      return TGIFExtensionClass::Comment;
    }
    // An application value carries its own class, so an NSLoop value is written and resolved as
    // NSLoop.
    TGIFExtensionClass operator()(const TGifAppValue& app) const { return app.Class; }
  };
  return std::visit(Visit{}, value);
}

TGifExtensionValue ReadExtensionBody(TGIFExtensionClass cls, TStream& stream,
                                     const TGifWarningSink& warn) {
  switch (cls) {
    case TGIFExtensionClass::GraphicControl:
      return ReadControlBody(stream, warn);
    case TGIFExtensionClass::Text:
      return ReadTextBody(stream);
    case TGIFExtensionClass::Comment: {
      TGifCommentValue comment;
      ReadSubBlockLines(stream, comment.Lines);
      return comment;
    }
    case TGIFExtensionClass::Application:
    case TGIFExtensionClass::UnknownApp:
    case TGIFExtensionClass::NSLoop:
      break;
  }
  return ReadAppBody(cls, stream);
}

TGifExtensionValue ReadExtensionBlock(TStream& stream, const TGifWarningSink& warn) {
  // The class is resolved just past the introducer. The stream is then rewound so the introducer
  // and label can be checked against it.
  const int64_t start = stream.Position();
  stream.Seek(1, TSeekOrigin::Current);
  const auto cls = ResolveExtensionClass(stream);
  if (!cls) RaiseGIFError(gifmsg::UnknownExtension);
  stream.SetPosition(start);
  uint8_t head[2];
  ReadOrPrematureEnd(stream, head);
  if (head[0] != gifbyte::ExtensionIntroducer) RaiseGIFError(gifmsg::InvalidIntroducer);
  // The label written for the resolved class must equal the label read. This holds for every
  // built-in registry entry and rejects registrations that map a label to another label's class.
  if (head[1] != ExtensionLabelOf(*cls)) RaiseGIFError(gifmsg::ExtensionMismatch);
  return ReadExtensionBody(*cls, stream, warn);
}

void WriteExtensionBody(TStream& stream, const TGifExtensionValue& value) {
  if (const auto* control = std::get_if<TGifControlValue>(&value))
    WriteControlBody(stream, *control);
  else if (const auto* text = std::get_if<TGifTextValue>(&value))
    WriteTextBody(stream, *text);
  else if (const auto* comment = std::get_if<TGifCommentValue>(&value))
    WriteSubBlockLines(stream, comment->Lines);
  else
    WriteAppBody(stream, std::get<TGifAppValue>(value));
}

void WriteExtensionBlock(TStream& stream, const TGifExtensionValue& value) {
  const uint8_t head[2] = {gifbyte::ExtensionIntroducer, ExtensionLabelOf(ClassOf(value))};
  stream.WriteBuffer(head, 2);
  WriteExtensionBody(stream, value);
}

// Registries and class resolution

TGIFIdentity MakeIdentity(const char* text) {
  TGIFIdentity identity{};
  // A string shorter than 11 bytes is padded with zeros, and a longer one is cut at 11.
  std::memcpy(identity.data(), text, std::min(std::strlen(text), identity.size()));
  return identity;
}

std::vector<TGIFExtensionRegistration>& ExtensionRegistry() {
  static std::vector<TGIFExtensionRegistration> registry = {
      {gifbyte::PlainTextLabel, TGIFExtensionClass::Text},
      {gifbyte::GraphicControlLabel, TGIFExtensionClass::GraphicControl},
      {gifbyte::CommentLabel, TGIFExtensionClass::Comment},
      {gifbyte::ApplicationLabel, TGIFExtensionClass::Application},
  };
  return registry;
}

std::vector<TGIFAppExtensionRegistration>& AppExtensionRegistry() {
  static std::vector<TGIFAppExtensionRegistration> registry = {
      {MakeIdentity("NETSCAPE2.0"), TGIFExtensionClass::NSLoop},
      {MakeIdentity("ANIMEXTS1.0"), TGIFExtensionClass::NSLoop},
  };
  return registry;
}

// The answer is a fixed point: a non-application class, or a failed read of the size or identity,
// returns cls unchanged, and that ends the loop in ResolveExtensionClass.
std::optional<TGIFExtensionClass> ResolveClass(TGIFExtensionClass cls, TStream& stream) {
  if (!IsApplicationClass(cls)) return cls;
  const int64_t start = stream.Position();
  const auto size = ReadOneByte(stream);
  if (!size) return std::nullopt;
  if (*size == 10) {
    uint8_t skip[10];
    // A 10-byte block carries no full identity to match, so it is always the raw class. The stream
    // is left after those ten bytes.
    if (ReadUpTo(stream, skip) != sizeof skip) return std::nullopt;
    return TGIFExtensionClass::UnknownApp;
  }
  if (*size == 11) {
    TGIFIdentity identity;
    if (ReadUpTo(stream, identity) != identity.size()) {
      stream.SetPosition(start);
      return cls;
    }
    const auto& registry = AppExtensionRegistry();
    // The search runs backwards, so a later registration for the same identity overrides an
    // earlier one.
    for (auto it = registry.rbegin(); it != registry.rend(); ++it)
      if (it->Identity == identity) return it->Class;
    return TGIFExtensionClass::UnknownApp;
  }
  stream.SetPosition(start);
  return cls;
}

std::optional<TGIFExtensionClass> ResolveExtensionClass(TStream& stream) {
  const int64_t start = stream.Position();
  std::optional<TGIFExtensionClass> result;
  if (const auto label = ReadOneByte(stream)) {
    const auto& registry = ExtensionRegistry();
    for (auto it = registry.rbegin(); it != registry.rend(); ++it) {
      // The first match from the back wins. An unregistered label leaves result empty, which
      // callers report as an unknown extension.
      if (it->Label == *label) {
        result = it->Class;
        break;
      }
    }
    // Each class may refine the answer; the stream is not moved back between turns.
    while (result) {
      const auto next = ResolveClass(*result, stream);
      if (next == result) break;
      result = next;
    }
  }
  // The position is restored on every path, so the body reader starts again at the label whatever
  // ResolveClass consumed.
  stream.SetPosition(start);
  return result;
}

}  // namespace tw
