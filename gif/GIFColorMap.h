// GIF colour tables: the global table of a logical screen and a frame's local table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gif/GifFrame.h"
#include "raster/Graphic.h"
#include "raster/Types.h"

namespace tw {

class TStream;
class TGIFImage;
class TGIFHeader;
class TGIFSubImage;

// A colour value meaning "no colour at all".
inline constexpr TColor NoColor = 0x1FFFFFFF;

inline TGIFColor SplitColor(TColor color) {
  return {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
          static_cast<uint8_t>(color >> 16)};
}
inline TColor JoinColor(const TGIFColor& c) {
  return MakeColor(c.Red, c.Green, c.Blue);
}

class TGIFColorMap : public TPersistent {
 public:
  static constexpr int MaxEntries = 256;

  ~TGIFColorMap() override = default;
  TGIFColorMap(const TGIFColorMap&) = delete;
  TGIFColorMap& operator=(const TGIFColorMap&) = delete;

  // Allocated entries; EntryCount of them are in use.
  std::vector<TGIFColor> Entries;
  int EntryCount = 0;
  bool Sorted = false;
  int EntryCapacity() const { return static_cast<int>(Entries.size()); }

  void Assign(const TPersistent* source) override;

  void ResetEntries();
  // Grows the capacity to hold n entries: 16 for up to 16, else a multiple of 32,
  // at most 256.
  void Reserve(int n);
  // ResetEntries, then n entries read with "Premature end of data" when short.
  void ReadEntries(TStream& stream, int n);
  // The used entries, then black entries up to 2^BitsForColors(EntryCount).
  void WriteEntries(TStream& stream) const;
  // The used entries, for the writer.
  std::span<const TGIFColor> UsedEntries() const {
    return {Entries.data(), static_cast<size_t>(EntryCount)};
  }
  // ResetEntries, then colors as the table's entries (as ReadEntries leaves them).
  void TakeEntries(const std::vector<TGIFColor>& colors);

  int AddColor(TColor color);
  int AddUniqueColor(TColor color);
  int FindColor(TColor color) const;
  void DeleteColor(int index);
  TColor ColorAt(int index) const;
  int IndexBits() const { return BitsForColors(EntryCount); }
  PaletteRef ToLogicalPalette() const;
  // Fill the table from a palette (up to 256 entries) or from blue-green-red-x
  // entries.
  void FromLogicalPalette(const TLogPalette& palette);
  void FromColorTable(const uint8_t* bgrx, int count);

  // The document the table belongs to, or none.
  virtual TGIFImage* OwnerImage() const = 0;
  void ReportWarning(int severity, const std::string& message) const;
  // Drops the palette cache that was built from this table.
  virtual void NotifyChange() = 0;

 protected:
  TGIFColorMap() = default;
};

class TGIFGlobalColorMap : public TGIFColorMap {
 public:
  explicit TGIFGlobalColorMap(TGIFHeader& owner) : OwnerHeader(owner) {}
  const char* ClassName() const override { return "TGIFGlobalColorMap"; }
  TGIFImage* OwnerImage() const override;
  void NotifyChange() override;
  TGIFHeader& OwnerHeader;
};

class TGIFLocalColorMap : public TGIFColorMap {
 public:
  explicit TGIFLocalColorMap(TGIFSubImage& owner) : OwnerFrame(owner) {}
  const char* ClassName() const override { return "TGIFLocalColorMap"; }
  TGIFImage* OwnerImage() const override;
  void NotifyChange() override;
  TGIFSubImage& OwnerFrame;
};

}  // namespace tw
