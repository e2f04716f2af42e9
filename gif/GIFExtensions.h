// GIF extension blocks: graphic control, plain text, comment and application
// extensions, with the registries that pick a class for a label or identity.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gif/GIFFormat.h"
#include "gif/GIFItem.h"
#include "gif/GifExtensionBlocks.h"
#include "gif/GifFrame.h"

namespace tw {

class TGIFExtension : public TGIFItem {
 public:
  explicit TGIFExtension(TGIFSubImage& owner);

  // The frame whose extension list holds the extension; the extension only reads it.
  TGIFSubImage& OwnerFrame;

  int RequiredVersion() const override { return 2; }
  virtual uint8_t ExtensionLabel() const = 0;
  virtual TGIFExtensionClass Class() const = 0;

  // From the 0x21 byte to the end of the block.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  // A new, unlisted copy owned by frame, made through the stream form so that every
  // class copies exactly what it reads and writes.
  virtual std::unique_ptr<TGIFExtension> CopyFor(TGIFSubImage& frame) const;

  // The extension as the plain value the reader and writer take.
  virtual TGifExtensionValue ToValue() const = 0;
  // Takes the fields of value, which is of this class.
  virtual void TakeValue(const TGifExtensionValue& value) = 0;

 protected:
  // The whole block: introducer, label, body.
  void WriteBlock(TStream& stream) const;
  // The fields after the introducer and label.
  void ReadBody(TStream& stream);
  void WriteBody(TStream& stream) const;
};

class TGIFGraphicControlExtension : public TGIFExtension {
 public:
  using TGIFExtension::TGIFExtension;
  const char* ClassName() const override { return "TGIFGraphicControlExtension"; }
  uint8_t ExtensionLabel() const override { return gifbyte::GraphicControlLabel; }
  TGIFExtensionClass Class() const override { return TGIFExtensionClass::GraphicControl; }

  TGIFControlBlock ControlBlock;

  bool TransparentFlag() const { return ControlBlock.PackedFields & 0x01; }
  bool UserInputFlag() const { return ControlBlock.PackedFields & 0x02; }
  int DisposalMethod() const { return (ControlBlock.PackedFields >> 2) & 7; }
  TGIFDisposal Disposal() const { return static_cast<TGIFDisposal>(DisposalMethod()); }
  uint16_t DelayTime() const { return ControlBlock.DelayTime; }
  uint8_t TransparentIndex() const { return ControlBlock.TransparentColorIndex; }

  // True when the block makes its frame transparent (the frame's HasTransparency):
  // its flag was read from a whole block or set by SetTransparentFlag. A block cut
  // short keeps the flag bit it read, for writing back, but counts as opaque.
  bool MakesTransparent() const { return makesTransparent_; }

  void SetTransparentFlag(bool value);
  // An index beyond a non-empty effective colour table warns "Invalid color
  // index" and stores 0.
  void SetTransparentIndex(uint8_t index);
  void SetDelayTime(uint16_t value) { ControlBlock.DelayTime = value; }
  void SetDisposalMethod(int method);

  std::unique_ptr<TGIFExtension> CopyFor(TGIFSubImage& frame) const override;
  TGifExtensionValue ToValue() const override;
  void TakeValue(const TGifExtensionValue& value) override;

 private:
  bool makesTransparent_ = false;
};

class TGIFTextExtension : public TGIFExtension {
 public:
  using TGIFExtension::TGIFExtension;
  const char* ClassName() const override { return "TGIFTextExtension"; }
  uint8_t ExtensionLabel() const override { return gifbyte::PlainTextLabel; }
  TGIFExtensionClass Class() const override { return TGIFExtensionClass::Text; }

  TGIFTextBlock TextBlock;
  std::vector<std::string> TextLines;  // one per data sub-block

  TGifExtensionValue ToValue() const override;
  void TakeValue(const TGifExtensionValue& value) override;
};

class TGIFCommentExtension : public TGIFExtension {
 public:
  using TGIFExtension::TGIFExtension;
  const char* ClassName() const override { return "TGIFCommentExtension"; }
  uint8_t ExtensionLabel() const override { return gifbyte::CommentLabel; }
  TGIFExtensionClass Class() const override { return TGIFExtensionClass::Comment; }

  std::vector<std::string> CommentLines;  // one per data sub-block

  TGifExtensionValue ToValue() const override;
  void TakeValue(const TGifExtensionValue& value) override;
};

class TGIFApplicationExtension : public TGIFExtension {
 public:
  using TGIFExtension::TGIFExtension;
  const char* ClassName() const override { return "TGIFApplicationExtension"; }
  uint8_t ExtensionLabel() const override { return gifbyte::ApplicationLabel; }
  TGIFExtensionClass Class() const override { return TGIFExtensionClass::Application; }

  // Application Identifier (8 bytes) and Authentication Code (3 bytes).
  TGIFIdentity Identity{};

  // The data sub-blocks after the identity, terminator included, as the class
  // reads and writes them; the plain class has none to read.
  void ReadPayload(TStream& stream);
  void WritePayload(TStream& stream) const;

  TGifExtensionValue ToValue() const override;
  void TakeValue(const TGifExtensionValue& value) override;

 protected:
  // The class's payload fields into value and back.
  virtual void PutPayload(TGifAppValue&) const {}
  virtual void TakePayload(const TGifAppValue&) {}
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
 public:
  using TGIFApplicationExtension::TGIFApplicationExtension;
  const char* ClassName() const override { return "TGIFUnknownAppExtension"; }
  TGIFExtensionClass Class() const override { return TGIFExtensionClass::UnknownApp; }

  std::vector<TGIFBlock> RawBlocks;

 protected:
  void PutPayload(TGifAppValue& value) const override { value.RawBlocks = RawBlocks; }
  void TakePayload(const TGifAppValue& value) override { RawBlocks = value.RawBlocks; }
};

// "NETSCAPE2.0" and "ANIMEXTS1.0": the loop count of an animation.
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  explicit TGIFAppExtNSLoop(TGIFSubImage& owner);
  const char* ClassName() const override { return "TGIFAppExtNSLoop"; }
  TGIFExtensionClass Class() const override { return TGIFExtensionClass::NSLoop; }

  uint16_t LoopCount = 0;     // 0 = loop forever
  uint32_t BufferLength = 0;  // 0 = absent

 protected:
  void PutPayload(TGifAppValue& value) const override {
    value.LoopCount = LoopCount;
    value.BufferLength = BufferLength;
  }
  void TakePayload(const TGifAppValue& value) override {
    LoopCount = value.LoopCount;
    BufferLength = value.BufferLength;
  }
};

// A new, unlisted extension of the class, owned by frame.
std::unique_ptr<TGIFExtension> CreateExtension(TGIFExtensionClass cls, TGIFSubImage& frame);
// A new, unlisted extension holding value, owned by frame.
std::unique_ptr<TGIFExtension> CreateExtension(const TGifExtensionValue& value,
                                               TGIFSubImage& frame);

}  // namespace tw
