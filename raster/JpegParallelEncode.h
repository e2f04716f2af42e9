// A baseline JPEG compressed in strips of whole MCU rows on several threads, joined
// into exactly the bytes one compressor writes for the whole picture, without
// restart markers.
//
// Every step before the entropy coder works within an MCU row (colour conversion,
// box downsampling without smoothing, the DCT, quantisation; the bottom edge is
// padded from the picture's last rows either way), so a strip's coefficients are
// the whole picture's. The entropy coder carries one thing across MCU rows: each
// component's DC prediction. A strip compressed with the MCU row before it in
// front starts its own rows from the right predictions, so their bits are the
// whole picture's bits. The scan walker finds where that extra row ends. Where the
// strip's data ends before its padding is found without walking the strip: the
// next strip's extra row is this strip's last row, and the AC bits of its last
// block, which do not depend on any prediction, sit right before the padding
// (the last strip gets its last row compressed alone for this). The join then
// lays the strips' bits end to end, stuffing each 0xFF again, and pads once at
// the end, behind the first strip's headers with the frame height of the whole
// picture. It joins each strip as soon as the job after it has run, while the
// others are compressed, so little is left for the end and a strip's room is
// free again for the next one.
#pragma once

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "raster/BigBuffer.h"
#include "raster/JpegCodec.h"
#include "raster/PixelFormats.h"

namespace tw {
class TBitmap;
}

namespace tw::jpeg {

// A raster's rows as a compression source; the raster must outlive it.
class RasterRows {
 public:
  explicit RasterRows(const TBitmap& raster);
  RasterRows(const RasterRows&) = delete;
  RasterRows& operator=(const RasterRows&) = delete;
  TCompressSource source;

 private:
  TRowDecoder decoder_;
};

// How many strips a picture is worth splitting into for threads threads: 1 (no
// split) for progressive output, small pictures, and pictures beyond the format's
// size limit, whose failure the whole compressor reports.
int StripsWorthSplitting(int width, int height, const CompressSetup& setup, int threads);

struct StripPlan;

// One picture compressed in strips (at most one per MCU row): helper threads take
// strips as their rows become ready, the caller joins in with Help, and Join
// yields the same bytes as CompressRows over the whole picture. Nothing when the
// setup cannot be split (progressive, restart markers, smoothing, pictures beyond
// the format's limit), when the source said its rows will never be ready, or when
// a strip's data is not as the join relies on. The library's failures propagate
// from Join.
// How a picture is cut into strips.
enum class StripCut {
  // strips strips of about the same height: every row is there from the start.
  Even,
  // For rows that arrive while strips are compressed, shared by strips threads: a
  // few small strips first, so a helper starts early, then larger ones, and
  // smaller ones again towards the end, so the threads finish together.
  Arriving,
};

class StripEncoder {
 public:
  // The source (and what its functions refer to) must outlive the encoder.
  StripEncoder(const TCompressSource& source, const CompressSetup& setup, int strips,
               StripCut cut = StripCut::Even);
  ~StripEncoder();
  StripEncoder(const StripEncoder&) = delete;
  StripEncoder& operator=(const StripEncoder&) = delete;

  // Whether the setup can be split at all.
  bool Planned() const { return planned_; }
  // Starts up to count threads on the strips (fewer when the system gives fewer).
  void StartHelpers(int count);
  // Compresses strips on the calling thread until none is left, then waits for
  // the helpers.
  void Help();
  // Waits for the helpers without helping (they finish the strip they are on).
  void WaitForHelpers() noexcept;
  // After Help: the whole file's bytes.
  std::optional<TByteBuffer> Join();

 private:
  void Work();

  TCompressSource source_;
  CompressSetup setup_;
  bool planned_ = false;
  std::unique_ptr<StripPlan> plan_;
  std::vector<std::jthread> helpers_;
};

// The picture compressed in strips on up to threads threads (StripEncoder on
// the calling thread and threads - 1 helpers).
std::optional<TByteBuffer> EncodeInStrips(const TCompressSource& source, const CompressSetup& setup,
                                          int strips, int threads);
std::optional<TByteBuffer> EncodeInStrips(const TBitmap& raster, const CompressSetup& setup,
                                          int strips, int threads);

}  // namespace tw::jpeg
