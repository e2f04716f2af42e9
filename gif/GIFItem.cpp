/*
 * Implements warning forwarding and the owning list: items live in a vector of unique_ptr, lookups
 * outside the index range give nullptr, and deletion first moves an item out of the vector, then
 * destroys it.
 */
#include "gif/GIFItem.h"

#include <algorithm>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"

namespace tw {

void TGIFItem::ReportWarning(int severity, const std::string& message) const {
  if (OwnerImage) OwnerImage->ReportWarning(this, severity, message);
}

TGIFList::~TGIFList() {
  ClearItems();
}

TGIFItem* TGIFList::ItemAt(int index) const {
  if (index < 0 || index >= ItemCount()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

int TGIFList::IndexOf(const TGIFItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return static_cast<int>(i);
  return -1;
}

int TGIFList::AddItem(std::unique_ptr<TGIFItem> item) {
  items_.push_back(std::move(item));
  return ItemCount() - 1;
}

void TGIFList::DeleteItem(int index) {
  RemoveItem(index).reset();
}

std::unique_ptr<TGIFItem> TGIFList::RemoveItem(int index) {
  if (index < 0 || index >= ItemCount()) return nullptr;
  auto it = items_.begin() + index;
  // Moved out before the erase, so the item outlives its slot and the caller gets it; a bad index
  // returns an empty pointer, which DeleteItem resets.
  std::unique_ptr<TGIFItem> item = std::move(*it);
  items_.erase(it);
  return item;
}

void TGIFList::ClearItems() {
  while (!items_.empty()) DeleteItem(0);
}

void TGIFList::ReportWarning(int severity, const std::string& message) const {
  if (OwnerImage) OwnerImage->ReportWarning(this, severity, message);
}

void TGIFList::SaveToStream(TStream& stream) {
  for (auto& item : items_) item->SaveToStream(stream);
}

TGIFSubImage* TGIFImageList::Frame(int index) const {
  // The cast is unchecked, so this list must hold only frames.
  return static_cast<TGIFSubImage*>(ItemAt(index));
}

TGIFExtension* TGIFExtensionList::Extension(int index) const {
  return static_cast<TGIFExtension*>(ItemAt(index));
}

}  // namespace tw
