// Files whose frames claim far more pixels than their data holds: each load ends
// quickly with a clear message or the one picture a conversion needs, and memory
// follows what is kept, not what is claimed. Measured in a child process.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

#include "gif/GIFImage.h"
#include "raster/Errors.h"
#include "raster/Stream.h"
#include "tests/gif/GifBuilder.h"
#include "tests/support/ChildRun.h"

namespace tw::test {
namespace {

std::vector<uint8_t> ManyFrames(int frames, int side, bool withData) {
  GifBuilder gif;
  gif.Screen(side, side, 4);
  for (int i = 0; i < frames; ++i) {
    gif.Frame(0, 0, side, side);
    if (withData)
      gif.Lzw(2, FourPixelData());
    else
      gif.Raw({2});
  }
  return gif.Trailer().bytes;
}

// The message of a failed load, or "" when it loads.
std::string LoadError(const std::vector<uint8_t>& bytes, TGIFLoadScope scope, int* frames,
                      int64_t* firstPixels) {
  TGIFImage image;
  image.SetLoadScope(scope);
  TMemoryStream stream(bytes);
  try {
    image.LoadFromStream(stream);
  } catch (const EInvalidGraphic& e) {
    return e.what();
  }
  *frames = image.FrameCount();
  *firstPixels = image.FrameCount() ? image.Frame(0)->PixelBytes() : 0;
  return "";
}

TEST(GifBudget, HostileFilesEndQuicklyWithinMemory) {
  const std::string huge = "Picture too large: 26000 x 26000 pixels (limit 268 megapixels)";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    TGIFLoadScope scope;
    std::string error;  // "": loads
    int frames;
    int64_t firstPixels;
    long peakMiB;
  } cases[] = {
      {"FiftyHugeFramesFiveBytesEach", ManyFrames(50, 26000, true), TGIFLoadScope::FirstFrame, huge,
       0, 0, 64},
      {"OneHugeFrameWithoutData", ManyFrames(1, 26000, false), TGIFLoadScope::AllFrames, huge, 0, 0,
       64},
      // 256 MiB a frame: a conversion keeps frame 0 and reads the rest...
      {"TwoHundredLargeFramesConverted", ManyFrames(200, 16384, true), TGIFLoadScope::FirstFrame,
       "", 200, int64_t{16384} * 16384, 320},
      // ...a viewer keeps them all, until the document's budget of 1 GiB is spent.
      {"TwoHundredLargeFramesViewed", ManyFrames(200, 16384, true), TGIFLoadScope::AllFrames,
       "Frames too large together: 1280 MiB of pixels (limit 1024 MiB)", 0, 0, 1300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Growth above the size at the fork: what earlier tests left in this process
    // is not the load's doing.
    const ChildOutcome run = RunInChild(
        [&c] {
          int frames = 0;
          int64_t firstPixels = 0;
          const std::string error = LoadError(c.bytes, c.scope, &frames, &firstPixels);
          if (error != c.error) return "got \"" + error + "\"";
          if (error.empty() && (frames != c.frames || firstPixels != c.firstPixels))
            return "got " + std::to_string(frames) + " frames, " + std::to_string(firstPixels) +
                   " pixels in frame 0";
          return std::string("ok");
        },
        120);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.result, "ok");
    RecordProperty(std::string(c.name) + "PeakMiB", std::to_string(run.peakGrowthKiB / 1024));
    EXPECT_LT(run.peakGrowthKiB, c.peakMiB * 1024) << "peak " << run.peakGrowthKiB / 1024 << " MiB";
  }
}

// The address space this process has mapped, in bytes.
uint64_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// A frame the file may have but the memory cannot hold is a lack of memory, as
// anywhere else, not a fault of the file.
TEST(GifBudget, FrameThatMemoryCannotHoldIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve far more address space than any limit here";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "sanitizers reserve far more address space than any limit here";
#endif
#endif
  const std::vector<uint8_t> bytes = ManyFrames(1, 16384, true);
  const ChildOutcome run = RunInChild(
      [&bytes] {
        // Room for the work, not for a frame of 256 MiB.
        const rlim_t limit = MappedBytes() + (rlim_t{64} << 20);
        const rlimit cap{limit, limit};
        if (setrlimit(RLIMIT_AS, &cap) != 0) return std::string("no limit");
        TGIFImage image;
        TMemoryStream stream(bytes);
        try {
          image.LoadFromStream(stream);
        } catch (const Exception& e) {
          return std::string(dynamic_cast<const EOutOfMemory*>(&e) ? "EOutOfMemory: " : "") +
                 e.what();
        }
        return std::string("loaded");
      },
      60);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.result, "EOutOfMemory: Out of memory");
}

}  // namespace
}  // namespace tw::test
