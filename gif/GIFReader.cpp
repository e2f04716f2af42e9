// The document loading through the frame reader: the reader yields values and
// the document turns each into its header or a frame as it comes, so the frames
// read before a failure stay.
#include <exception>
#include <optional>

#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GIFStreamIO.h"
#include "gif/GifFrameReader.h"
#include "raster/PixelLimit.h"
#include "raster/Stream.h"

namespace tw {

namespace {

// Warnings of a load go to the document's handler with sender as their sender.
TGifWarningSink WarnAs(const TGIFItem& sender) {
  return [&sender](const std::string& message) { sender.ReportWarning(1, message); };
}

}  // namespace

namespace {

// Tells a row watch that a load failed before the frame values it may still be
// reading from can go: declared after them, it ends before them.
class TAbandonOnFailure {
 public:
  explicit TAbandonOnFailure(TGifRowWatch* watch)
      : watch_(watch), exceptions_(std::uncaught_exceptions()) {}
  TAbandonOnFailure(const TAbandonOnFailure&) = delete;
  TAbandonOnFailure& operator=(const TAbandonOnFailure&) = delete;
  ~TAbandonOnFailure() {
    if (watch_ && std::uncaught_exceptions() > exceptions_) watch_->Abandon();
  }

 private:
  TGifRowWatch* watch_;
  int exceptions_;
};

}  // namespace

void TGIFImage::LoadFromStream(TStream& stream) {
  ResetImage();
  const int64_t start = stream.Position();
  const TPersistent* sender = &LogicalScreen;
  TGifReader reader(
      stream, [this, &sender](const std::string& message) { ReportWarning(sender, 1, message); },
      {.FirstFrameOnly = loadScope_ == TGIFLoadScope::FirstFrame,
       .ByteLimit = DocumentByteLimit(),
       .Watch = rowWatch_});
  std::optional<TGifFrame> value;
  std::unique_ptr<TGIFSubImage> frame;
  const TAbandonOnFailure abandon(rowWatch_);
  try {
    const TGifScreen screen = reader.ReadScreen();
    LogicalScreen.ScreenDescriptor = screen.Descriptor;
    LogicalScreen.GlobalColorTable.TakeEntries(screen.GlobalColors.Colors);
    sender = &Frames;
    while ((value = reader.NextFrame())) {
      frame = std::make_unique<TGIFSubImage>(this);
      frame->TakeFrame(std::move(*value));
      Frames.AddItem(std::move(frame));
    }
    sender = this;
    reader.ReadTrailer();
  } catch (...) {
    // The frames read so far stay; the stream goes back to where the load began.
    stream.SetPosition(start);
    throw;
  }
}

void TGIFHeader::LoadFromStream(TStream& stream) {
  const TGifScreen screen = TGifReader(stream, WarnAs(*this)).ReadScreen();
  ScreenDescriptor = screen.Descriptor;
  GlobalColorTable.TakeEntries(screen.GlobalColors.Colors);
}

void TGIFImageList::LoadFromStream(TStream& stream) {
  TGifReader reader(
      stream, [this](const std::string& message) { ReportWarning(1, message); },
      {.FirstFrameOnly = OwnerImage && OwnerImage->LoadScope() == TGIFLoadScope::FirstFrame,
       .ByteLimit = DocumentByteLimit()});
  if (OwnerImage) reader.AssumeScreen(OwnerImage->LogicalScreen.ScreenDescriptor);
  while (auto value = reader.NextFrame()) {
    auto frame = std::make_unique<TGIFSubImage>(OwnerImage);
    frame->TakeFrame(std::move(*value));
    AddItem(std::move(frame));
  }
}

void TGIFSubImage::LoadFromStream(TStream& stream) {
  const uint64_t budget = DocumentByteLimit();
  LoadFrame(stream, true, budget == 0 ? UINT64_MAX : budget);
}

void TGIFSubImage::LoadFrame(TStream& stream, bool storePixels, uint64_t pixelBytesLeft) {
  ClearFrame();
  TGifFrameContext context;
  if (OwnerImage) context.Screen = OwnerImage->LogicalScreen.ScreenDescriptor;
  context.StorePixels = storePixels;
  context.PixelBytesLeft = pixelBytesLeft;
  context.ByteLimit = DocumentByteLimit();
  TGifFrame value;
  try {
    ReadFrame(stream, WarnAs(*this), context, value);
  } catch (...) {
    // A frame that fails part way keeps what was read of it.
    TakeFrame(std::move(value));
    throw;
  }
  TakeFrame(std::move(value));
}

void TGIFSubImage::TakeFrame(TGifFrame&& frame) {
  ExtensionList.ClearItems();
  for (const TGifExtensionValue& extension : frame.Extensions)
    ExtensionList.AddItem(CreateExtension(extension, *this));
  Descriptor = frame.Descriptor;
  LocalColorTable.TakeEntries(frame.LocalColors.Colors);
  Pixels = std::move(frame.Pixels);
  ReleaseRaster();
  ReleaseMask();
}

void TGIFSubImage::DecodeImageData(TStream& stream, bool storePixels) {
  ReadImageData(stream, WarnAs(*this), Descriptor, FillIndex(), storePixels, Pixels);
}

void TGIFExtensionList::LoadFromStream(TStream& stream) {
  for (const TGifExtensionValue& extension : ReadExtensions(stream, WarnAs(OwnerFrame)))
    AddItem(CreateExtension(extension, OwnerFrame));
}

void TGIFTrailer::LoadFromStream(TStream& stream) {
  const auto b = ReadOneByte(stream);
  if (b && *b != gifbyte::Trailer) ReportWarning(1, gifmsg::InvalidTrailer);
}

}  // namespace tw
