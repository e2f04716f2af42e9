// Files whose frames claim far more pixels than their data holds: each load ends
// quickly with a clear message or the one picture a conversion needs, and memory
// follows what is kept, not what is claimed. Measured in a child process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "gif/GIFImage.h"
#include "raster/Errors.h"
#include "raster/Stream.h"
#include "tests/gif/GifBuilder.h"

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

struct ChildRun {
  int status = -1;
  long peakKiB = 0;
};

// Runs body in a child (a hang guard stops it after 120 s); its exit status and
// peak resident memory.
ChildRun InChild(const std::function<bool()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(120);
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
    }
    _exit(ok ? 0 : 1);
  }
  ChildRun run;
  int status = 0;
  struct rusage usage {};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakKiB = usage.ru_maxrss;
  }
  return run;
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
    const ChildRun run = InChild([&c] {
      int frames = 0;
      int64_t firstPixels = 0;
      const std::string error = LoadError(c.bytes, c.scope, &frames, &firstPixels);
      if (error != c.error) std::fprintf(stderr, "%s: got \"%s\"\n", c.name, error.c_str());
      return error == c.error &&
             (!error.empty() || (frames == c.frames && firstPixels == c.firstPixels));
    });
    EXPECT_EQ(run.status, 0);
    RecordProperty(std::string(c.name) + "PeakMiB", std::to_string(run.peakKiB / 1024));
    EXPECT_LT(run.peakKiB, c.peakMiB * 1024) << "peak " << run.peakKiB / 1024 << " MiB";
  }
}

}  // namespace
}  // namespace tw::test
