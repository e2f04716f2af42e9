// Memory for whole pictures and whole files. A picture's buffers are the bulk of
// what a conversion touches, and touching fresh memory costs a page fault per 4 KiB;
// on virtual machines that is the largest single cost of a conversion. So large
// buffers are mapped on 2 MiB boundaries and asked for transparent huge pages (one
// fault per 2 MiB where the kernel offers them), are not zero-filled when they are
// written whole next, and are kept in a small pool when freed, so the next file of a
// batch reuses pages that are already there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace tw {

// Buffers from this size on take the large path; smaller ones come from the heap
// (as every buffer does in builds with AddressSanitizer).
inline constexpr size_t kBigBufferThreshold = size_t{1} << 20;

// What a reused large block holds when it is handed out again in debug builds.
inline constexpr uint8_t kBigBufferPoison = 0xA5;

// n bytes of unspecified content; std::bad_alloc when there is no memory.
void* AllocateBig(size_t bytes);
// Frees a block from AllocateBig with the size it was asked for.
void FreeBig(void* block, size_t bytes) noexcept;
// Returns every pooled block to the system (tests, and a process about to idle).
void ReleasePooledBuffers() noexcept;
// Bytes held in the pool right now.
size_t PooledBytes() noexcept;
// Whether large buffers are pooled in this build (not under AddressSanitizer).
bool PoolsBigBuffers() noexcept;

// An allocator for byte and pixel vectors. resize() leaves new elements
// default-initialised (for bytes: unspecified), so callers write every element they
// make; resize(n, value) still fills.
template <typename T>
class TBigAllocator {
 public:
  using value_type = T;
  TBigAllocator() noexcept = default;
  template <typename U>
  TBigAllocator(const TBigAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateBig(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { FreeBig(p, n * sizeof(T)); }

  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  bool operator==(const TBigAllocator<U>&) const noexcept {
    return true;
  }
};

// Whole files, pixel stores and encoded outputs.
using TByteBuffer = std::vector<uint8_t, TBigAllocator<uint8_t>>;

// Makes buffer size bytes long, at least; the bytes it held stay, new ones are
// unspecified. When it has to move, it grows as the vector would but moves its bytes
// in one copy: the vector copies through the allocator a byte at a time.
void GrowBytes(TByteBuffer& buffer, size_t size);
// Appends count bytes at the end, growing the same way.
void AppendBytes(TByteBuffer& buffer, const void* bytes, size_t count);

}  // namespace tw
