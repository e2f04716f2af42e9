#include "raster/Jpeg.h"

#include "raster/Bitmap.h"
#include "raster/Display.h"
#include "raster/JpegCodec.h"
#include "raster/Orientation.h"
#include "raster/PictureThreads.h"
#include "raster/RasterMessages.h"
#include "raster/Stream.h"

namespace tw {

static_assert(sizeof(TJPEGDefaults) == 8, "the defaults table is eight bytes");

TJPEGDefaults& JpegDefaults() {
  static TJPEGDefaults defaults;
  return defaults;
}

void InitJpegDefaultsFromDisplay() {
  JpegDefaults().OutputFormat =
      DisplayBitsPerPixel() <= 8 ? TJPEGPixelFormat::jf8Bit : TJPEGPixelFormat::jf24Bit;
}

TJPEGData::TJPEGData() = default;
TJPEGData::~TJPEGData() = default;

struct TJPEGImage::Impl {
  std::shared_ptr<TJPEGData> data = std::make_shared<TJPEGData>();
  std::unique_ptr<TBitmap> bitmap;
  // Output size at a non-full scale, asked of the library once per data.
  bool scaledValid = false;
  jpeg::Size scaled;

  std::span<const uint8_t> Bytes() const { return data->Data->Bytes(); }

  void Reset(std::shared_ptr<TJPEGData> newData, std::unique_ptr<TBitmap> newBitmap) {
    data = std::move(newData);
    bitmap = std::move(newBitmap);
    scaledValid = false;
  }

  // Width and Height: the raster's size, else the header's at full scale, else
  // the library's output size at the current scale.
  jpeg::Size Size(const TJPEGDefaults& settings) {
    if (bitmap) return {bitmap->Width(), bitmap->Height()};
    if (settings.Scale == TJPEGScale::jsFullSize || !data->Data) return {data->Width, data->Height};
    if (!scaledValid) {
      scaled = GuardAllocation([&] { return jpeg::ScaledSize(Bytes(), settings); });
      scaledValid = true;
    }
    return scaled;
  }

  TBitmap& Decoded(const TJPEGImage& owner) {
    if (bitmap) return *bitmap;
    // Attached before decoding: a failed decode leaves the rows it got this far.
    bitmap = GuardAllocation([] { return std::make_unique<TBitmap>(); });
    if (!data->Data) return *bitmap;
    GuardAllocation([&] {
      const jpeg::WarningCallback warn = Warnings(owner);
      jpeg::Decode(Bytes(), owner.Settings, *bitmap, warn ? &warn : nullptr);
    });
    return *bitmap;
  }

  static jpeg::WarningCallback Warnings(const TJPEGImage& owner) {
    if (!owner.WarningHandler) return {};
    return [&owner](const std::string& message) { owner.WarningHandler(&owner, 1, message); };
  }
};

TJPEGImage::TJPEGImage() : Settings(JpegDefaults()), impl_(std::make_unique<Impl>()) {}
TJPEGImage::~TJPEGImage() = default;

std::unique_ptr<jpeg::TRowReader> TJPEGImage::OpenRows() const {
  // Without data the library reports its empty-input error.
  const std::span<const uint8_t> bytes =
      impl_->data->Data ? impl_->Bytes() : std::span<const uint8_t>();
  return GuardAllocation(
      [&] { return std::make_unique<jpeg::TRowReader>(bytes, Settings, Impl::Warnings(*this)); });
}

int TJPEGImage::Orientation() const {
  return impl_->data->Data ? ExifOrientation(impl_->Bytes()) : 1;
}

bool TJPEGImage::Empty() const {
  if (impl_->data->Data) return false;
  return !impl_->bitmap || impl_->bitmap->Empty();
}

int TJPEGImage::Width() const {
  return impl_->Size(Settings).width;
}
int TJPEGImage::Height() const {
  return impl_->Size(Settings).height;
}

void TJPEGImage::SetWidth(int) {
  throw EInvalidGraphicOperation(msg::JpegSize);
}
void TJPEGImage::SetHeight(int) {
  throw EInvalidGraphicOperation(msg::JpegSize);
}

// Drawing happens on our own rasters, so no stand-in palette is needed before
// decoding: the palette is the decoded raster's.
PaletteRef TJPEGImage::Palette() const {
  return impl_->bitmap ? impl_->bitmap->Palette() : nullptr;
}

void TJPEGImage::LoadFromStream(TStream& stream) {
  LoadBytes(GuardAllocation([&] {
    TByteReader reader(stream);
    TByteBuffer bytes(static_cast<size_t>(reader.Remaining()));
    reader.ReadExact(bytes);
    return bytes;
  }));
}

void TJPEGImage::LoadFromFile(const std::string& path) {
  // Straight into the data record: the picture's bytes are in memory once.
  LoadBytes(jpeg::ReadPicture(path));
}

void TJPEGImage::LoadBytes(TByteBuffer bytes) {
  // Built aside and taken only when the header reads: a failed load leaves the
  // object as it was.
  auto fresh = GuardAllocation([&] {
    auto record = std::make_shared<TJPEGData>();
    record->Data = std::make_unique<TMemoryStream>(std::move(bytes));
    return record;
  });
  bool multipleScans = Settings.ProgressiveEncoding;
  if (fresh->Data->Size() > 0) {
    const jpeg::Header header =
        GuardAllocation([&] { return jpeg::ReadHeader(fresh->Data->Bytes()); });
    fresh->Width = header.width;
    fresh->Height = header.height;
    fresh->Grayscale = header.grayscale;
    multipleScans = header.multipleScans;
  }
  impl_->Reset(std::move(fresh), nullptr);
  Settings.ProgressiveEncoding = multipleScans;
  SetPaletteModified(true);
  Changed(this);
}

void TJPEGImage::SaveToStream(TStream& stream) {
  Compress();
  const std::span<const uint8_t> bytes = impl_->data->Data->Bytes();
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TJPEGImage::Compress() {
  if (impl_->data->Data) return;
  // A fresh record, so JPEG objects sharing the old one are left alone; it is
  // installed only once compression has finished, so a failure leaves no
  // partial data behind.
  auto fresh = GuardAllocation([&] {
    auto record = std::make_shared<TJPEGData>();
    const TBitmap* raster = impl_->bitmap.get();
    if (!raster || raster->Width() == 0 || raster->Height() == 0) {
      record->Data = std::make_unique<TMemoryStream>();  // saves as 0 bytes
      return record;
    }
    record->Width = raster->Width();
    record->Height = raster->Height();
    record->Grayscale = Settings.Grayscale;
    // Rows in other formats are widened to 24 bits one at a time as the library
    // takes them; the object's own raster is left unchanged.
    record->Data =
        std::make_unique<TMemoryStream>(jpeg::Encode(*raster, Settings, PictureThreads()));
    return record;
  });
  impl_->data = std::move(fresh);
}

void TJPEGImage::Assign(const TPersistent* source) {
  if (source == this) return;
  if (const auto* raster = dynamic_cast<const TBitmap*>(source)) {
    auto copy = GuardAllocation([&] {
      auto b = std::make_unique<TBitmap>();
      b->Assign(raster);
      return b;
    });
    impl_->Reset(GuardAllocation([] { return std::make_shared<TJPEGData>(); }), std::move(copy));
  } else if (const auto* other = dynamic_cast<const TJPEGImage*>(source)) {
    std::unique_ptr<TBitmap> copy;
    if (other->impl_->bitmap) {
      copy = GuardAllocation([] { return std::make_unique<TBitmap>(); });
      copy->Assign(other->impl_->bitmap.get());
    }
    Settings = other->Settings;
    impl_->Reset(other->impl_->data, std::move(copy));
  } else {
    TGraphic::Assign(source);
    return;
  }
  SetPaletteModified(true);
  Changed(this);
}

void TJPEGImage::AssignTo(TPersistent* dest) const {
  if (auto* raster = dynamic_cast<TBitmap*>(dest)) {
    raster->Assign(&impl_->Decoded(*this));
    return;
  }
  TGraphic::AssignTo(dest);
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) {
  Bitmap().Draw(canvas, rect);
}

TBitmap& TJPEGImage::Bitmap() {
  return impl_->Decoded(*this);
}

}  // namespace tw
