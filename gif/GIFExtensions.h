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

namespace tw {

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

 protected:
  // The whole block: introducer, label, body.
  void WriteBlock(TStream& stream) const;
  // The fields after the introducer and label.
  virtual void ReadBody(TStream& stream) = 0;
  virtual void WriteBody(TStream& stream) const = 0;
};

struct TGIFControlBlock {
  uint8_t BlockSize = 4;
  uint8_t PackedFields = 0;
  uint16_t DelayTime = 0;
  uint8_t TransparentColorIndex = 0;
  uint8_t Terminator = 0;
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

 protected:
  void ReadBody(TStream& stream) override;
  void ReadOtherSizedBody(TStream& stream);
  void WriteBody(TStream& stream) const override;

 private:
  bool makesTransparent_ = false;
};

struct TGIFTextBlock {
  uint8_t BlockSize = 12;
  uint16_t GridLeft = 0, GridTop = 0, GridWidth = 0, GridHeight = 0;
  uint8_t CellWidth = 0, CellHeight = 0;
  uint8_t ForegroundIndex = 0, BackgroundIndex = 0;
};

class TGIFTextExtension : public TGIFExtension {
 public:
  using TGIFExtension::TGIFExtension;
  const char* ClassName() const override { return "TGIFTextExtension"; }
  uint8_t ExtensionLabel() const override { return gifbyte::PlainTextLabel; }
  TGIFExtensionClass Class() const override { return TGIFExtensionClass::Text; }

  TGIFTextBlock TextBlock;
  std::vector<std::string> TextLines;  // one per data sub-block

 protected:
  void ReadBody(TStream& stream) override;
  void WriteBody(TStream& stream) const override;
};

class TGIFCommentExtension : public TGIFExtension {
 public:
  using TGIFExtension::TGIFExtension;
  const char* ClassName() const override { return "TGIFCommentExtension"; }
  uint8_t ExtensionLabel() const override { return gifbyte::CommentLabel; }
  TGIFExtensionClass Class() const override { return TGIFExtensionClass::Comment; }

  std::vector<std::string> CommentLines;  // one per data sub-block

 protected:
  void ReadBody(TStream& stream) override;
  void WriteBody(TStream& stream) const override;
};

class TGIFApplicationExtension : public TGIFExtension {
 public:
  using TGIFExtension::TGIFExtension;
  const char* ClassName() const override { return "TGIFApplicationExtension"; }
  uint8_t ExtensionLabel() const override { return gifbyte::ApplicationLabel; }
  TGIFExtensionClass Class() const override { return TGIFExtensionClass::Application; }

  // Application Identifier (8 bytes) and Authentication Code (3 bytes).
  TGIFIdentity Identity{};

  // The data sub-blocks after the identity, terminator included.
  virtual void ReadPayload(TStream& stream);
  virtual void WritePayload(TStream& stream) const;

 protected:
  void ReadBody(TStream& stream) override;
  void WriteBody(TStream& stream) const override;
};

// One raw data sub-block of an unregistered application extension.
struct TGIFBlock {
  uint8_t ByteCount = 0;  // 1 .. 255
  std::vector<uint8_t> Bytes;
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
 public:
  using TGIFApplicationExtension::TGIFApplicationExtension;
  const char* ClassName() const override { return "TGIFUnknownAppExtension"; }
  TGIFExtensionClass Class() const override { return TGIFExtensionClass::UnknownApp; }

  std::vector<TGIFBlock> RawBlocks;

  void ReadPayload(TStream& stream) override;
  void WritePayload(TStream& stream) const override;
};

// "NETSCAPE2.0" and "ANIMEXTS1.0": the loop count of an animation.
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  explicit TGIFAppExtNSLoop(TGIFSubImage& owner);
  const char* ClassName() const override { return "TGIFAppExtNSLoop"; }
  TGIFExtensionClass Class() const override { return TGIFExtensionClass::NSLoop; }

  uint16_t LoopCount = 0;     // 0 = loop forever
  uint32_t BufferLength = 0;  // 0 = absent

  void ReadPayload(TStream& stream) override;
  void WritePayload(TStream& stream) const override;
};

// Registries, looked up from the last entry backwards.
struct TGIFExtensionRegistration {
  uint8_t Label;
  TGIFExtensionClass Class;
};
struct TGIFAppExtensionRegistration {
  TGIFIdentity Identity;
  TGIFExtensionClass Class;
};
std::vector<TGIFExtensionRegistration>& ExtensionRegistry();
std::vector<TGIFAppExtensionRegistration>& AppExtensionRegistry();

TGIFIdentity MakeIdentity(const char* text);
// A new, unlisted extension of the class, owned by frame.
std::unique_ptr<TGIFExtension> CreateExtension(TGIFExtensionClass cls, TGIFSubImage& frame);
// The class-level ResolveClass of one class; the stream stands after the label.
std::optional<TGIFExtensionClass> ResolveClass(TGIFExtensionClass cls, TStream& stream);
// Picks the class for the extension whose label is next in the stream (just after
// its 0x21); the position is set back afterwards. None when nothing fits.
std::optional<TGIFExtensionClass> ResolveExtensionClass(TStream& stream);

}  // namespace tw
