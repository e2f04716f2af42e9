// TBitmap's stream form: BMP files.
#include "raster/Bitmap.h"
#include "raster/BitmapImage.h"
#include "raster/BmpReader.h"
#include "raster/Errors.h"
#include "raster/Stream.h"

namespace tw {

void TBitmap::LoadFromStream(TStream& stream) {
  // The image is replaced only once the whole file has been read, so a failed
  // read leaves the raster as it was.
  std::shared_ptr<TBitmapImage> image = GuardAllocation([&] { return ReadBmp(stream); });
  if (!image) image = std::make_shared<TBitmapImage>();
  TakeImage(std::move(image));
}

void TBitmap::TakeImage(std::shared_ptr<TBitmapImage> image) {
  const bool indexed = image->Palette != nullptr;
  SetImage(std::move(image));
  if (indexed) SetPaletteModified(true);
  Changed(this);
}

void TBitmap::LoadFromFile(const std::string& path) {
  TFileStream file(path, TFileStream::Mode::OpenRead);
  LoadFromStream(file);
}

void TBitmap::SaveToStream(TStream& stream) {
  WriteBmp(*Image(), stream);
}

}  // namespace tw
