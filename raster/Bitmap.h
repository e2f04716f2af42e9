// TBitmap: the in-memory raster in which every codec meets.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "raster/Graphic.h"

namespace tw {

enum class TRasterFormat {
  rfDevice,
  rf1Bit,
  rf4Bit,
  rf8Bit,
  rf15Bit,
  rf16Bit,
  rf24Bit,
  rf32Bit,
  rfCustom
};

class TCanvas;
class TRowDecoder;
struct TBitmapImage;  // the shared, reference-counted pixel store

class TBitmap : public TGraphic {
 public:
  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  const char* ClassName() const override { return "TBitmap"; }

  int Width() const override;
  int Height() const override;  // always the row count, whatever the orientation
  void SetWidth(int width) override;
  void SetHeight(int height) override;
  void SetSize(int width, int height);
  // A new store of this size whose rows hold unspecified bytes until written, for
  // callers that write every row next (a decoder, a converter); the padding after
  // each row's pixels is zero. Saves filling a whole picture that is overwritten.
  void SetSizeForOverwrite(int width, int height);
  // Fills rows [from, to) with the fill colour (white, or the canvas brush colour).
  void FillRows(int from, int to);

  TRasterFormat PixelFormat() const;
  void SetPixelFormat(TRasterFormat format);
  int BitsPerPixel() const;
  // Bytes of one stored row (padded to 4 bytes).
  int64_t RowBytes() const;
  bool IsTopDown() const;
  // Reads this raster's rows as blue-green-red triples, as a conversion to 24 bits does.
  TRowDecoder RowDecoder() const;

  PaletteRef Palette() const override;
  void SetPalette(PaletteRef palette) override;

  // Row 0 is the top row. Detaches a shared image and makes a device raster
  // pixel-addressable first. "Scan line index out of range" outside 0..Height-1.
  uint8_t* ScanLine(int row);
  // Read-only row access that leaves a shared image shared.
  const uint8_t* ConstScanLine(int row) const;

  bool Empty() const override;
  void Assign(const TPersistent* source) override;
  void AssignTo(TPersistent* dest) const override;

  // BMP reading (and writing, as an uncompressed BMP of the raster's format).
  void LoadFromStream(TStream& stream) override;
  // Replaces the image by a complete one built elsewhere in this layer, as loading
  // a BMP file with that content would.
  void TakeImage(std::shared_ptr<TBitmapImage> image);
  // Reads the rows from the file straight into the pixel store.
  void LoadFromFile(const std::string& path) override;
  void SaveToStream(TStream& stream) override;

  // The drawing surface, created on first use.
  TCanvas& Canvas();
  // Copies the whole raster into rect, each axis scaled independently.
  void Draw(TCanvas& canvas, const TRect& rect) override;

  // The colour of pixel (x, y) as a colour value, whatever the format
  // (through the palette for indexed rasters). For tests and slow paths.
  TColor PixelColor(int x, int y) const;

 private:
  // The current image, taken under this raster's own lock.
  std::shared_ptr<TBitmapImage> Image() const;
  // Replaces the image under this raster's lock; the old one is released after.
  void SetImage(std::shared_ptr<TBitmapImage> image);
  // The image made private to this raster (copy on write) before a change.
  TBitmapImage& Writable();
  // The colour that fills new pixels: white, or the brush colour once the canvas
  // has been used.
  TColor FillColor() const;

  // Guards image_ alone, for the rare raster that two threads touch (a painter's
  // frame and the window). Each raster has its own, so rasters on different threads
  // never wait for each other; the shared image's count is atomic by itself.
  mutable std::mutex imageLock_;
  std::shared_ptr<TBitmapImage> image_;  // never null; an empty raster has a 0 x 0 image
  std::unique_ptr<TCanvas> canvas_;
  friend class TCanvas;
};

}  // namespace tw
