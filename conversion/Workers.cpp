#include "conversion/Workers.h"

#include <chrono>
#include <thread>

#include "conversion/AtomicSave.h"
#include "conversion/Convert.h"
#include "gif/ColorReduction.h"
#include "gif/GIFException.h"
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Jpeg.h"
#include "raster/Orientation.h"
#include "raster/PixelFormats.h"
#include "raster/RasterMessages.h"

namespace tw {

namespace fs = std::filesystem;

ConvertAction ActionFor(const std::string& ext, TargetFormat target) {
  // Each selected file is handled by exactly one row.
  struct Row {
    const char* ext;
    ConvertAction toJpeg, toGif;
  };
  static constexpr Row kTable[] = {
      {".GIF", ConvertAction::GifToJpg, ConvertAction::Wait},
      {".JPG", ConvertAction::Wait, ConvertAction::JpgToGif},
      {".BMP", ConvertAction::BmpToJpg, ConvertAction::BmpToGif},
  };
  for (const Row& row : kTable)
    if (ext == row.ext) return target == TargetFormat::Gif ? row.toGif : row.toJpeg;
  return ConvertAction::Nothing;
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

void SaveJpeg(const TBitmap& raster, const fs::path& target, const ConvertSettings& settings) {
  TJPEGImage jpeg;
  if (settings.jpegQuality) jpeg.Settings.Quality = static_cast<uint8_t>(*settings.jpegQuality);
  jpeg.Assign(&raster);
  SaveAtomically(jpeg, target);
}

void SaveGif(const TBitmap& raster, const fs::path& target, const ConvertSettings& settings) {
  TGIFImage gif;
  // Indexed rasters keep their own colours either way.
  if (settings.dither && !IsIndexedFormat(raster.PixelFormat())) {
    gif.Assign(ReduceToNetscapePalette(raster, true).get());
  } else {
    gif.Assign(&raster);
  }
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

uint64_t GifToJpg(const fs::path& folder, const std::string& name, const WarningSink& warn,
                  const ConvertSettings& settings) {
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
  SaveJpeg(raster, OutputPath(folder, name, ".jpg"), settings);
  return PixelCount(raster);
}

uint64_t JpgToGif(const fs::path& folder, const std::string& name, const WarningSink& warn,
                  const ConvertSettings& settings) {
  TBitmap raster;
  {
    // The file's bytes are not needed once decoded: they go before the GIF is made.
    TJPEGImage jpeg;
    RouteWarnings(jpeg, warn);
    jpeg.LoadFromFile((folder / name).string());
    raster.Assign(&jpeg);
    if (settings.autoOrient) OrientUpright(raster, jpeg.Orientation());
  }
  RequireGifPixels(raster);
  SaveGif(raster, OutputPath(folder, name, ".gif"), settings);
  return PixelCount(raster);
}

uint64_t BmpToJpg(const fs::path& folder, const std::string& name,
                  const ConvertSettings& settings) {
  TBitmap raster;
  raster.LoadFromFile((folder / name).string());
  RequireBmpPixels(raster);
  SaveJpeg(raster, OutputPath(folder, name, ".jpg"), settings);
  return PixelCount(raster);
}

uint64_t BmpToGif(const fs::path& folder, const std::string& name,
                  const ConvertSettings& settings) {
  TBitmap raster;
  raster.LoadFromFile((folder / name).string());
  RequireBmpPixels(raster);
  SaveGif(raster, OutputPath(folder, name, ".gif"), settings);
  return PixelCount(raster);
}

}  // namespace tw
