#include "conversion/GifJpegStrips.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "gif/GIFImage.h"
#include "gif/GifFrameReader.h"
#include "gif/PaletteChoice.h"
#include "raster/JpegParallelEncode.h"
#include "raster/PixelFormats.h"

namespace tw {

namespace {

// Rows of each notice the frame's decoding gives: one 4:2:0 MCU row.
constexpr int kNoticeRows = 16;
// The palette the frame's raster takes in a freshly loaded document, as the
// document resolves it; none when it is another than the frame's or the global
// colour table.
PaletteRef RasterPalette(const TGIFImage& gif, const TGifFrame& frame) {
  const auto& global = gif.LogicalScreen.GlobalColorTable;
  const TPaletteLevel level{false, !frame.LocalColors.Colors.empty()};
  TPaletteQuestion question;
  question.Frame = level;
  question.Document = {false, global.EntryCount > 0};
  question.First = level;
  question.Dither = gif.DitherFrames();
  switch (ChoosePalette(question)) {
    case TPaletteAnswer::FrameTable:
    case TPaletteAnswer::FirstTable: {
      const std::vector<TGIFColor>& colors = frame.LocalColors.Colors;
      TLogPalette entries(std::min<size_t>(colors.size(), 256));
      for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = {colors[i].Red, colors[i].Green, colors[i].Blue, 0};
      return MakePalette(std::move(entries));
    }
    case TPaletteAnswer::GlobalTable:
      return global.ToLogicalPalette();
    default:
      return nullptr;
  }
}

// Whether a raster palette shows the same colours as ours: entries past either
// end are black.
bool SameColors(const PaletteRef& a, const PaletteRef& b) {
  const size_t na = a ? a->size() : 0, nb = b ? b->size() : 0;
  for (size_t i = 0; i < 256; ++i) {
    const TPaletteEntry ea = i < na ? (*a)[i] : TPaletteEntry{};
    const TPaletteEntry eb = i < nb ? (*b)[i] : TPaletteEntry{};
    if (ea.Red != eb.Red || ea.Green != eb.Green || ea.Blue != eb.Blue) return false;
  }
  return true;
}

// Watches frame 0's rows and hands them to a strip encoder as they become final.
class TGifJpegStrips final : public TGifRowWatch {
 public:
  TGifJpegStrips(const TGIFImage& gif, const jpeg::CompressSetup& setup, int threads)
      : gif_(gif), setup_(setup), threads_(threads) {}
  ~TGifJpegStrips() override { Abandon(); }

  int Begin(const TGifFrame& frame) override {
    // Whatever cannot be set up (memory, threads) leaves the picture to the
    // usual way, which fails or not on its own.
    try {
      return Start(frame);
    } catch (...) {
      Abandon();
      encoder_.reset();
      return 0;
    }
  }

  void RowsDone(std::span<const uint8_t> pixels, int rows) override {
    {
      const std::lock_guard lock(mutex_);
      // Set once, before any row is read: the helpers read it without the lock.
      if (!pixels_) pixels_ = pixels.data();
      rowsDone_ = rows;
    }
    changed_.notify_all();
  }

  void Abandon() noexcept override {
    {
      const std::lock_guard lock(mutex_);
      abandoned_ = true;
    }
    changed_.notify_all();
    if (encoder_) encoder_->WaitForHelpers();
  }

  // After the load: the file, when frame 0 went into strips and is what the
  // raster of the loaded document holds.
  std::optional<TByteBuffer> Finish();

 private:
  int Start(const TGifFrame& frame) {
    const TGIFImageDescriptor& d = frame.Descriptor;
    const int width = d.Width, height = d.Height;
    if (width != gif_.Width() || height != gif_.Height() ||
        jpeg::StripsWorthSplitting(width, height, setup_, threads_) < 2)
      return 0;
    // A dithered document's raster is made otherwise.
    if (gif_.DitherFrames() || !(palette_ = RasterPalette(gif_, frame))) return 0;
    decoder_.emplace(8, TChannelMasks{}, palette_);
    source_.width = width;
    source_.height = height;
    source_.row = [this](int y) { return pixels_ + size_t(y) * size_t(source_.width); };
    source_.widen = &*decoder_;
    source_.ready = [this](int rows) { return Ready(rows); };
    // Strips the decoding has finished are compressed on the other threads while
    // it goes on, and the thread that decodes takes what is left once it is done.
    encoder_.emplace(source_, setup_, threads_, jpeg::StripCut::Arriving);
    if (!encoder_->Planned()) {
      encoder_.reset();
      return 0;
    }
    encoder_->StartHelpers(threads_ - 1);
    return kNoticeRows;
  }

  bool Ready(int rows) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return abandoned_ || rowsDone_ >= rows; });
    return !abandoned_;
  }

  const TGIFImage& gif_;
  jpeg::CompressSetup setup_;
  int threads_;
  PaletteRef palette_;
  std::optional<TRowDecoder> decoder_;
  jpeg::TCompressSource source_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const uint8_t* pixels_ = nullptr;
  int rowsDone_ = 0;
  bool abandoned_ = false;
  // Last: its helpers stop before anything they use goes.
  std::optional<jpeg::StripEncoder> encoder_;
};

std::optional<TByteBuffer> TGifJpegStrips::Finish() {
  if (!encoder_) return std::nullopt;
  bool whole;
  {
    const std::lock_guard lock(mutex_);
    whole = !abandoned_ && rowsDone_ == source_.height;
  }
  const TGIFSubImage* first = gif_.FrameCount() > 0 ? gif_.Frame(0) : nullptr;
  if (!whole || !first || first->Pixels.data() != pixels_ || first->FrameWidth() != source_.width ||
      first->FrameHeight() != source_.height || !SameColors(first->FramePalette(), palette_)) {
    Abandon();
    return std::nullopt;
  }
  encoder_->Help();
  return encoder_->Join();
}

}  // namespace

std::optional<TByteBuffer> LoadGifCompressingJpeg(TGIFImage& gif, const std::string& path,
                                                  const jpeg::CompressSetup& setup, int threads) {
  if (threads < 2) {
    gif.LoadFromFile(path);
    return std::nullopt;
  }
  TGifJpegStrips strips(gif, setup, threads);
  gif.SetRowWatch(&strips);
  try {
    gif.LoadFromFile(path);
  } catch (...) {
    gif.SetRowWatch(nullptr);
    throw;
  }
  gif.SetRowWatch(nullptr);
  return strips.Finish();
}

}  // namespace tw
