#include "raster/BigBuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tw {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr size_t kHugePage = size_t{2} << 20;
// What the pool keeps: enough for the input, raster and output of a few large photos,
// little enough to be no burden on a desktop.
constexpr size_t kPoolMaxBlocks = 8;
constexpr size_t kPoolMaxBytes = size_t{256} << 20;

size_t MappedLength(size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

// A mapping that starts on a huge-page boundary: the kernel gives huge pages only to
// whole aligned 2 MiB ranges, so an unaligned start would cost the first and last
// 2 MiB in small pages.
void* MapAligned(size_t length) {
  const size_t padded = length + kHugePage;
  void* raw = ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const uintptr_t tail = aligned + length;
  const uintptr_t end = start + padded;
  if (end > tail) ::munmap(reinterpret_cast<void*>(tail), end - tail);
  void* block = reinterpret_cast<void*>(aligned);
  // Only advice: where the kernel has no huge pages the block simply has small ones.
  ::madvise(block, length, MADV_HUGEPAGE);
  return block;
}

struct Block {
  void* address = nullptr;
  size_t length = 0;
};

// A reused block still holds the previous owner's bytes, often another file's
// pixels. Debug builds overwrite them with a pattern no picture is made of, so a
// reader that leaves part of its buffer unwritten shows up in every test of it.
// Only the part asked for: the rest of a larger block stays untouched, as it
// would be in a release build.
void Poison([[maybe_unused]] void* address, [[maybe_unused]] size_t length) noexcept {
#ifndef NDEBUG
  std::memset(address, kBigBufferPoison, length);
#endif
}

// Live large blocks with their mapped lengths, and the freed ones kept for reuse.
class Pool {
 public:
  // A block of at least length bytes: the smallest pooled one that fits, else a new
  // mapping. None when the system has no memory.
  void* Take(size_t length) {
    std::lock_guard lock(mutex_);
    size_t best = kPoolMaxBlocks;
    for (size_t i = 0; i < free_.size(); ++i)
      if (free_[i].length >= length &&
          (best == kPoolMaxBlocks || free_[i].length < free_[best].length))
        best = i;
    Block block;
    if (best != kPoolMaxBlocks) {
      block = free_[best];
      free_.erase(free_.begin() + ptrdiff_t(best));
      Poison(block.address, length);
    } else {
      // No pooled block is large enough: they go back first, since kept beside a new
      // block they would only add to the process's peak.
      ReleaseFreeLocked();
      block.length = length;
      block.address = MapAligned(length);
      if (!block.address) return nullptr;
    }
    try {
      live_.push_back(block);
    } catch (const std::bad_alloc&) {
      ::munmap(block.address, block.length);
      return nullptr;
    }
    return block.address;
  }

  // Keeps a freed block for reuse; the oldest goes back to the system when the pool
  // is full.
  void Give(void* address) noexcept {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(live_.begin(), live_.end(),
                                 [address](const Block& b) { return b.address == address; });
    if (it == live_.end()) return;  // not ours: nothing sensible to do
    const Block block = *it;
    live_.erase(it);
    size_t bytes = block.length;
    for (const Block& b : free_) bytes += b.length;
    while (!free_.empty() && (free_.size() >= kPoolMaxBlocks || bytes > kPoolMaxBytes)) {
      bytes -= free_.front().length;
      ::munmap(free_.front().address, free_.front().length);
      free_.erase(free_.begin());
    }
    if (bytes > kPoolMaxBytes) {
      ::munmap(block.address, block.length);
      return;
    }
    free_.push_back(block);  // capacity reserved: never allocates
  }

  void Release() noexcept {
    std::lock_guard lock(mutex_);
    ReleaseFreeLocked();
  }

  size_t Bytes() noexcept {
    std::lock_guard lock(mutex_);
    size_t bytes = 0;
    for (const Block& b : free_) bytes += b.length;
    return bytes;
  }

  Pool() { free_.reserve(kPoolMaxBlocks); }

 private:
  void ReleaseFreeLocked() noexcept {
    for (const Block& b : free_) ::munmap(b.address, b.length);
    free_.clear();
  }

  std::mutex mutex_;
  std::vector<Block> live_;
  std::vector<Block> free_;  // oldest first, at most kPoolMaxBlocks
};

Pool& ThePool() {
  // Never destroyed: buffers may be freed by static destructors after main.
  static Pool* pool = new Pool;
  return *pool;
}

}  // namespace

// Under AddressSanitizer every buffer comes from the heap, where it can see reads
// and writes past the end; a mapping of our own would hide them.
bool UsesHeap(size_t bytes) {
  return kSanitized || bytes < kBigBufferThreshold;
}

void* AllocateBig(size_t bytes) {
  if (UsesHeap(bytes)) {
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
    throw std::bad_alloc();
  }
  const size_t length = MappedLength(bytes);
  if (length < bytes) throw std::bad_alloc();
  if (void* block = ThePool().Take(length)) return block;
  throw std::bad_alloc();
}

void FreeBig(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (UsesHeap(bytes)) {
    std::free(block);
    return;
  }
  ThePool().Give(block);
}

void GrowBytes(TByteBuffer& buffer, size_t size) {
  if (size <= buffer.size()) return;
  if (size > buffer.capacity()) {
    TByteBuffer bigger;
    bigger.reserve(std::max(size, 2 * buffer.capacity()));
    bigger.resize(buffer.size());
    if (!buffer.empty()) std::memcpy(bigger.data(), buffer.data(), buffer.size());
    buffer.swap(bigger);
  }
  buffer.resize(size);
}

void AppendBytes(TByteBuffer& buffer, const void* bytes, size_t count) {
  if (count == 0) return;
  const size_t at = buffer.size();
  GrowBytes(buffer, at + count);
  std::memcpy(buffer.data() + at, bytes, count);
}

void ReleasePooledBuffers() noexcept {
  ThePool().Release();
}

size_t PooledBytes() noexcept {
  return ThePool().Bytes();
}

bool PoolsBigBuffers() noexcept {
  return !kSanitized;
}

}  // namespace tw
