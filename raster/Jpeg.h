// TJPEGImage: JPEG bytes and/or a raster, converted through libjpeg.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "raster/BigBuffer.h"
#include "raster/Errors.h"
#include "raster/Graphic.h"

namespace tw {

class TBitmap;
class TMemoryStream;

// A fatal library error: "JPEG error #%d" with the library's message code.
class EJPEG : public EInvalidGraphic {
 public:
  explicit EJPEG(int code);
  int Code() const { return code_; }

 private:
  int code_;
};

enum class TJPEGPerformance : uint8_t { jpBestQuality = 0, jpBestSpeed = 1 };
enum class TJPEGPixelFormat : uint8_t { jf24Bit = 0, jf8Bit = 1 };
enum class TJPEGScale : uint8_t { jsFullSize = 0, jsHalf = 1, jsQuarter = 2, jsEighth = 3 };

// The eight settings a new JPEG object copies, in their stored order.
struct TJPEGDefaults {
  uint8_t Quality = 90;
  bool Grayscale = false;
  TJPEGPerformance Performance = TJPEGPerformance::jpBestQuality;
  // jf8Bit quantises colour output to 236 colours; grayscale output always is.
  // Four-component (CMYK, YCCK) files decode to 24 bits whatever this says.
  TJPEGPixelFormat OutputFormat = TJPEGPixelFormat::jf24Bit;
  // Kept with the defaults; the raster is shown only once decoding has finished.
  bool ProgressiveDisplay = false;
  bool ProgressiveEncoding = false;
  TJPEGScale Scale = TJPEGScale::jsFullSize;
  bool Smoothing = true;
};
TJPEGDefaults& JpegDefaults();
// Fixes the default OutputFormat from the display depth (called once at start).
void InitJpegDefaultsFromDisplay();

// The compressed data shared by reference count between JPEG objects.
struct TJPEGData {
  std::unique_ptr<TMemoryStream> Data;  // none, or the whole JPEG file
  int Height = 0;
  int Width = 0;
  bool Grayscale = false;
  TJPEGData();
  ~TJPEGData();
};

// Receives libjpeg's warnings (such as a premature end of the data) in its words,
// with severity 1 as GIF warnings carry.
using TJPEGWarningHandler =
    std::function<void(const TPersistent* sender, int severity, const std::string& message)>;

namespace jpeg {
class TRowReader;
}

class TJPEGImage : public TGraphic {
 public:
  TJPEGImage();
  ~TJPEGImage() override;
  const char* ClassName() const override { return "TJPEGImage"; }

  bool Empty() const override;
  int Width() const override;
  int Height() const override;
  // Always EInvalidGraphicOperation "Cannot change the size of a JPEG image".
  void SetWidth(int) override;
  void SetHeight(int) override;
  PaletteRef Palette() const override;

  void LoadFromStream(TStream& stream) override;
  void LoadFromFile(const std::string& path) override;
  // Takes a whole file's bytes and reads the header, as LoadFromStream does.
  void LoadBytes(TByteBuffer bytes);
  void SaveToStream(TStream& stream) override;
  void Assign(const TPersistent* source) override;
  void AssignTo(TPersistent* dest) const override;
  void Draw(TCanvas& canvas, const TRect& rect) override;

  // The decoded raster (decoding on first request).
  TBitmap& Bitmap();
  // Encodes the raster into data when there is none yet.
  void Compress();
  // The loaded file's rows, decoded as Bitmap() decodes them but handed over as
  // they come instead of kept (the header is read; Start begins). Warnings go to
  // WarningHandler. The object must outlive the reader.
  std::unique_ptr<jpeg::TRowReader> OpenRows() const;
  // The loaded file's EXIF orientation (ExifOrientation); 1 without data.
  int Orientation() const;

  // Settings.
  TJPEGDefaults Settings;
  // Called while decoding, once for each kind of warning; none by default, so
  // warnings have no effect.
  TJPEGWarningHandler WarningHandler;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tw
