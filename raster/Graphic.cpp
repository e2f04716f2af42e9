#include "raster/Graphic.h"

#include "raster/Errors.h"
#include "raster/PixelLimit.h"
#include "raster/RasterMessages.h"
#include "raster/Stream.h"

namespace tw {

void TPersistent::Assign(const TPersistent* source) {
  if (source == nullptr) AssignError(nullptr);
  source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) const {
  dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* source) const {
  const std::string sourceName = source ? source->ClassName() : "nil";
  throw EConvertError(FormatMessage(FormatMessage(msg::AssignError, sourceName), ClassName()));
}

void TGraphic::LoadFromFile(const std::string& path) {
  // Read as the reader asks, never whole: a file may be far larger than the
  // picture in it, and only what the picture needs should cost memory.
  TFileReadStream stream(path);
  CheckInputSize(static_cast<uint64_t>(stream.Size()));
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& path) {
  TFileStream stream(path, TFileStream::Mode::Create);
  SaveToStream(stream);
  stream.Close();
}

void TGraphic::Changed(const void* sender) {
  modified_ = true;
  if (OnChange) OnChange(sender);
}

}  // namespace tw
