// The base of every part of a GIF document that reads and writes itself, and the
// owning lists that hold frames and extensions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "raster/Graphic.h"

namespace tw {

class TStream;
class TGIFImage;
class TGIFSubImage;
class TGIFExtension;

class TGIFItem : public TPersistent {
 public:
  explicit TGIFItem(TGIFImage* owner) : OwnerImage(owner) {}
  TGIFItem(const TGIFItem&) = delete;
  TGIFItem& operator=(const TGIFItem&) = delete;

  // The document the item belongs to (not owned); none for free-standing items.
  TGIFImage* OwnerImage;

  // 1 for GIF87a, 2 when the item needs GIF89a.
  virtual int RequiredVersion() const { return 1; }
  // Forwards to the document's ReportWarning with this item as sender.
  void ReportWarning(int severity, const std::string& message) const;

  virtual void SaveToStream(TStream& stream) = 0;
  virtual void LoadFromStream(TStream& stream) = 0;
};

// An owning, ordered list of items. Items leave it only through the list
// (DeleteItem, RemoveItem, ClearItems); an item never touches its list.
class TGIFList : public TPersistent {
 public:
  explicit TGIFList(TGIFImage* owner) : OwnerImage(owner) {}
  ~TGIFList() override;
  TGIFList(const TGIFList&) = delete;
  TGIFList& operator=(const TGIFList&) = delete;

  TGIFImage* OwnerImage;

  int ItemCount() const { return static_cast<int>(items_.size()); }
  // The item at index, or none outside 0 .. ItemCount - 1.
  TGIFItem* ItemAt(int index) const;
  int IndexOf(const TGIFItem* item) const;
  // Appends; returns the new index.
  int AddItem(std::unique_ptr<TGIFItem> item);
  // Removes, then destroys.
  void DeleteItem(int index);
  // Removes without destroying; the caller takes ownership.
  std::unique_ptr<TGIFItem> RemoveItem(int index);
  // Deletes index 0 until the list is empty.
  void ClearItems();

  void ReportWarning(int severity, const std::string& message) const;
  // Writes every item in order.
  void SaveToStream(TStream& stream);

 private:
  std::vector<std::unique_ptr<TGIFItem>> items_;
};

// The frames of a document.
class TGIFImageList : public TGIFList {
 public:
  explicit TGIFImageList(TGIFImage* owner) : TGIFList(owner) {}
  const char* ClassName() const override { return "TGIFImageList"; }
  TGIFSubImage* Frame(int index) const;
  TGIFSubImage* operator[](int index) const { return Frame(index); }
  // Frames up to the trailer (or the end of the data, or an unknown block).
  void LoadFromStream(TStream& stream);
};

// The extensions in front of one frame's image.
class TGIFExtensionList : public TGIFList {
 public:
  TGIFExtensionList(TGIFImage* owner, TGIFSubImage& frame) : TGIFList(owner), OwnerFrame(frame) {}
  const char* ClassName() const override { return "TGIFExtensionList"; }
  TGIFExtension* Extension(int index) const;
  TGIFExtension* operator[](int index) const { return Extension(index); }
  void LoadFromStream(TStream& stream);

  TGIFSubImage& OwnerFrame;
};

}  // namespace tw
