#include "raster/JpegParallelEncode.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/JpegScanParser.h"

namespace tw::jpeg {

namespace {

// Below this many pixels the threads, the extra MCU row and the join cost more
// than they save.
constexpr int64_t kMinSplitPixels = int64_t{1} << 18;
// Picture rows each strip gets at least, so the extra row stays a small share.
constexpr int kMinStripRows = 64;

// The scan's layout and tables, from a compressor configured like the strips' ones
// (never started). False for setups whose MCU rows are not independent apart from
// the DC predictions, or whose scan the walker does not know.
bool PlanScan(int width, int height, const CompressSetup& setup, ScanLayout& layout) {
  if (setup.progressive || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION ||
      height > JPEG_MAX_DIMENSION)
    return false;
  Compressor c;
  Configure(c, width, height, setup);
  const jpeg_compress_struct& info = c.info;
  if (info.scan_info || info.optimize_coding || info.arith_code || info.restart_interval ||
      info.restart_in_rows || info.smoothing_factor || info.num_components < 1 ||
      info.num_components > MAX_COMPS_IN_SCAN)
    return false;
  int maxH = 1, maxV = 1;
  for (int i = 0; i < info.num_components; ++i) {
    maxH = std::max(maxH, info.comp_info[i].h_samp_factor);
    maxV = std::max(maxV, info.comp_info[i].v_samp_factor);
  }
  layout.blocks.clear();
  if (info.num_components == 1) {
    // A scan of one component is not interleaved: an MCU is one block.
    layout.mcusPerRow = (width + DCTSIZE - 1) / DCTSIZE;
    layout.mcuHeight = DCTSIZE;
  } else {
    layout.mcusPerRow = (width + maxH * DCTSIZE - 1) / (maxH * DCTSIZE);
    layout.mcuHeight = maxV * DCTSIZE;
  }
  for (int i = 0; i < info.num_components; ++i) {
    const jpeg_component_info& comp = info.comp_info[i];
    const int blocks = info.num_components == 1 ? 1 : comp.h_samp_factor * comp.v_samp_factor;
    const auto dcTable = static_cast<uint8_t>(comp.dc_tbl_no);
    const auto acTable = static_cast<uint8_t>(comp.ac_tbl_no);
    const JHUFF_TBL* dc = info.dc_huff_tbl_ptrs[dcTable];
    const JHUFF_TBL* ac = info.ac_huff_tbl_ptrs[acTable];
    if (!dc || !ac || !layout.dc[dcTable].Build(dc->bits, dc->huffval, false) ||
        !layout.ac[acTable].Build(ac->bits, ac->huffval, true))
      return false;
    for (int b = 0; b < blocks; ++b) layout.blocks.push_back({dcTable, acTable});
  }
  return true;
}

// Where a file's headers put the frame height and where its entropy-coded data
// begins (after the scan header).
struct HeaderPlaces {
  size_t frameHeight = 0;
  size_t entropyStart = 0;
};

bool FindHeaderPlaces(std::span<const uint8_t> file, HeaderPlaces& places) {
  if (file.size() < 2 || file[0] != 0xFF || file[1] != 0xD8) return false;
  bool frame = false;
  for (size_t pos = 2; pos + 4 <= file.size();) {
    if (file[pos] != 0xFF) return false;
    const uint8_t marker = file[pos + 1];
    const size_t length = size_t(file[pos + 2]) << 8 | file[pos + 3];
    if (length < 2) return false;
    if (marker == 0xC0) {
      if (length < 8) return false;
      places.frameHeight = pos + 5;
      frame = true;
    }
    pos += 2 + length;
    if (marker == 0xDA) {
      places.entropyStart = pos;
      return frame && pos <= file.size();
    }
  }
  return false;
}

// Removes the zero byte the coder stuffed after each 0xFF in [from, to) and moves
// the result to the front of bytes. The new length, or nothing when a 0xFF is
// followed by anything else (a marker inside the data).
std::optional<size_t> Unstuff(uint8_t* bytes, size_t from, size_t to) {
  size_t write = 0;
  size_t read = from;
  while (read < to) {
    const auto* ff = static_cast<const uint8_t*>(std::memchr(bytes + read, 0xFF, to - read));
    const size_t run = ff ? size_t(ff - (bytes + read)) + 1 : to - read;
    std::memmove(bytes + write, bytes + read, run);
    write += run;
    read += run;
    if (ff) {
      if (read >= to || bytes[read] != 0) return std::nullopt;
      ++read;
    }
  }
  return write;
}

// One compression on a thread: a strip (MCU rows [firstMcuRow, endMcuRow), with the
// row before it in front when there is one), or the tail, the picture's last MCU
// row alone. The row a job compresses first, when it is such a lead row or the
// tail, is walked: it ends where the strip's own bits begin, and its last block's
// AC bits are also the last AC bits of the strip before (or of the last strip),
// which is how that strip's data end is found.
struct Job {
  int firstMcuRow = 0;
  int endMcuRow = 0;
  bool leadRow = false;  // compresses the MCU row before firstMcuRow too
  bool tail = false;
  // The first strip keeps its file as written: its headers and data become the
  // front of the output as they stand. Every other job holds its unstuffed entropy
  // data, then kScanReadSlack bytes.
  TByteBuffer bytes;
  size_t length = 0;  // of the unstuffed data
  // The first strip: where its file holds the frame height and its data, and the
  // last bytes of its data unstuffed (then slack), where its data end is found.
  size_t frameHeight = 0, entropyStart = 0, entropyEnd = 0;
  std::vector<uint8_t> lastBytes;
  size_t lastLength = 0;
  uint64_t beginBit = 0;                    // where the strip's own rows begin
  uint64_t lastAcBegin = 0, lastAcEnd = 0;  // the walked row's last AC bits
  bool ready = false;
  std::exception_ptr failure;
  // Set under the plan's join lock once the job has run: the join reads nothing
  // else of a job before.
  bool done = false;
};

// Unstuffed bits of a strip's data, with slack after them, and where its own rows
// begin among them (0 for bits that start inside the strip's rows).
struct StripBits {
  const uint8_t* data = nullptr;
  size_t length = 0;
  uint64_t beginBit = 0;
};

StripBits BitsOf(const Job& job, bool first) {
  if (first) return {job.lastBytes.data(), job.lastLength, 0};
  return {job.bytes.data(), job.length, job.beginBit};
}

// Stuffed bytes at the end of the first strip's data that are unstuffed for the
// search of its end: more than the AC bits of a block can take (63 codes of at
// most 26 bits), stuffed or not.
constexpr size_t kLastStuffedBytes = 2048;

// Keeps the first strip's file and unstuffs the end of its data.
bool KeepFirst(Job& job, const HeaderPlaces& places) {
  const TByteBuffer& file = job.bytes;
  job.frameHeight = places.frameHeight;
  job.entropyStart = places.entropyStart;
  job.entropyEnd = file.size() - 2;
  size_t from = job.entropyEnd - std::min(job.entropyEnd - job.entropyStart, kLastStuffedBytes);
  // A zero right after 0xFF is stuffing, wherever the window starts.
  if (from > job.entropyStart && file[from] == 0 && file[from - 1] == 0xFF) ++from;
  job.lastBytes.assign(file.begin() + std::ptrdiff_t(from),
                       file.begin() + std::ptrdiff_t(job.entropyEnd));
  const std::optional<size_t> length = Unstuff(job.lastBytes.data(), 0, job.lastBytes.size());
  if (!length) return false;
  job.lastLength = *length;
  job.lastBytes.resize(*length + kScanReadSlack);
  std::fill(job.lastBytes.begin() + std::ptrdiff_t(*length), job.lastBytes.end(), uint8_t{0xFF});
  return true;
}

// Compresses a job's rows and walks its first row when it has to. Leaves ready
// false when the data is not as the join needs.
void RunJob(const TCompressSource& source, const CompressSetup& setup, const ScanLayout& layout,
            Job& job) {
  const int firstRow = (job.firstMcuRow - (job.leadRow ? 1 : 0)) * layout.mcuHeight;
  const int endRow = std::min(source.height, job.endMcuRow * layout.mcuHeight);
  TByteBuffer& file = job.bytes;
  const bool first = !job.leadRow && !job.tail;
  // The first strip's file becomes the output: room for the whole picture's data
  // stuffed, so the join never moves it. Pages never written cost nothing.
  if (first)
    GuardAllocation(
        [&] { file.reserve(size_t(source.width) * size_t(source.height) * 3 + 65536); });
  CompressRows(source, firstRow, endRow - firstRow, setup, file);

  HeaderPlaces places;
  const size_t size = file.size();
  if (!FindHeaderPlaces(file, places) || size < places.entropyStart + 2 || file[size - 2] != 0xFF ||
      file[size - 1] != 0xD9)
    return;
  if (first) {
    job.ready = KeepFirst(job, places);
    return;
  }
  const std::optional<size_t> length = Unstuff(file.data(), places.entropyStart, size - 2);
  if (!length) return;
  job.length = *length;
  // In place: the strip is joined as soon as the next job has run, and its room
  // then goes back to the pool for a later strip, already touched.
  file.resize(*length + kScanReadSlack);
  std::fill(file.begin() + std::ptrdiff_t(*length), file.end(), uint8_t{0xFF});

  uint64_t pos = 0;
  if (!SkipMcus(layout, file.data(), uint64_t(*length) * 8, pos, uint64_t(layout.mcusPerRow),
                job.lastAcBegin))
    return;
  job.beginBit = pos;
  job.lastAcEnd = pos;
  job.ready = true;
}

// Whether bits [aPos, aPos + count) of a equal bits [bPos, bPos + count) of b.
bool SameBits(const uint8_t* a, uint64_t aPos, const uint8_t* b, uint64_t bPos, uint64_t count) {
  for (; count >= 32; count -= 32, aPos += 32, bPos += 32)
    if ((BitsAt(a, aPos) >> 32) != (BitsAt(b, bPos) >> 32)) return false;
  return count == 0 || (BitsAt(a, aPos) >> (64 - count)) == (BitsAt(b, bPos) >> (64 - count));
}

// Where a strip's data ends before the coder's padding (fewer than eight one
// bits): the one place where the last block's AC bits, as the next job walked
// them, end with only padding after them. Nothing when no place or more than one
// fits. The AC bits hold at least one code and no code is all ones, so two
// places cannot both fit the bits the coder wrote.
std::optional<uint64_t> DataEnd(const StripBits& strip, const Job& next) {
  const uint64_t limit = uint64_t(strip.length) * 8;
  const uint64_t count = next.lastAcEnd - next.lastAcBegin;
  std::optional<uint64_t> end;
  for (unsigned padding = 0; padding < 8 && padding <= limit; ++padding) {
    const uint64_t at = limit - padding;
    const unsigned ones = (1u << padding) - 1;
    if (padding && (strip.data[strip.length - 1] & ones) != ones) break;
    if (at < strip.beginBit + count ||
        !SameBits(strip.data, at - count, next.bytes.data(), next.lastAcBegin, count))
      continue;
    if (end) return std::nullopt;
    end = at;
  }
  return end;
}

// Lays bit strings end to end as entropy-coded bytes: each 0xFF is followed by a
// stuffed zero, and the end is padded with one bits, as the library's coder does.
// It keeps its place as an offset, since the buffer it writes into may move
// between calls.
class BitJoiner {
 public:
  // Bytes written so far, from where the joiner started.
  size_t Position() const { return pos_; }
  void Start(size_t pos) { pos_ = pos; }
  // The most bytes Append writes for count bits, with what Finish writes after.
  static size_t Room(uint64_t count) { return size_t(count / 8) * 2 + 16; }

  // Appends bits [begin, end) of data, which has slack after end, to out.
  void Append(uint8_t* out, const uint8_t* data, uint64_t begin, uint64_t end) {
    out_ = out + pos_;
    uint64_t pos = begin;
    for (; end - pos >= 32; pos += 32) Put(uint32_t(BitsAt(data, pos) >> 32), 32);
    const int rest = int(end - pos);
    if (rest) Put(uint32_t(BitsAt(data, pos) >> (64 - rest)), rest);
    pos_ = size_t(out_ - out);
  }

  // Pads to a whole byte with one bits and writes what is pending.
  void Finish(uint8_t* out) {
    out_ = out + pos_;
    const int padding = (8 - pending_ % 8) % 8;
    acc_ = (acc_ << padding) | ((1u << padding) - 1);
    pending_ += padding;
    while (pending_ > 0) {
      pending_ -= 8;
      Byte(uint8_t(acc_ >> pending_));
    }
    pos_ = size_t(out_ - out);
  }

 private:
  // count at most 32; at most 31 bits stay pending between calls.
  void Put(uint32_t bits, int count) {
    acc_ = (acc_ << count) | bits;
    pending_ += count;
    if (pending_ < 32) return;
    pending_ -= 32;
    const auto word = uint32_t(acc_ >> pending_);
    // No byte of word is 0xFF: store it whole.
    if ((((~word) - 0x01010101u) & word & 0x80808080u) == 0) {
      const uint32_t big = __builtin_bswap32(word);
      std::memcpy(out_, &big, sizeof big);
      out_ += 4;
      return;
    }
    for (int shift = 24; shift >= 0; shift -= 8) Byte(uint8_t(word >> shift));
  }

  void Byte(uint8_t b) {
    *out_++ = b;
    if (b == 0xFF) *out_++ = 0;
  }

  uint8_t* out_ = nullptr;
  size_t pos_ = 0;
  uint64_t acc_ = 0;
  int pending_ = 0;
};

}  // namespace

// The strips and the tail job, the next one to take, and the join, which goes on
// while later strips are compressed: strip k is joined once job k + 1 has run,
// since that job's walked row is what finds strip k's data end.
struct StripPlan {
  ScanLayout layout;
  std::vector<Job> jobs;
  std::atomic<size_t> next{0};

  std::mutex joinLock;  // guards what follows and every job's done flag
  size_t joined = 0;    // strips whose bits are in out
  bool broken = false;  // a strip's data end was not found: no output
  std::exception_ptr joinFailure;
  TByteBuffer out;
  BitJoiner joiner;
};

namespace {

// Makes room in the plan's output for count more bits and the end. The first
// strip reserved the whole picture's bound: growing within it moves nothing, and
// pages never written cost nothing.
void MakeRoom(StripPlan& plan, uint64_t count) {
  GrowBytes(plan.out, plan.joiner.Position() + BitJoiner::Room(count) + 2);
}

// The output grows in the first strip's file: its headers and its data up to the
// last whole byte stay as they are (the frame height set to the whole picture's),
// so the output does not exist twice while it is joined. Its last bits then go in
// front of the others' bits.
void StartOutput(StripPlan& plan, uint64_t firstEnd, int height) {
  Job& first = plan.jobs.front();
  const size_t whole = size_t(firstEnd / 8);
  size_t cut = first.entropyEnd;
  for (size_t drop = first.lastLength - whole; drop > 0; --drop)
    cut -=
        cut >= first.entropyStart + 2 && first.bytes[cut - 1] == 0 && first.bytes[cut - 2] == 0xFF
            ? 2
            : 1;
  plan.out = std::move(first.bytes);
  plan.out[first.frameHeight] = uint8_t(height >> 8);
  plan.out[first.frameHeight + 1] = uint8_t(height);
  plan.out.resize(cut);
  plan.joiner.Start(cut);
  MakeRoom(plan, firstEnd - uint64_t(whole) * 8);
  plan.joiner.Append(plan.out.data(), first.lastBytes.data(), uint64_t(whole) * 8, firstEnd);
  std::vector<uint8_t>().swap(first.lastBytes);
}

// Joins every strip whose next job has run, in order. Called with the join lock
// held, after a job is done.
void JoinWhatIsDone(StripPlan& plan, int height) {
  const size_t strips = plan.jobs.size() - 1;
  while (!plan.broken && !plan.joinFailure && plan.joined < strips) {
    const size_t i = plan.joined;
    Job& strip = plan.jobs[i];
    const Job& next = plan.jobs[i + 1];
    if (!strip.done || !next.done || !strip.ready || !next.ready) return;
    const std::optional<uint64_t> end = DataEnd(BitsOf(strip, i == 0), next);
    if (!end) {
      plan.broken = true;
      return;
    }
    try {
      if (i == 0) {
        StartOutput(plan, *end, height);
      } else {
        MakeRoom(plan, *end - strip.beginBit);
        plan.joiner.Append(plan.out.data(), strip.bytes.data(), strip.beginBit, *end);
        TByteBuffer().swap(strip.bytes);  // back to the pool for a later strip
      }
    } catch (...) {
      plan.joinFailure = std::current_exception();
      return;
    }
    ++plan.joined;
  }
}

}  // namespace

int StripsWorthSplitting(int width, int height, const CompressSetup& setup, int threads) {
  if (threads < 2 || setup.progressive || width > JPEG_MAX_DIMENSION ||
      height > JPEG_MAX_DIMENSION || int64_t(width) * height < kMinSplitPixels)
    return 1;
  return std::max(1, std::min(threads, height / kMinStripRows));
}

namespace {

// Strip heights in MCU rows for rows that arrive while strips are compressed. The
// first strips are small, so a helper starts on the first rows decoded instead of
// waiting for a whole strip; then each strip takes a share of what is left, so the
// threads, once the rows are all there, run out of work at nearly the same time.
// Each strip costs an extra MCU row, which bounds how small they get.
std::vector<int> ArrivingStrips(int mcuRows, int threads) {
  constexpr int kRamp[] = {4, 8, 16};
  constexpr int kLargest = 24, kSmallest = 6;
  std::vector<int> heights;
  int left = mcuRows;
  for (const int h : kRamp) {
    if (left <= 0) break;
    heights.push_back(std::min(h, left));
    left -= heights.back();
  }
  const int share = 2 * std::max(threads, 1);
  while (left > 0) {
    const int h = std::min({kLargest, std::max(kSmallest, (left + share - 1) / share), left});
    heights.push_back(h);
    left -= h;
  }
  return heights;
}

}  // namespace

StripEncoder::StripEncoder(const TCompressSource& source, const CompressSetup& setup, int strips,
                           StripCut cut)
    : source_(source), setup_(setup), plan_(std::make_unique<StripPlan>()) {
  planned_ = PlanScan(source.width, source.height, setup, plan_->layout);
  if (!planned_) return;
  const int mcuRows = (source.height + plan_->layout.mcuHeight - 1) / plan_->layout.mcuHeight;
  std::vector<int> heights;
  if (cut == StripCut::Arriving) {
    heights = ArrivingStrips(mcuRows, strips);
  } else {
    strips = std::clamp(strips, 1, mcuRows);
    for (int i = 0; i < strips; ++i)
      heights.push_back(int(int64_t(mcuRows) * (i + 1) / strips - int64_t(mcuRows) * i / strips));
  }
  std::vector<Job>& jobs = plan_->jobs;
  jobs.resize(heights.size() + 1);
  int first = 0;
  for (size_t i = 0; i < heights.size(); ++i) {
    Job& job = jobs[i];
    job.firstMcuRow = first;
    job.endMcuRow = first += heights[i];
    job.leadRow = i > 0;
  }
  Job& tail = jobs.back();
  tail.firstMcuRow = mcuRows - 1;
  tail.endMcuRow = mcuRows;
  tail.tail = true;
}

StripEncoder::~StripEncoder() {
  WaitForHelpers();
}

void StripEncoder::Work() {
  StripPlan& plan = *plan_;
  for (size_t i; (i = plan.next.fetch_add(1)) < plan.jobs.size();) {
    Job& job = plan.jobs[i];
    try {
      const int rows = std::min(source_.height, job.endMcuRow * plan.layout.mcuHeight);
      // Rows that will never come leave the job undone, and the picture unjoined.
      if (source_.ready && !source_.ready(rows)) continue;
      RunJob(source_, setup_, plan.layout, job);
    } catch (...) {
      job.failure = std::current_exception();
    }
    const std::lock_guard lock(plan.joinLock);
    job.done = true;
    JoinWhatIsDone(plan, source_.height);
  }
}

void StripEncoder::StartHelpers(int count) {
  if (!planned_) return;
  for (int t = 0; t < count; ++t) {
    try {
      helpers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the jobs
    }
  }
}

void StripEncoder::Help() {
  if (planned_) Work();
  WaitForHelpers();
}

void StripEncoder::WaitForHelpers() noexcept {
  helpers_.clear();
}

std::optional<TByteBuffer> StripEncoder::Join() {
  if (!planned_) return std::nullopt;
  StripPlan& plan = *plan_;
  const std::lock_guard lock(plan.joinLock);
  for (const Job& job : plan.jobs) {
    if (job.failure) std::rethrow_exception(job.failure);
    if (!job.done || !job.ready) return std::nullopt;
  }
  if (plan.joinFailure) std::rethrow_exception(plan.joinFailure);
  if (plan.broken || plan.joined != plan.jobs.size() - 1) return std::nullopt;
  MakeRoom(plan, 0);
  plan.joiner.Finish(plan.out.data());
  size_t end = plan.joiner.Position();
  plan.out[end++] = 0xFF;
  plan.out[end++] = 0xD9;
  plan.out.resize(end);
  return std::move(plan.out);
}

std::optional<TByteBuffer> EncodeInStrips(const TCompressSource& source, const CompressSetup& setup,
                                          int strips, int threads) {
  StripEncoder encoder(source, setup, strips);
  encoder.StartHelpers(std::min(threads, strips) - 1);
  encoder.Help();
  return encoder.Join();
}

std::optional<TByteBuffer> EncodeInStrips(const TBitmap& raster, const CompressSetup& setup,
                                          int strips, int threads) {
  const RasterRows rows(raster);
  return EncodeInStrips(rows.source, setup, strips, threads);
}

}  // namespace tw::jpeg
