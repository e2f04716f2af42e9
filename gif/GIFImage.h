// The GIF document model: a logical screen with its global colour table and an
// ordered list of frames, each with its own extensions, colour table and pixels.
// It is a facade over the codec core: it loads and saves through the frame
// reader and writer (GifFrameReader.h, GifFrameWriter.h), whose values it turns
// into its items and back, and it keeps the caches built from them (palettes,
// frame rasters, frame 0's raster) under one plain lock, filled top-down: the
// document asks, the frame builds, and no cache calls up to its owner to fill.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gif/GIFColorMap.h"
#include "gif/GIFException.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFFormat.h"
#include "gif/GIFItem.h"
#include "gif/GifFrame.h"
#include "raster/BigBuffer.h"
#include "raster/Graphic.h"
#include "raster/Types.h"

namespace tw {

class TBitmap;
class TCanvas;
class TGIFPainter;
class TPainterClock;
class TGifRowWatch;

// A frame's transparency mask: 1 bit per pixel, rows padded to 16 bits, leftmost
// pixel in the high bit, a set bit marks a transparent pixel.
struct TGIFMask {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Bits;
  int64_t RowBytes() const { return ((int64_t(Width) + 15) / 16) * 2; }
};

// PaintOptions bits.
enum : uint16_t {
  PaintAsync = 0x0001,
  PaintTransparent = 0x0002,
  PaintAnimate = 0x0004,
  PaintLoop = 0x0008,
  PaintLoopForever = 0x0010,
  PaintValidateCanvas = 0x0020,
  PaintDirect = 0x0040,
  PaintClearOnLoop = 0x0080,
  PaintTile = 0x0100,
  PaintDither = 0x0200,
  PaintAutoDither = 0x0400,
};
inline constexpr uint16_t DefaultPaintOptions = 0x060F;

enum class TReductionMethod : uint8_t {
  ReduceNone,
  ReduceSystem20,
  ReduceSystemHalftone,
  ReduceSystemGray,
  ReduceMonochrome,
  ReduceGrayScale,
  ReduceNetscape,
  ReduceQuantize,
  ReduceQuantizeSystem,
  ReducePalette,
};

enum class TDitherKind : uint8_t {
  DitherNearest,
  DitherFloydSteinberg,
  DitherStucki,
  DitherSierra,
  DitherJaJuNi,
  DitherSteveArche,
  DitherBurkes,
};

enum class TEncoderKind : uint8_t { EncodeLZW, EncodeRLE };

// How much of a file a load turns into pixels. Later frames are read and checked
// either way, so a load gives the same warnings and failures whatever it keeps.
enum class TGIFLoadScope : uint8_t {
  AllFrames,   // every frame, for showing and animating
  FirstFrame,  // frame 0 only, for converting: one picture's memory whatever the file claims
};

// 0 idle, 1 lowest, 2 lower, 3 normal, 4 higher, 5 highest, 6 time-critical.
using TPainterPriority = uint8_t;

// The 216-colour web palette (entry 36i + 6j + k = 51 * (i, j, k)), one shared
// instance, so caches can compare it by identity.
PaletteRef NetscapePaletteRef();

// True when the display shows 8 or fewer bits per pixel; set at start-up.
bool AutoDither();
void SetAutoDither(bool value);

// The logical screen descriptor and the global colour table.
class TGIFHeader : public TGIFItem {
 public:
  explicit TGIFHeader(TGIFImage* owner);
  const char* ClassName() const override { return "TGIFHeader"; }

  TGIFScreenDescriptor ScreenDescriptor;
  TGIFGlobalColorMap GlobalColorTable;

  int RequiredVersion() const override;
  void ResetHeader();
  int IndexBits() const { return GlobalColorTable.IndexBits(); }
  int ColorResolutionBits() const { return IndexBits() - 1; }
  TColor BackgroundColorValue() const;
  // Recomputes the Packed Fields from the document's tables.
  void UpdatePackedFields();

  // Signature (with the 4-byte retry), descriptor, global colour table.
  void LoadFromStream(TStream& stream) override;
  // Signature and version, descriptor, global colour table.
  void SaveToStream(TStream& stream) override;
};

// One frame. It is owned by its document's Frames and owns its extensions; what
// the extensions say about the frame (ControlExtension, HasTransparency) is read
// from its ExtensionList whenever asked, so it never goes stale.
class TGIFSubImage : public TGIFItem {
 public:
  explicit TGIFSubImage(TGIFImage* owner);
  ~TGIFSubImage() override;
  const char* ClassName() const override { return "TGIFSubImage"; }

  // FrameWidth x FrameHeight colour indices, rows from the top, no padding.
  TByteBuffer Pixels;
  int64_t PixelBytes() const { return static_cast<int64_t>(Pixels.size()); }

  TGIFLocalColorMap LocalColorTable;
  TGIFImageDescriptor Descriptor;
  TGIFExtensionList ExtensionList;

  // The first graphic control extension of ExtensionList, or none.
  TGIFGraphicControlExtension* ControlExtension() const;
  // True when one of the frame's graphic control extensions makes it transparent.
  bool HasTransparency() const;
  // The frame's graphic control extensions in order, until test returns true;
  // the one it stopped at, or none.
  template <typename Test>
  TGIFGraphicControlExtension* FindControlExtension(Test test) const {
    for (int i = 0; i < ExtensionList.ItemCount(); ++i) {
      TGIFExtension* ext = ExtensionList.Extension(i);
      if (ext->Class() != TGIFExtensionClass::GraphicControl) continue;
      auto* control = static_cast<TGIFGraphicControlExtension*>(ext);
      if (test(*control)) return control;
    }
    return nullptr;
  }

  // The caches, built on demand and dropped whenever what they were built from
  // changes: the frame's raster and its transparency mask (none when no pixel is
  // transparent). MaskPending: the mask is still to be built with the next raster.
  // A painter's thread may build them while the user-interface thread draws:
  // they are built under the document's cache lock and only ever dropped on the
  // user-interface thread.
  const TBitmap* RasterCache() const { return rasterCache_.get(); }
  const TGIFMask* MaskCache() const { return maskCache_.get(); }
  bool MaskPending() const { return maskPending_; }
  // Keeps raster as the frame's raster, for a frame made from that raster.
  void AdoptRaster(std::unique_ptr<TBitmap> raster);

  int FrameLeft() const { return Descriptor.Left; }
  int FrameTop() const { return Descriptor.Top; }
  int FrameWidth() const { return Descriptor.Width; }
  int FrameHeight() const { return Descriptor.Height; }
  bool IsInterlaced() const { return Descriptor.PackedFields & 0x40; }
  TRect FrameRect() const;

  int RequiredVersion() const override;
  void Assign(const TPersistent* source) override;
  // A raster target receives FrameRaster.
  void AssignTo(TPersistent* dest) const override;

  void ClearFrame();
  bool IsEmptyFrame() const;
  // width x height pixels of value; "Invalid image dimensions" beyond 2^31 - 1
  // bytes, EOutOfMemory when the memory cannot be had.
  void AllocatePixels(uint8_t value = 0);
  // The same with unspecified content, for a writer that sets every pixel.
  void AllocateUnfilledPixels();
  // FrameWidth x FrameHeight; "Invalid image dimensions" beyond 2^31 - 1.
  int64_t CheckedPixelCount() const;
  void ReleasePixels();
  void EnsurePixels();
  uint8_t* RowAt(int y);
  uint8_t PixelAt(int x, int y);
  // Stores the bounds, reallocates the pixels when the size changes and grows the
  // logical screen to contain the frame.
  void SetFrameBounds(int left, int top, int width, int height);

  const TGIFColorMap& EffectiveColorTable() const;
  PaletteRef FramePalette() const;
  void SetFramePalette(PaletteRef palette);
  // The frame's raster, built on first use (cached: the frame keeps it).
  TBitmap* FrameRaster() const;
  // The builders FrameRaster uses; they also build the mask when it is pending.
  // With painters running, only FrameRaster calls them (it holds the cache lock).
  std::unique_ptr<TBitmap> BuildRaster() const;
  // Floyd-Steinberg dithered to the web palette, for displays of 8 bits or fewer.
  std::unique_ptr<TBitmap> BuildDitheredRaster() const;
  void ReleaseRaster();
  void ReleaseMask();
  uint8_t FillIndex() const;

  // Minimum code size byte and image data sub-blocks into Pixels; without
  // storePixels the data is decoded and checked but Pixels stays empty.
  void DecodeImageData(TStream& stream, bool storePixels = true);
  void UpdatePackedFields();

  // Takes what a frame value holds: its extensions, descriptor, local table and
  // pixels (moved, not copied).
  void TakeFrame(TGifFrame&& frame);
  // The frame's extensions as values, for the writer.
  std::vector<TGifExtensionValue> ExtensionValues() const;

  // Extensions and image of one frame.
  void LoadFromStream(TStream& stream) override;
  // The same, keeping the pixels only when storePixels is set; they may take at
  // most pixelBytesLeft bytes, else the load fails before allocating them.
  void LoadFrame(TStream& stream, bool storePixels, uint64_t pixelBytesLeft);
  void SaveToStream(TStream& stream) override;

 private:
  friend class TGIFImage;
  // The palette that stands for the frame already: its raster's, else the one
  // set or built before. Cache lock held.
  PaletteRef HeldPalette() const;
  // FramePalette with the cache lock held.
  PaletteRef FramePaletteLocked() const;

  // Caches: built on demand by const readers, under the document's cache lock.
  mutable std::unique_ptr<TBitmap> rasterCache_;
  mutable std::unique_ptr<TGIFMask> maskCache_;
  mutable bool maskPending_ = true;
  mutable PaletteRef paletteCache_;
};

// The trailer byte; made only while reading or writing.
class TGIFTrailer : public TGIFItem {
 public:
  using TGIFItem::TGIFItem;
  const char* ClassName() const override { return "TGIFTrailer"; }
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
};

using TGIFWarningHandler =
    std::function<void(const TPersistent* sender, int severity, const std::string& message)>;
using TGIFPainterEvent = std::function<void(TGIFPainter& painter)>;

// What a painter signals as it goes; each runs on the user-interface thread.
struct TGIFPainterEvents {
  TGIFPainterEvent StartPaint{}, Paint{}, AfterPaint{}, Loop{}, EndPaint{};
};

class TGIFImage : public TGraphic {
 public:
  TGIFImage();
  // Stops every painter and waits for their threads, then frees everything.
  ~TGIFImage() override;
  TGIFImage(const TGIFImage&) = delete;
  TGIFImage& operator=(const TGIFImage&) = delete;
  const char* ClassName() const override { return "TGIFImage"; }

  TGIFImageList Frames;
  TGIFHeader LogicalScreen;

  int FrameCount() const { return Frames.ItemCount(); }
  TGIFSubImage* Frame(int index) const { return Frames.Frame(index); }

  // Settings this system never changes, kept as named values so that the stored
  // numbers keep their meaning: reduce to the web palette, 8-bit quantizing
  // palettes, nearest-colour mapping, LZW, normal thread priority, stored delays
  // at full speed, no background colour of our own.
  static constexpr TReductionMethod ReductionMethod() { return TReductionMethod::ReduceNetscape; }
  static constexpr int32_t ReductionDepth() { return 8; }
  static constexpr TDitherKind DitherKind() { return TDitherKind::DitherNearest; }
  static constexpr TEncoderKind EncoderKind() { return TEncoderKind::EncodeLZW; }
  static constexpr TPainterPriority PainterPriority() { return 3; }
  static constexpr int32_t AnimationPercent() { return 100; }
  static constexpr TColor PaintBackground() { return NoColor; }

  // DefaultPaintOptions unless set otherwise; the program keeps the default.
  uint16_t PaintOptions() const { return paintOptions_; }
  void SetPaintOptions(uint16_t options) { paintOptions_ = options; }

  // How much of a file the next load turns into pixels.
  TGIFLoadScope LoadScope() const { return loadScope_; }
  void SetLoadScope(TGIFLoadScope scope) { loadScope_ = scope; }
  // Told of frame 0's rows while the next loads read them (see TGifRowWatch);
  // none by default.
  void SetRowWatch(TGifRowWatch* watch) { rowWatch_ = watch; }

  // Receives the warnings of the document and its parts; none: warnings are dropped.
  void SetWarningHandler(TGIFWarningHandler handler) { warningHandler_ = std::move(handler); }
  // Copied by each new painter.
  const TGIFPainterEvents& PainterEvents() const { return painterEvents_; }
  void SetPainterEvents(TGIFPainterEvents events) { painterEvents_ = std::move(events); }
  // The clock new painters keep time by; none: the steady clock.
  TPainterClock* PainterClock() const { return painterClock_; }
  void SetPainterClock(TPainterClock* clock) { painterClock_ = clock; }

  // A draw of this document is under way (drawing is not re-entrant).
  bool Painting() const { return painting_; }

  // The image-level raster: the buffer the drawing's animation composes into
  // (the active painter's, or the last one shown when the animation has ended),
  // else frame 0 as a raster of the logical screen. None until made. The two
  // are kept apart: building frame 0's raster never stands in for an animation.
  TBitmap* RasterCache() const;
  // The painter started when the document draws itself; none when not animating.
  TGIFPainter* ActivePainter() const;
  // Painters drawing this document that have not ended yet.
  int PainterCount() const;

  // Holds the lock of the palette and raster caches of the document and its
  // frames. Not re-entrant: hold it only around reading or filling a cache, never
  // across a call that may come back to the document.
  std::unique_lock<std::mutex> LockCaches() const { return std::unique_lock(cacheLock_); }

  // TGraphic
  bool Empty() const override { return Frames.ItemCount() == 0; }
  int Width() const override { return LogicalScreen.ScreenDescriptor.Width; }
  int Height() const override { return LogicalScreen.ScreenDescriptor.Height; }
  // Below a frame's edge: "Image width/height too small for contained frames";
  // beyond 65535: "Invalid image dimensions".
  void SetWidth(int width) override;
  void SetHeight(int height) override;
  PaletteRef Palette() const override { return ResolvePalette(nullptr); }
  void SetPalette(PaletteRef palette) override { SetImagePalette(std::move(palette)); }
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  // Frame 0 statically, or an animation through a painter.
  void Draw(TCanvas& canvas, const TRect& rect) override;
  // A raster source becomes a one-frame document; another TGIFImage is copied;
  // none resets the document.
  void Assign(const TPersistent* source) override;
  // A raster target receives FirstFrameRaster.
  void AssignTo(TPersistent* dest) const override;

  void ResetImage();
  TBitmap* FirstFrameRaster() { return FirstFrame(); }
  PaletteRef ImagePalette() { return ResolvePalette(nullptr); }
  void SetImagePalette(PaletteRef palette);
  void ReleaseRasterCache();
  bool DitherFrames() const;
  int RequiredVersion() const;
  int IndexBits() const;
  int ColorResolutionBits() const;
  TColor BackgroundColorValue() const { return LogicalScreen.BackgroundColorValue(); }

  // On a painter thread the signal is handed to the user-interface thread once the
  // painter has finished building; elsewhere it is raised at once.
  void Changed(const void* sender) override;

  // Calls the warning handler when one is installed.
  virtual void ReportWarning(const TPersistent* sender, int severity, const std::string& message);

  // Painting: stop the active painter, or every painter, and drop RasterCache.
  void StopDraw();
  void StopPainters();

 private:
  // The painters' side of the document: NewPainter lists a painter here and a
  // painter that ends tells the document so.
  friend TGIFPainter* NewPainter(TGIFImage&, TCanvas&, uint16_t, const TRect&);
  friend class TGIFPainter;
  friend class TGIFSubImage;

  // Lists painter as drawing this document, owned by it, and makes it the
  // ActivePainter.
  void AdoptPainter(std::unique_ptr<TGIFPainter> painter);
  // painter has ended: it is no longer the ActivePainter nor counted as drawing.
  // The document keeps it until its thread is over.
  void PainterEnded(TGIFPainter& painter);
  // Frees the painters that have ended, joining their threads.
  void ReapPainters();
  bool AnyThreadedPainter() const;

  // The palette of asking (none: the document's), resolved by ChoosePalette
  // from what the frame, the document and frame 0 hold; a palette built on the
  // way is kept by the level it stands for. Takes the cache lock; the Locked
  // form expects it held.
  PaletteRef ResolvePalette(const TGIFSubImage* asking) const;
  PaletteRef ResolvePaletteLocked(const TGIFSubImage* asking) const;
  // RasterCache with the cache lock held.
  TBitmap* HeldRaster() const;
  // The active painter's buffer, else the last one an animation composed.
  TBitmap* ComposedBuffer() const;
  // FirstFrameRaster, built once and kept (also for a const AssignTo).
  TBitmap* FirstFrame() const;

  bool painting_ = false;
  uint16_t paintOptions_ = DefaultPaintOptions;
  TGIFLoadScope loadScope_ = TGIFLoadScope::AllFrames;
  TGifRowWatch* rowWatch_ = nullptr;
  TGIFWarningHandler warningHandler_;
  TGIFPainterEvents painterEvents_;
  TPainterClock* painterClock_ = nullptr;
  // Forwards a change of a raster the document made to the document's Changed.
  const std::function<void(const void*)> forwardChange_;
  mutable PaletteRef paletteCache_;
  // Frame 0 on the logical screen, owned by the document; and the last buffer an
  // ended animation composed into, which stays on show. The buffer of a running
  // animation is its painter's.
  mutable std::unique_ptr<TBitmap> firstFrame_;
  std::unique_ptr<TBitmap> lastComposed_;

  // Covers the palette and raster caches of the document and its frames:
  // painter threads build frame rasters while the user-interface thread draws.
  // Resolution and building take it once at their entry and call only helpers
  // that expect it held, so a plain mutex does.
  mutable std::mutex cacheLock_;

  // Every painter made for this document, from its creation until its thread has
  // ended; the ended ones wait here to be joined. Painters are listed and ended
  // on the user-interface thread, but the lock also covers the set-up where every
  // thread counts as that thread and steps run on the painter's own thread. It is
  // held only for the list operations themselves, never across a wait.
  mutable std::mutex painterLock_;
  std::vector<std::unique_ptr<TGIFPainter>> painters_;
  TGIFPainter* activePainter_ = nullptr;
};

// Holds the cache lock of image; with no image, nothing.
inline std::unique_lock<std::mutex> LockCaches(const TGIFImage* image) {
  return image ? image->LockCaches() : std::unique_lock<std::mutex>();
}

// Draws frame into rect of canvas: without tiling the rectangle is first narrowed
// to the frame's part of the logical screen.
void DrawFrame(TGIFSubImage& frame, TCanvas& canvas, const TRect& rect, bool tile,
               bool transparent);
// The part of rect that the frame covers, scaled from the logical screen.
TRect ScaleFrameRect(const TGIFSubImage& frame, const TRect& rect);
// a * b / c with a 64-bit intermediate, rounded half away from zero.
int MulDiv(int a, int b, int c);

}  // namespace tw
