// Reading a GIF file into the document model, block by block.
#include <cctype>

#include "gif/GIFFormat.h"
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GIFStreamIO.h"
#include "raster/PixelLimit.h"
#include "raster/Stream.h"

namespace tw {

namespace {

bool IsGIFSignature(const uint8_t* bytes) {
  char text[3];
  for (int i = 0; i < 3; ++i) {
    // The signature is text: it ends at a 0 byte.
    if (bytes[i] == 0) return false;
    text[i] = static_cast<char>(std::toupper(bytes[i]));
  }
  return text[0] == 'G' && text[1] == 'I' && text[2] == 'F';
}

// Skips 0x00 bytes; the first other byte, or none at the end of the data.
std::optional<uint8_t> NextNonZero(TStream& stream) {
  for (;;) {
    const auto b = ReadOneByte(stream);
    if (!b || *b != 0) return b;
  }
}

}  // namespace

void TGIFImage::LoadFromStream(TStream& stream) {
  ResetImage();
  const int64_t start = stream.Position();
  try {
    LogicalScreen.LoadFromStream(stream);
    Frames.LoadFromStream(stream);
    TGIFTrailer trailer(this);
    trailer.LoadFromStream(stream);
  } catch (...) {
    // The frames read so far stay; the stream goes back to where the load began.
    stream.SetPosition(start);
    throw;
  }
}

void TGIFHeader::LoadFromStream(TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t header[6];
  ReadOrPrematureEnd(stream, header);
  if (!IsGIFSignature(header)) {
    // Some files carry a 4-byte prefix in front of the GIF data.
    stream.SetPosition(start + 4);
    ReadOrPrematureEnd(stream, header);
    if (!IsGIFSignature(header)) RaiseGIFError(gifmsg::InvalidSignature);
  }
  uint8_t d[7];
  ReadOrPrematureEnd(stream, d);
  ScreenDescriptor = {GetU16LE(d), GetU16LE(d + 2), d[4], d[5], d[6]};
  if (ScreenDescriptor.PackedFields & 0x80)
    GlobalColorTable.ReadEntries(stream, 2 << (ScreenDescriptor.PackedFields & 7));
  else
    GlobalColorTable.ResetEntries();
}

void TGIFImageList::LoadFromStream(TStream& stream) {
  const bool firstOnly = OwnerImage && OwnerImage->LoadScope() == TGIFLoadScope::FirstFrame;
  const uint64_t budget = DocumentByteLimit();
  uint64_t used = 0;
  auto b = NextNonZero(stream);
  if (!b) return;
  while (*b != gifbyte::Trailer) {
    stream.Seek(-1, TSeekOrigin::Current);
    if (*b != gifbyte::ExtensionIntroducer && *b != gifbyte::ImageSeparator) {
      ReportWarning(1, gifmsg::UnknownBlock);
      // The trailer check then reads the byte in front of the unknown one.
      stream.Seek(-1, TSeekOrigin::Current);
      return;
    }
    auto frame = std::make_unique<TGIFSubImage>(OwnerImage);
    frame->LoadFrame(stream, !firstOnly || ItemCount() == 0,
                     budget == 0 ? UINT64_MAX : budget - used);
    used += static_cast<uint64_t>(frame->PixelBytes());
    AddItem(std::move(frame));
    b = NextNonZero(stream);
    if (!b) return;
  }
  stream.Seek(-1, TSeekOrigin::Current);
}

void TGIFSubImage::LoadFromStream(TStream& stream) {
  const uint64_t budget = DocumentByteLimit();
  LoadFrame(stream, true, budget == 0 ? UINT64_MAX : budget);
}

void TGIFSubImage::LoadFrame(TStream& stream, bool storePixels, uint64_t pixelBytesLeft) {
  ClearFrame();
  ExtensionList.LoadFromStream(stream);
  const auto next = ReadOneByte(stream);
  if (!next) return;
  stream.Seek(-1, TSeekOrigin::Current);
  if (*next == gifbyte::Trailer || *next == gifbyte::BlockTerminator) return;
  uint8_t d[10];
  ReadOrPrematureEnd(stream, d);
  Descriptor = {d[0], GetU16LE(d + 1), GetU16LE(d + 3), GetU16LE(d + 5), GetU16LE(d + 7), d[9]};
  if (Descriptor.Width == 0 || Descriptor.Height == 0) {
    if (OwnerImage) {
      Descriptor.Height = static_cast<uint16_t>(OwnerImage->Height());
      Descriptor.Width = static_cast<uint16_t>(OwnerImage->Width());
    }
    ReportWarning(1, gifmsg::ExceedsScreen);
  }
  if (Descriptor.PackedFields & 0x80)
    LocalColorTable.ReadEntries(stream, 2 << (Descriptor.PackedFields & 7));
  CheckPixelLimit(Descriptor.Width, Descriptor.Height);
  const uint64_t bytes = uint64_t(Descriptor.Width) * Descriptor.Height;
  if (storePixels && bytes > pixelBytesLeft) {
    // A finite allowance means a limit is set and pixelBytesLeft is part of it.
    const uint64_t limit = DocumentByteLimit();
    const uint64_t needed = limit - pixelBytesLeft + bytes;
    const std::string text =
        FormatMessage(gifmsg::FramesTooLarge, static_cast<long long>(needed >> 20));
    RaiseGIFError(FormatMessage(text, static_cast<long long>(limit >> 20)));
  }
  DecodeImageData(stream, storePixels);
}

void TGIFExtensionList::LoadFromStream(TStream& stream) {
  auto b = ReadOneByte(stream);
  while (b) {
    if (*b == gifbyte::ImageSeparator || *b == gifbyte::Trailer) {
      stream.Seek(-1, TSeekOrigin::Current);
      return;
    }
    if (*b != gifbyte::ExtensionIntroducer) {
      ReportWarning(1, gifmsg::InvalidIntroducer);
      stream.Seek(-1, TSeekOrigin::Current);
      return;
    }
    const auto cls = ResolveExtensionClass(stream);
    if (!cls) RaiseGIFError(gifmsg::UnknownExtension);
    stream.Seek(-1, TSeekOrigin::Current);
    auto extension = CreateExtension(*cls, OwnerFrame);
    extension->LoadFromStream(stream);
    AddItem(std::move(extension));
    b = ReadOneByte(stream);
  }
}

void TGIFTrailer::LoadFromStream(TStream& stream) {
  const auto b = ReadOneByte(stream);
  if (b && *b != gifbyte::Trailer) ReportWarning(1, gifmsg::InvalidTrailer);
}

}  // namespace tw
