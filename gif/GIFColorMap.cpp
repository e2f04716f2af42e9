/*
 * Keeps a GIF colour table as a vector whose first EntryCount entries are in use, grown in steps
 * of 16 or 32 up to 256. Loading from a stream, a colour list, a logical palette or
 * blue-green-red-x bytes resets the entries first. Adding, deleting, assigning and the two palette
 * conversions then call NotifyChange: the global table answers by clearing its document's image
 * palette, a local table by clearing its frame's palette. Warnings reach the owning document when
 * there is one and are dropped otherwise.
 */
#include "gif/GIFColorMap.h"

#include <algorithm>

#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GIFStreamIO.h"
#include "gif/GifFrameReader.h"
#include "gif/GifFrameWriter.h"
#include "raster/Stream.h"

namespace tw {

void TGIFColorMap::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TGIFColorMap*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Assigning a table to itself returns before NotifyChange, so no palette cache is dropped.
  if (other == this) return;
  Entries = other->Entries;
  EntryCount = other->EntryCount;
  Sorted = other->Sorted;
  NotifyChange();
}

void TGIFColorMap::ResetEntries() {
  Entries.clear();
  // Releasing the storage brings EntryCapacity to 0, so the next Reserve allocates afresh.
  Entries.shrink_to_fit();
  EntryCount = 0;
  Sorted = false;
}

void TGIFColorMap::Reserve(int n) {
  if (n < EntryCapacity()) return;
  // The capacity rounds n up, then is capped at 256: 17 gives 32, 40 gives 64, 250 gives 256.
  int capacity = n <= 16 ? 16 : (n + 31) / 32 * 32;
  capacity = std::min(capacity, MaxEntries);
  Entries.resize(static_cast<size_t>(capacity));
}

void TGIFColorMap::ReadEntries(TStream& stream, int n) {
  ResetEntries();
  TakeEntries(ReadColorTable(stream, n));
}

void TGIFColorMap::TakeEntries(const std::vector<TGIFColor>& colors) {
  ResetEntries();
  // Colours past the first 256 are dropped; Reserve(n) leaves room for all n copied.
  const int n = std::min(static_cast<int>(colors.size()), MaxEntries);
  Reserve(n);
  std::copy_n(colors.begin(), n, Entries.begin());
  EntryCount = n;
}

void TGIFColorMap::WriteEntries(TStream& stream) const {
  WriteColorTable(stream, UsedEntries());
}

int TGIFColorMap::AddColor(TColor color) {
  // The 257th colour raises ColorTableOverflow; storage grows only once the used entries fill it.
  if (EntryCount >= MaxEntries) RaiseGIFError(gifmsg::ColorTableOverflow);
  if (EntryCount >= EntryCapacity()) Reserve(EntryCount + 1);
  const int index = EntryCount++;
  Entries[index] = SplitColor(color);
  // A new entry can break the most-used-first order, so the table no longer counts as sorted.
  Sorted = false;
  NotifyChange();
  return index;
}

int TGIFColorMap::AddUniqueColor(TColor color) {
  const int found = FindColor(color);
  return found >= 0 ? found : AddColor(color);
}

int TGIFColorMap::FindColor(TColor color) const {
  const TGIFColor wanted = SplitColor(color);
  // A sorted table lists the most used colour first, so the lowest match wins
  // there; otherwise the newest entry does.
  if (Sorted) {
    for (int i = 0; i < EntryCount; ++i)
      if (Entries[i] == wanted) return i;
  } else {
    for (int i = EntryCount - 1; i >= 0; --i)
      if (Entries[i] == wanted) return i;
  }
  // AddUniqueColor adds the colour only on this -1.
  return -1;
}

void TGIFColorMap::DeleteColor(int index) {
  if (index < 0 || index >= EntryCount) RaiseGIFError(gifmsg::InvalidColorIndex);
  // The used entries after index move down one; the vector keeps its size, so the slot past the
  // new EntryCount holds a stale copy.
  std::copy(Entries.begin() + index + 1, Entries.begin() + EntryCount, Entries.begin() + index);
  --EntryCount;
  Sorted = false;
  NotifyChange();
}

TColor TGIFColorMap::ColorAt(int index) const {
  // An out-of-range index warns and falls back to entry 0: index 7 in a 4-entry table gives entry
  // 0. An empty table raises ColorTableEmpty after the warning.
  if (index < 0 || index >= EntryCount) {
    ReportWarning(1, gifmsg::InvalidColorIndex);
    if (EntryCount == 0) RaiseGIFError(gifmsg::ColorTableEmpty);
    index = 0;
  }
  return JoinColor(Entries[index]);
}

PaletteRef TGIFColorMap::ToLogicalPalette() const {
  // An empty table has no logical palette.
  if (EntryCount == 0) return nullptr;
  constexpr uint8_t NoCollapse = 4;
  TLogPalette palette(static_cast<size_t>(EntryCount));
  for (int i = 0; i < EntryCount; ++i)
    palette[i] = {Entries[i].Red, Entries[i].Green, Entries[i].Blue, NoCollapse};
  return MakePalette(std::move(palette));
}

void TGIFColorMap::FromLogicalPalette(const TLogPalette& palette) {
  ResetEntries();
  const int n = std::min(static_cast<int>(palette.size()), MaxEntries);
  Reserve(n);
  for (int i = 0; i < n; ++i) Entries[i] = {palette[i].Red, palette[i].Green, palette[i].Blue};
  EntryCount = n;
  NotifyChange();
}

void TGIFColorMap::FromColorTable(const uint8_t* bgrx, int count) {
  ResetEntries();
  // A negative count gives an empty table.
  const int n = std::clamp(count, 0, MaxEntries);
  Reserve(n);
  // Each 4-byte entry holds blue, green, red, then a byte that is ignored.
  for (int i = 0; i < n; ++i) Entries[i] = {bgrx[4 * i + 2], bgrx[4 * i + 1], bgrx[4 * i]};
  EntryCount = n;
  NotifyChange();
}

void TGIFColorMap::ReportWarning(int severity, const std::string& message) const {
  if (TGIFImage* image = OwnerImage()) image->ReportWarning(this, severity, message);
}

TGIFImage* TGIFGlobalColorMap::OwnerImage() const {
  return OwnerHeader.OwnerImage;
}

void TGIFGlobalColorMap::NotifyChange() {
  // Clearing the document's image palette makes it be built again from the changed table.
  if (TGIFImage* image = OwnerImage()) image->SetImagePalette(nullptr);
}

TGIFImage* TGIFLocalColorMap::OwnerImage() const {
  return OwnerFrame.OwnerImage;
}

void TGIFLocalColorMap::NotifyChange() {
  OwnerFrame.SetFramePalette(nullptr);
}

}  // namespace tw
