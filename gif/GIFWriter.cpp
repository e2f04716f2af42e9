// Writing the document model as a GIF file: header, frames, trailer.
//
// Every write is checked, the fixed-size blocks included: a short write fails
// with "Stream write error" instead of leaving a truncated file that looks saved.
#include "gif/GIFFormat.h"
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GIFStreamIO.h"
#include "gif/LzwEncoder.h"
#include "raster/Stream.h"

namespace tw {

namespace {

void WriteImageData(TGIFSubImage& frame, TStream& stream) {
  const int local = frame.LocalColorTable.EntryCount;
  int bits, limit;
  if (local > 0) {
    bits = BitsForColors(local);
    limit = local;
  } else {
    bits = frame.OwnerImage ? frame.OwnerImage->IndexBits() : 0;
    limit = 1 << bits;
  }
  EncodeLZW(stream, static_cast<uint8_t>(bits), frame.FrameWidth(), frame.FrameHeight(),
            frame.Pixels.data(), limit);
}

}  // namespace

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
  uint8_t bytes[13] = {'G', 'I', 'F', '8', version == 1 ? uint8_t('7') : uint8_t('9'), 'a'};
  PutU16LE(bytes + 6, ScreenDescriptor.Width);
  PutU16LE(bytes + 8, ScreenDescriptor.Height);
  bytes[10] = ScreenDescriptor.PackedFields;
  bytes[11] = ScreenDescriptor.BackgroundColorIndex;
  bytes[12] = ScreenDescriptor.AspectRatio;
  stream.WriteBuffer(bytes, sizeof bytes);
  if (ScreenDescriptor.PackedFields & 0x80) GlobalColorTable.WriteEntries(stream);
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

void TGIFSubImage::SaveToStream(TStream& stream) {
  ExtensionList.SaveToStream(stream);
  if (IsEmptyFrame()) return;
  UpdatePackedFields();
  uint8_t d[10] = {gifbyte::ImageSeparator};
  PutU16LE(d + 1, Descriptor.Left);
  PutU16LE(d + 3, Descriptor.Top);
  PutU16LE(d + 5, Descriptor.Width);
  PutU16LE(d + 7, Descriptor.Height);
  d[9] = Descriptor.PackedFields;
  stream.WriteBuffer(d, sizeof d);
  if (LocalColorTable.EntryCount > 0) LocalColorTable.WriteEntries(stream);
  WriteImageData(*this, stream);
}

void TGIFTrailer::SaveToStream(TStream& stream) {
  WriteOneByte(stream, gifbyte::Trailer);
}

}  // namespace tw
