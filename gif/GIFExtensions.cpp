#include "gif/GIFExtensions.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GIFStreamIO.h"
#include "raster/Stream.h"

namespace tw {

TGIFExtension::TGIFExtension(TGIFSubImage& owner) : TGIFItem(owner.OwnerImage), OwnerFrame(owner) {}

void TGIFExtension::LoadFromStream(TStream& stream) {
  uint8_t head[2];
  ReadOrPrematureEnd(stream, head);
  if (head[0] != gifbyte::ExtensionIntroducer) RaiseGIFError(gifmsg::InvalidIntroducer);
  if (head[1] != ExtensionLabel()) RaiseGIFError(gifmsg::ExtensionMismatch);
  ReadBody(stream);
}

void TGIFExtension::SaveToStream(TStream& stream) {
  WriteBlock(stream);
}

void TGIFExtension::WriteBlock(TStream& stream) const {
  const uint8_t head[2] = {gifbyte::ExtensionIntroducer, ExtensionLabel()};
  stream.WriteBuffer(head, 2);
  WriteBody(stream);
}

std::unique_ptr<TGIFExtension> TGIFExtension::CopyFor(TGIFSubImage& frame) const {
  TMemoryStream bytes;
  WriteBlock(bytes);
  bytes.SetPosition(0);
  auto copy = CreateExtension(Class(), frame);
  copy->LoadFromStream(bytes);
  return copy;
}

// Graphic control extension

std::unique_ptr<TGIFExtension> TGIFGraphicControlExtension::CopyFor(TGIFSubImage& frame) const {
  auto copy = TGIFExtension::CopyFor(frame);
  // The written form is always whole: whether a block cut short made its frame
  // transparent is carried over by hand.
  static_cast<TGIFGraphicControlExtension&>(*copy).makesTransparent_ = makesTransparent_;
  return copy;
}

void TGIFGraphicControlExtension::SetTransparentFlag(bool value) {
  makesTransparent_ = value;
  ControlBlock.PackedFields =
      value ? (ControlBlock.PackedFields | 0x01) : (ControlBlock.PackedFields & ~0x01);
}

void TGIFGraphicControlExtension::SetTransparentIndex(uint8_t index) {
  const int count = OwnerFrame.EffectiveColorTable().EntryCount;
  if (count > 0 && index >= count) {
    ReportWarning(1, gifmsg::InvalidColorIndex);
    index = 0;
  }
  ControlBlock.TransparentColorIndex = index;
}

void TGIFGraphicControlExtension::SetDisposalMethod(int method) {
  ControlBlock.PackedFields =
      static_cast<uint8_t>((ControlBlock.PackedFields & ~0x1C) | ((method & 7) << 2));
}

void TGIFGraphicControlExtension::ReadBody(TStream& stream) {
  if (const auto size = ReadOneByte(stream)) {
    stream.Seek(-1, TSeekOrigin::Current);
    if (*size != 4) {
      ReadOtherSizedBody(stream);
      return;
    }
  }
  uint8_t b[6] = {ControlBlock.BlockSize,
                  ControlBlock.PackedFields,
                  static_cast<uint8_t>(ControlBlock.DelayTime),
                  static_cast<uint8_t>(ControlBlock.DelayTime >> 8),
                  ControlBlock.TransparentColorIndex,
                  ControlBlock.Terminator};
  const size_t got = ReadUpTo(stream, b);
  ControlBlock = {b[0], b[1], GetU16LE(b + 2), b[4], b[5]};
  if (got < sizeof b) {
    ReportWarning(1, gifmsg::PrematureEnd);
    return;
  }
  makesTransparent_ = TransparentFlag();
}

// A block of another size than 4 still says how long it is: its first 4 bytes are
// the control block and the rest is skipped, so the frame after it stays in step.
void TGIFGraphicControlExtension::ReadOtherSizedBody(TStream& stream) {
  const uint8_t size = ReadOneByte(stream).value_or(0);
  uint8_t block[255];
  const size_t got = ReadUpTo(stream, std::span<uint8_t>(block, size));
  uint8_t b[4] = {ControlBlock.PackedFields, static_cast<uint8_t>(ControlBlock.DelayTime),
                  static_cast<uint8_t>(ControlBlock.DelayTime >> 8),
                  ControlBlock.TransparentColorIndex};
  std::memcpy(b, block, std::min<size_t>(got, sizeof b));
  // Kept as the 4-byte block it is used as, so it is written back well formed.
  ControlBlock = {4, b[0], GetU16LE(b + 1), b[3], 0};
  // A size of 0 was the terminator itself.
  if (size != 0) SkipSubBlocks(stream);
  if (got < sizeof b) {
    ReportWarning(1, gifmsg::PrematureEnd);
    return;
  }
  makesTransparent_ = TransparentFlag();
}

void TGIFGraphicControlExtension::WriteBody(TStream& stream) const {
  uint8_t b[6] = {
      ControlBlock.BlockSize, ControlBlock.PackedFields, 0, 0, ControlBlock.TransparentColorIndex,
      ControlBlock.Terminator};
  PutU16LE(b + 2, ControlBlock.DelayTime);
  stream.WriteBuffer(b, sizeof b);
}

// Plain text extension

void TGIFTextExtension::ReadBody(TStream& stream) {
  uint8_t b[13];
  ReadOrPrematureEnd(stream, b);
  TextBlock = {
      b[0], GetU16LE(b + 1), GetU16LE(b + 3), GetU16LE(b + 5), GetU16LE(b + 7), b[9], b[10], b[11],
      b[12]};
  ReadSubBlockLines(stream, TextLines);
}

void TGIFTextExtension::WriteBody(TStream& stream) const {
  uint8_t b[13] = {TextBlock.BlockSize};
  PutU16LE(b + 1, TextBlock.GridLeft);
  PutU16LE(b + 3, TextBlock.GridTop);
  PutU16LE(b + 5, TextBlock.GridWidth);
  PutU16LE(b + 7, TextBlock.GridHeight);
  b[9] = TextBlock.CellWidth;
  b[10] = TextBlock.CellHeight;
  b[11] = TextBlock.ForegroundIndex;
  b[12] = TextBlock.BackgroundIndex;
  stream.WriteBuffer(b, sizeof b);
  WriteSubBlockLines(stream, TextLines);
}

// Comment extension

void TGIFCommentExtension::ReadBody(TStream& stream) {
  ReadSubBlockLines(stream, CommentLines);
}

void TGIFCommentExtension::WriteBody(TStream& stream) const {
  WriteSubBlockLines(stream, CommentLines);
}

// Application extensions

void TGIFApplicationExtension::ReadBody(TStream& stream) {
  const auto size = ReadOneByte(stream);
  if (!size) RaiseGIFError(gifmsg::PrematureEnd);
  const int s = *size;
  if (s == 10) Identity.fill(0);
  if (s < 11 && s != 10) RaiseGIFError(gifmsg::AppExtBlockSize);
  ReadOrPrematureEnd(stream, Identity);
  // A 10-byte block: the byte after the ten identity bytes is read again as the
  // first sub-block size. A longer block: its surplus is skipped.
  stream.Seek(s - 11, TSeekOrigin::Current);
  ReadPayload(stream);
}

void TGIFApplicationExtension::WriteBody(TStream& stream) const {
  WriteOneByte(stream, 11);
  stream.WriteBuffer(Identity.data(), static_cast<int64_t>(Identity.size()));
  WritePayload(stream);
}

// Block sizes of 12 and more resolve to this class, which has no payload of its
// own: such a block cannot be read.
void TGIFApplicationExtension::ReadPayload(TStream&) {
  RaiseGIFError(gifmsg::AppExtBlockSize);
}

void TGIFApplicationExtension::WritePayload(TStream& stream) const {
  WriteOneByte(stream, 0);
}

void TGIFUnknownAppExtension::ReadPayload(TStream& stream) {
  RawBlocks.clear();
  for (;;) {
    const auto size = ReadOneByte(stream);
    if (!size || *size == 0) return;
    TGIFBlock block;
    block.ByteCount = *size;
    block.Bytes.resize(*size);
    ReadOrPrematureEnd(stream, block.Bytes);
    RawBlocks.push_back(std::move(block));
  }
}

void TGIFUnknownAppExtension::WritePayload(TStream& stream) const {
  for (const TGIFBlock& block : RawBlocks) {
    WriteOneByte(stream, block.ByteCount);
    stream.WriteBuffer(block.Bytes.data(), block.ByteCount);
  }
  WriteOneByte(stream, 0);
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage& owner) : TGIFApplicationExtension(owner) {
  Identity = MakeIdentity("NETSCAPE2.0");
}

void TGIFAppExtNSLoop::ReadPayload(TStream& stream) {
  for (;;) {
    const auto size = ReadOneByte(stream);
    if (!size || *size == 0) return;
    const auto id = ReadOneByte(stream);
    if (!id) return;
    int left = *size - 1;
    if ((*id & 7) == 1) {
      if (left < 2) RaiseGIFError(gifmsg::InvalidData);
      uint8_t b[2];
      ReadOrPrematureEnd(stream, b);
      LoopCount = GetU16LE(b);
      left -= 2;
    } else if ((*id & 7) == 2) {
      if (left < 4) RaiseGIFError(gifmsg::InvalidData);
      uint8_t b[4];
      ReadOrPrematureEnd(stream, b);
      BufferLength = GetU32LE(b);
      left -= 4;
    }
    stream.Seek(left, TSeekOrigin::Current);
  }
}

void TGIFAppExtNSLoop::WritePayload(TStream& stream) const {
  uint8_t loop[4] = {3, 1, 0, 0};
  PutU16LE(loop + 2, LoopCount);
  stream.WriteBuffer(loop, sizeof loop);
  if (BufferLength != 0) {
    uint8_t buffer[6] = {5, 2};
    PutU32LE(buffer + 2, BufferLength);
    stream.WriteBuffer(buffer, sizeof buffer);
  }
  WriteOneByte(stream, 0);
}

// Registries and class resolution

TGIFIdentity MakeIdentity(const char* text) {
  TGIFIdentity identity{};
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

std::unique_ptr<TGIFExtension> CreateExtension(TGIFExtensionClass cls, TGIFSubImage& frame) {
  switch (cls) {
    case TGIFExtensionClass::GraphicControl:
      return std::make_unique<TGIFGraphicControlExtension>(frame);
    case TGIFExtensionClass::Text:
      return std::make_unique<TGIFTextExtension>(frame);
    case TGIFExtensionClass::Comment:
      return std::make_unique<TGIFCommentExtension>(frame);
    case TGIFExtensionClass::Application:
      return std::make_unique<TGIFApplicationExtension>(frame);
    case TGIFExtensionClass::UnknownApp:
      return std::make_unique<TGIFUnknownAppExtension>(frame);
    case TGIFExtensionClass::NSLoop:
      return std::make_unique<TGIFAppExtNSLoop>(frame);
  }
  return nullptr;
}

static bool IsApplicationClass(TGIFExtensionClass cls) {
  return cls == TGIFExtensionClass::Application || cls == TGIFExtensionClass::UnknownApp ||
         cls == TGIFExtensionClass::NSLoop;
}

std::optional<TGIFExtensionClass> ResolveClass(TGIFExtensionClass cls, TStream& stream) {
  if (!IsApplicationClass(cls)) return cls;
  const int64_t start = stream.Position();
  const auto size = ReadOneByte(stream);
  if (!size) return std::nullopt;
  if (*size == 10) {
    uint8_t skip[10];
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
  stream.SetPosition(start);
  return result;
}

}  // namespace tw
