#include "conversion/Workers.h"

#include "conversion/AtomicSave.h"
#include "conversion/Convert.h"
#include "conversion/GifJpegStrips.h"
#include "conversion/PictureFiles.h"
#include "conversion/TwoStageGif.h"
#include "gif/ColorReduction.h"
#include "gif/GIFException.h"
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Jpeg.h"
#include "raster/JpegCodec.h"
#include "raster/Orientation.h"
#include "raster/PictureThreads.h"
#include "raster/PixelFormats.h"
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

// A decoded picture without pixels would otherwise encode as an empty file that
// looks like a success. A BMP says its bitmap is not valid; the JPEG library
// refuses empty pictures itself, so only a GIF's empty frame reaches the GIF text
// in practice.
void RequirePixels(PictureKind source, const TBitmap& raster) {
  if (raster.Width() != 0 && raster.Height() != 0) return;
  if (source == PictureKind::Bmp) throw EInvalidGraphic(msg::InvalidBitmap);
  throw GIFException(gifmsg::ImageEmpty);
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

// Whether a conversion to GIF may go in two stages: error diffusion carries from
// row to row and turning a picture upright needs it whole, so those stay serial.
// A streamed output is saved while the picture is still being read, so a warning
// that --strict turns into a failure would come too late to keep it out.
bool GifTwoStages(int width, int height, const ConvertSettings& settings) {
  return !settings.dither && !settings.strict && GifTwoStagesPay(width, height, PictureThreads());
}

// How a JPEG output is compressed.
TJPEGDefaults JpegOutputSettings(const ConvertSettings& settings) {
  TJPEGDefaults jpeg = JpegDefaults();
  if (settings.jpegQuality) jpeg.Quality = static_cast<uint8_t>(*settings.jpegQuality);
  return jpeg;
}

// The input's image object lives only inside this call: its file bytes or frames
// are gone before the output is made. A loaded JPEG that streamGif takes (it
// returns true) has gone to its output already and leaves the raster empty; a
// GIF compressed into jpegOut while it was read (when asked for) leaves it empty
// too.
void Decode(PictureKind source, const fs::path& input, const WarningSink& warn,
            const ConvertSettings& settings, TBitmap& raster,
            const std::function<bool(TJPEGImage&)>& streamGif, std::optional<TByteBuffer>* jpegOut,
            uint64_t& pixels) {
  switch (source) {
    case PictureKind::Bmp:
      raster.LoadFromFile(input.string());
      break;
    case PictureKind::Jpeg: {
      TJPEGImage jpeg;
      RouteWarnings(jpeg, warn);
      jpeg.LoadFromFile(input.string());
      if (streamGif && streamGif(jpeg)) return;
      raster.Assign(&jpeg);
      if (settings.autoOrient) OrientUpright(raster, jpeg.Orientation());
      break;
    }
    case PictureKind::Gif: {
      // Only frame 0 becomes the raster: the other frames are not even kept.
      TGIFImage gif;
      gif.SetLoadScope(TGIFLoadScope::FirstFrame);
      RouteWarnings(gif, warn);
      if (jpegOut) {
        *jpegOut = LoadGifCompressingJpeg(
            gif, input.string(), jpeg::SetupFor(JpegOutputSettings(settings)), PictureThreads());
        pixels = uint64_t(gif.Width()) * uint64_t(gif.Height());
        if (*jpegOut) return;
      } else {
        gif.LoadFromFile(input.string());
      }
      raster.Assign(&gif);
      break;
    }
  }
  RequirePixels(source, raster);
}

// A JPEG output takes the picture's threads in strips of its encoding (TJPEGImage):
// the encoding costs several times the decoding of a GIF or BMP, so splitting it pays
// more than running it beside the decoding.
void EncodeJpeg(const TBitmap& raster, const OutputFile& output, const ConvertSettings& settings) {
  TJPEGImage jpeg;
  jpeg.Settings = JpegOutputSettings(settings);
  jpeg.Assign(&raster);
  SaveAtomically(jpeg, output.place, output.name, !settings.noClobber);
}

void EncodeGif(const TBitmap& raster, const OutputFile& output, const ConvertSettings& settings) {
  if (GifTwoStages(raster.Width(), raster.Height(), settings) &&
      RasterToGifInTwoStages(raster, output, !settings.noClobber))
    return;
  TGIFImage gif;
  // Indexed rasters keep their own colours either way.
  if (settings.dither && !IsIndexedFormat(raster.PixelFormat()))
    gif.Assign(ReduceToNetscapePalette(raster, true).get());
  else
    gif.Assign(&raster);
  SaveAtomically(gif, output.place, output.name, !settings.noClobber);
}

// Every conversion: decode into a raster, encode it in the target format, save it
// whole as output.
uint64_t Convert(PictureKind source, TargetFormat target, const fs::path& folder,
                 const std::string& name, const OutputFile& output, const WarningSink& warn,
                 const ConvertSettings& settings) {
  const bool toGif = target == TargetFormat::Gif;
  uint64_t streamed = 0;
  const auto streamGif = [&](TJPEGImage& jpeg) {
    if (!toGif || (settings.autoOrient && jpeg.Orientation() != 1) ||
        !GifTwoStages(jpeg.Width(), jpeg.Height(), settings))
      return false;
    streamed = JpegToGifInTwoStages(jpeg, output, !settings.noClobber);
    return streamed != 0;
  };
  // A GIF's first frame may be compressed to JPEG while the file is read.
  std::optional<TByteBuffer> jpegBytes;
  std::optional<TByteBuffer>* const jpegOut =
      source == PictureKind::Gif && !toGif ? &jpegBytes : nullptr;
  uint64_t pixels = 0;
  TBitmap raster;
  if (settings.strict) {
    // The warning is only noted inside the reader's callbacks (libjpeg's are C
    // code, no exception may pass them) and fails the file once decoding is over.
    std::string first;
    const WarningSink note = [&](const std::string& message) {
      if (first.empty()) first = message;
      if (warn) warn(message);
    };
    Decode(source, folder / name, note, settings, raster, streamGif, jpegOut, pixels);
    if (!first.empty()) throw EInvalidGraphic(first);
  } else {
    Decode(source, folder / name, warn, settings, raster, streamGif, jpegOut, pixels);
  }
  if (streamed) return streamed;
  if (jpegBytes) {
    TJPEGImage jpeg;
    jpeg.Settings = JpegOutputSettings(settings);
    jpeg.LoadBytes(std::move(*jpegBytes));
    SaveAtomically(jpeg, output.place, output.name, !settings.noClobber);
    return pixels;
  }
  if (toGif)
    EncodeGif(raster, output, settings);
  else
    EncodeJpeg(raster, output, settings);
  return uint64_t(raster.Width()) * uint64_t(raster.Height());
}

}  // namespace

uint64_t GifToJpg(const fs::path& folder, const std::string& name, const OutputFile& output,
                  const WarningSink& warn, const ConvertSettings& settings) {
  return Convert(PictureKind::Gif, TargetFormat::Jpeg, folder, name, output, warn, settings);
}
uint64_t JpgToGif(const fs::path& folder, const std::string& name, const OutputFile& output,
                  const WarningSink& warn, const ConvertSettings& settings) {
  return Convert(PictureKind::Jpeg, TargetFormat::Gif, folder, name, output, warn, settings);
}
uint64_t BmpToJpg(const fs::path& folder, const std::string& name, const OutputFile& output,
                  const WarningSink& warn, const ConvertSettings& settings) {
  return Convert(PictureKind::Bmp, TargetFormat::Jpeg, folder, name, output, warn, settings);
}
uint64_t BmpToGif(const fs::path& folder, const std::string& name, const OutputFile& output,
                  const WarningSink& warn, const ConvertSettings& settings) {
  return Convert(PictureKind::Bmp, TargetFormat::Gif, folder, name, output, warn, settings);
}

}  // namespace tw
