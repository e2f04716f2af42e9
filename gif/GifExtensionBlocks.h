// Extension blocks as values: which class a block is (the registries), and each
// class's body read from and written to a stream. Both the reader and the
// document's extension classes go through these, so a block reads one way.
//
// Invariants:
// - A body reader starts right after the label and leaves the stream right after
//   the block's terminator (or at the end of the data); a failure leaves the
//   position unspecified, and the caller abandons the read.
// - Writing a value and reading it back gives the same value, except that a
//   graphic control block cut short reads back whole (MakesTransparent then
//   follows the flag bit).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "gif/GifFrame.h"

namespace tw {

class TStream;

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
// The class-level ResolveClass of one class; the stream stands after the label.
std::optional<TGIFExtensionClass> ResolveClass(TGIFExtensionClass cls, TStream& stream);
// Picks the class for the extension whose label is next in the stream (just after
// its 0x21); the position is set back afterwards. None when nothing fits.
std::optional<TGIFExtensionClass> ResolveExtensionClass(TStream& stream);

// The label a value is written with.
uint8_t ExtensionLabelOf(TGIFExtensionClass cls);
TGIFExtensionClass ClassOf(const TGifExtensionValue& value);

// The fields after the introducer and label, for a block of class cls.
TGifExtensionValue ReadExtensionBody(TGIFExtensionClass cls, TStream& stream,
                                     const TGifWarningSink& warn);
// A whole block from its 0x21 on, its class resolved from the registries:
// "Unknown extension type" when none fits.
TGifExtensionValue ReadExtensionBlock(TStream& stream, const TGifWarningSink& warn);

// The data sub-blocks after an application extension's identity, terminator
// included, for value's class; the plain application class has none to read.
void ReadAppPayload(TStream& stream, TGifAppValue& value);
void WriteAppPayload(TStream& stream, const TGifAppValue& value);

void WriteExtensionBody(TStream& stream, const TGifExtensionValue& value);
// Introducer, label, body.
void WriteExtensionBlock(TStream& stream, const TGifExtensionValue& value);

}  // namespace tw
