// The document saving through the frame writer: the document settles the
// version, the packed fields and the code size from its tables, and hands the
// writer its header and frames as views.
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GifFrameWriter.h"

namespace tw {

void TGIFImage::SaveToStream(TStream& stream) {
  LogicalScreen.SaveToStream(stream);
  Frames.SaveToStream(stream);
  TGIFTrailer trailer(this);
  trailer.SaveToStream(stream);
}

void TGIFHeader::UpdatePackedFields() {
  const int bits = OwnerImage ? OwnerImage->IndexBits() : IndexBits();
  const int resolution = OwnerImage ? OwnerImage->ColorResolutionBits() : ColorResolutionBits();
  uint8_t packed = 0;
  int sizeBits = bits;
  if (GlobalColorTable.EntryCount > 0) {
    packed |= 0x80;
    if (GlobalColorTable.Sorted) packed |= 0x08;
    // The size field must describe the table that follows, not the largest
    // table of the document, or readers take frame bytes for colours.
    sizeBits = GlobalColorTable.IndexBits();
  }
  packed |= static_cast<uint8_t>((resolution * 16) & 0x70);
  packed |= static_cast<uint8_t>((sizeBits - 1) & 0x07);
  ScreenDescriptor.PackedFields = packed;
}

void TGIFHeader::SaveToStream(TStream& stream) {
  const int version = OwnerImage ? OwnerImage->RequiredVersion() : 0;
  if (version == 0) RaiseGIFError(gifmsg::UnsupportedVersion);
  UpdatePackedFields();
  WriteScreen(stream, ScreenDescriptor, GlobalColorTable.UsedEntries(), version);
}

void TGIFSubImage::UpdatePackedFields() {
  const int local = LocalColorTable.EntryCount;
  // Pixels are held and encoded in natural row order, so the written frame is
  // never interlaced, whatever the file it was read from said.
  uint8_t packed = Descriptor.PackedFields & 0x18;
  if (local > 0) {
    packed = 0x80;
    if (LocalColorTable.Sorted) packed |= 0x20;
    packed |= static_cast<uint8_t>((BitsForColors(local) - 1) & 0x07);
  }
  Descriptor.PackedFields = packed;
}

std::vector<TGifExtensionValue> TGIFSubImage::ExtensionValues() const {
  std::vector<TGifExtensionValue> values;
  values.reserve(static_cast<size_t>(ExtensionList.ItemCount()));
  for (int i = 0; i < ExtensionList.ItemCount(); ++i)
    values.push_back(ExtensionList.Extension(i)->ToValue());
  return values;
}

void TGIFSubImage::SaveToStream(TStream& stream) {
  const std::vector<TGifExtensionValue> extensions = ExtensionValues();
  TGifFrameView view;
  view.Extensions = extensions;
  int bits = 0, limit = 0;
  if (!IsEmptyFrame()) {
    UpdatePackedFields();
    view.Descriptor = Descriptor;
    view.LocalColors = LocalColorTable.UsedEntries();
    view.Pixels = Pixels;
    // Without a table of its own the frame is coded for the widest table of
    // the document.
    const int local = LocalColorTable.EntryCount;
    bits = local > 0 ? BitsForColors(local) : (OwnerImage ? OwnerImage->IndexBits() : 0);
    limit = local > 0 ? local : 1 << bits;
  }
  WriteFrame(stream, view, bits, limit);
}

void TGIFTrailer::SaveToStream(TStream& stream) {
  WriteTrailer(stream);
}

}  // namespace tw
