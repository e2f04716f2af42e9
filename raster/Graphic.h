// The shared interface of every image object (raster, JPEG, GIF) and the
// assignment protocol between them.
#pragma once

#include <functional>
#include <string>

#include "raster/Types.h"

namespace tw {

class TStream;
class TCanvas;

class TPersistent {
 public:
  virtual ~TPersistent() = default;
  virtual const char* ClassName() const = 0;
  // Copies source into this object. The default asks source to AssignTo this
  // object; no source, or a pair neither side knows, raises the assignment error.
  virtual void Assign(const TPersistent* source);
  // Copies this object into dest; the default raises dest's assignment error.
  virtual void AssignTo(TPersistent* dest) const;
  // EConvertError "Cannot assign a %s to a %s": source class (or "nil"), then ours.
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

class TGraphic : public TPersistent {
 public:
  virtual bool Empty() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void SetWidth(int width) = 0;
  virtual void SetHeight(int height) = 0;
  virtual PaletteRef Palette() const { return nullptr; }
  virtual void SetPalette(PaletteRef) {}

  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  // Reads the file as the reader asks, refusing one larger than any picture within
  // the limits can be (CheckInputSize) (EFOpenError "Cannot open file %s").
  virtual void LoadFromFile(const std::string& path);
  // Creates or truncates the file, then SaveToStream; the file is closed also on
  // failure (EFCreateError "Cannot create file %s").
  virtual void SaveToFile(const std::string& path);

  // Draws the picture scaled into rect of canvas.
  virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;

  bool Transparent() const { return transparent_; }
  virtual void SetTransparent(bool value) { transparent_ = value; }
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  bool PaletteModified() const { return paletteModified_; }
  void SetPaletteModified(bool value) { paletteModified_ = value; }

  // Change notification: marks the object modified and calls OnChange.
  virtual void Changed(const void* sender);
  std::function<void(const void* sender)> OnChange;

 private:
  bool transparent_ = false;
  bool modified_ = false;
  bool paletteModified_ = false;
};

}  // namespace tw
