/*
 * Reads, writes and copies GIF extension blocks through a value form. Loading checks the
 * introducer and label bytes, then the shared body reader yields a value that TakeValue stores in
 * the object; saving turns the object back into a value with ToValue and writes introducer, label
 * and body. A copy is made by writing the block and reading it back into a new extension of the
 * same class for another frame. The graphic control extension edits its packed-fields byte bit by
 * bit and keeps its transparency flag beside the block.
 */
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
  // A stream shorter than the two head bytes raises the premature-end error.
  ReadOrPrematureEnd(stream, head);
  // The introducer is checked before the label, so a block with both wrong reports
  // InvalidIntroducer.
  if (head[0] != gifbyte::ExtensionIntroducer) RaiseGIFError(gifmsg::InvalidIntroducer);
  if (head[1] != ExtensionLabel()) RaiseGIFError(gifmsg::ExtensionMismatch);
  ReadBody(stream);
}

void TGIFExtension::SaveToStream(TStream& stream) {
  WriteBlock(stream);
}

void TGIFExtension::ReadBody(TStream& stream) {
  // Any warning the body reader passes back is reported on this extension at severity 1 instead of
  // failing the load.
  TakeValue(ReadExtensionBody(Class(), stream,
                              [this](const std::string& message) { ReportWarning(1, message); }));
}

void TGIFExtension::WriteBody(TStream& stream) const {
  WriteExtensionBody(stream, ToValue());
}

void TGIFExtension::WriteBlock(TStream& stream) const {
  const uint8_t head[2] = {gifbyte::ExtensionIntroducer, ExtensionLabel()};
  stream.WriteBuffer(head, 2);
  WriteBody(stream);
}

std::unique_ptr<TGIFExtension> TGIFExtension::CopyFor(TGIFSubImage& frame) const {
  // The block is written into memory and rewound to position 0 so that LoadFromStream reads it
  // from its first byte.
  TMemoryStream bytes;
  WriteBlock(bytes);
  bytes.SetPosition(0);
  // The copy is made for the given frame, so it belongs to that frame and its document.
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
  // The low bit of the packed fields is the transparency flag; it is set or cleared along with
  // makesTransparent_.
  ControlBlock.PackedFields =
      value ? (ControlBlock.PackedFields | 0x01) : (ControlBlock.PackedFields & ~0x01);
}

void TGIFGraphicControlExtension::SetTransparentIndex(uint8_t index) {
  // The index is checked against the frame's effective table; with no entries any index is kept.
  // In a 4-entry table, index 7 warns and is stored as 0.
  const int count = OwnerFrame.EffectiveColorTable().EntryCount;
  if (count > 0 && index >= count) {
    ReportWarning(1, gifmsg::InvalidColorIndex);
    index = 0;
  }
  ControlBlock.TransparentColorIndex = index;
}

void TGIFGraphicControlExtension::SetDisposalMethod(int method) {
  // The method keeps only its low three bits and goes into bits 2 to 4 (mask 0x1C), leaving the
  // other bits: method 2 gives 0x08 there.
  ControlBlock.PackedFields =
      static_cast<uint8_t>((ControlBlock.PackedFields & ~0x1C) | ((method & 7) << 2));
}

TGifExtensionValue TGIFGraphicControlExtension::ToValue() const {
  return TGifControlValue{ControlBlock, makesTransparent_};
}

void TGIFGraphicControlExtension::TakeValue(const TGifExtensionValue& value) {
  // std::get throws std::bad_variant_access when the value holds another kind of extension.
  const auto& control = std::get<TGifControlValue>(value);
  ControlBlock = control.Block;
  makesTransparent_ = control.MakesTransparent;
}

TGifExtensionValue TGIFTextExtension::ToValue() const {
  return TGifTextValue{TextBlock, TextLines};
}

void TGIFTextExtension::TakeValue(const TGifExtensionValue& value) {
  const auto& text = std::get<TGifTextValue>(value);
  TextBlock = text.Block;
  TextLines = text.Lines;
}

TGifExtensionValue TGIFCommentExtension::ToValue() const {
  return TGifCommentValue{CommentLines};
}

void TGIFCommentExtension::TakeValue(const TGifExtensionValue& value) {
  CommentLines = std::get<TGifCommentValue>(value).Lines;
}

TGifExtensionValue TGIFApplicationExtension::ToValue() const {
  // The value carries the class tag and identity, then PutPayload adds this class's payload.
  TGifAppValue app;
  app.Class = Class();
  app.Identity = Identity;
  PutPayload(app);
  return app;
}

void TGIFApplicationExtension::TakeValue(const TGifExtensionValue& value) {
  const auto& app = std::get<TGifAppValue>(value);
  Identity = app.Identity;
  TakePayload(app);
}

void TGIFApplicationExtension::ReadPayload(TStream& stream) {
  // The payload is read on top of the current value, so the class and identity stay this
  // extension's own.
  TGifAppValue app = std::get<TGifAppValue>(ToValue());
  ReadAppPayload(stream, app);
  TakePayload(app);
}

void TGIFApplicationExtension::WritePayload(TStream& stream) const {
  WriteAppPayload(stream, std::get<TGifAppValue>(ToValue()));
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage& owner) : TGIFApplicationExtension(owner) {
  // The loop extension has its identity from construction, so a new one is written with it without
  // any load.
  Identity = MakeIdentity("NETSCAPE2.0");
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
  // A class tag outside the cases gives no extension.
  return nullptr;
}

std::unique_ptr<TGIFExtension> CreateExtension(const TGifExtensionValue& value,
                                               TGIFSubImage& frame) {
  // The class follows the value, and TakeValue then reads the alternative that matches it.
  auto extension = CreateExtension(ClassOf(value), frame);
  extension->TakeValue(value);
  return extension;
}

}  // namespace tw
