#include "conversion/Workers.h"

#include <chrono>
#include <thread>

#include "conversion/AtomicSave.h"
#include "conversion/Convert.h"
#include "conversion/PictureFiles.h"
#include "gif/GIFException.h"
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Jpeg.h"
#include "raster/RasterMessages.h"

namespace tw {

namespace fs = std::filesystem;

ConvertAction ActionFor(const std::string& ext, TargetFormat target) {
  const std::optional<PictureKind> kind = PictureKindForExtension(ext);
  if (!kind) return ConvertAction::Nothing;
  // By source kind, then target (JPEG, GIF): a picture already in the target
  // format is left as it is.
  static constexpr ConvertAction kTable[3][2] = {
      {ConvertAction::BmpToJpg, ConvertAction::BmpToGif},
      {ConvertAction::Wait, ConvertAction::JpgToGif},
      {ConvertAction::GifToJpg, ConvertAction::Wait},
  };
  static_assert(int(PictureKind::Bmp) == 0 && int(PictureKind::Jpeg) == 1 &&
                int(PictureKind::Gif) == 2);
  return kTable[int(*kind)][target == TargetFormat::Gif ? 1 : 0];
}

namespace {
fs::path OutputPath(const fs::path& folder, const std::string& name, const char* newExt) {
  // The whole input name is kept, old extension included.
  return folder / OutputFolderName / (fs::path(name).filename().string() + newExt);
}

// A decoded picture without pixels would otherwise encode as an empty file that
// looks like a success.
void RequireBmpPixels(const TBitmap& raster) {
  if (raster.Width() == 0 || raster.Height() == 0) throw EInvalidGraphic(msg::InvalidBitmap);
}
void RequireGifPixels(const TBitmap& raster) {
  if (raster.Width() == 0 || raster.Height() == 0) throw GIFException(gifmsg::ImageEmpty);
}

uint64_t PixelCount(const TBitmap& raster) {
  return uint64_t(raster.Width()) * uint64_t(raster.Height());
}

void SaveJpeg(const TBitmap& raster, const fs::path& target) {
  TJPEGImage jpeg;
  jpeg.Assign(&raster);
  SaveAtomically(jpeg, target);
}

void SaveGif(const TBitmap& raster, const fs::path& target) {
  TGIFImage gif;
  gif.Assign(&raster);
  SaveAtomically(gif, target);
}

// Reader warnings go to the front's sink, when it has one.
auto SinkHandler(const WarningSink& warn) {
  return [&warn](const TPersistent*, int, const std::string& message) { warn(message); };
}
void RouteWarnings(TGIFImage& image, const WarningSink& warn) {
  if (warn) image.SetWarningHandler(SinkHandler(warn));
}
void RouteWarnings(TJPEGImage& image, const WarningSink& warn) {
  if (warn) image.WarningHandler = SinkHandler(warn);
}
}  // namespace

uint64_t GifToJpg(const fs::path& folder, const std::string& name, const WarningSink& warn) {
  TBitmap raster;
  {
    // The frames are not needed once frame 0 is a raster: they go before encoding.
    TGIFImage gif;
    gif.SetLoadScope(TGIFLoadScope::FirstFrame);
    RouteWarnings(gif, warn);
    gif.LoadFromFile((folder / name).string());
    raster.Assign(&gif);
  }
  RequireGifPixels(raster);
  SaveJpeg(raster, OutputPath(folder, name, ".jpg"));
  return PixelCount(raster);
}

uint64_t JpgToGif(const fs::path& folder, const std::string& name, const WarningSink& warn) {
  TBitmap raster;
  {
    // The file's bytes are not needed once decoded: they go before the GIF is made.
    TJPEGImage jpeg;
    RouteWarnings(jpeg, warn);
    jpeg.LoadFromFile((folder / name).string());
    raster.Assign(&jpeg);
  }
  RequireGifPixels(raster);
  SaveGif(raster, OutputPath(folder, name, ".gif"));
  return PixelCount(raster);
}

uint64_t BmpToJpg(const fs::path& folder, const std::string& name) {
  TBitmap raster;
  raster.LoadFromFile((folder / name).string());
  RequireBmpPixels(raster);
  SaveJpeg(raster, OutputPath(folder, name, ".jpg"));
  return PixelCount(raster);
}

uint64_t BmpToGif(const fs::path& folder, const std::string& name) {
  TBitmap raster;
  raster.LoadFromFile((folder / name).string());
  RequireBmpPixels(raster);
  SaveGif(raster, OutputPath(folder, name, ".gif"));
  return PixelCount(raster);
}

}  // namespace tw
