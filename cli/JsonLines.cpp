/*
 * Writes the --json records. JsonString escapes any bytes of a file name into a JSON string.
 * JsonLines, as a batch observer, turns each per-file event into one object line and also passes
 * the event on to another observer. A file's warnings are gathered until its final record, which
 * carries the first warning and the count. Summary writes the closing object with the batch
 * counters.
 */
#include "cli/JsonLines.h"

#include "cli/DryRun.h"
#include "cli/Progress.h"
#include "cli/TerminalText.h"
#include "conversion/Convert.h"

namespace tw::cli {

namespace {

std::string Unicode(uint32_t code) {
  char escaped[8];
  // Every code passed here is at most 0xDCFF, so the text is always six characters. With the
  // terminator that fits the 8-byte buffer.
  std::snprintf(escaped, sizeof escaped, "\\u%04X", code);
  return escaped;
}

std::string Number(uint64_t value) {
  return std::to_string(value);
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t n = Utf8Length(text, at, &code);
    if (n == 0) {
      out += Unicode(0xDC00 + static_cast<uint8_t>(text[at]));
      ++at;
      continue;
    }
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      out += Unicode(code);
    } else {
      // A valid sequence is copied as its n original bytes.
      out.append(text, at, n);
    }
    at += n;
  }
  return out + "\"";
}

JsonLines::JsonLines(const std::vector<WalkedFile>& files, TargetFormat target, std::FILE* out,
                     ParallelBatchObserver& also)
    : files_(files), target_(target), out_(out), also_(also) {}

void JsonLines::Emit(const std::string& line) {
  // A closed pipe stops the records, not the batch.
  if (broken_) return;
  // Each line is flushed so a reader sees it as soon as its file finishes. After a failed write or
  // flush, broken_ stays set and every later line is dropped.
  if (std::fputs((line + "\n").c_str(), out_) < 0 || std::fflush(out_) != 0) broken_ = true;
}

void JsonLines::Record(size_t index, const std::string& outcome, const std::string& fields) {
  std::string line = "{\"type\":\"file\",\"path\":" + JsonString(files_[index].display) +
                     ",\"outcome\":" + JsonString(outcome) + fields;
  // A file's gathered warnings go into its record and are then erased, so they show up once.
  if (const auto noted = warnings_.find(index); noted != warnings_.end()) {
    line += ",\"warning\":" + JsonString(noted->second.first) +
            ",\"warnings\":" + Number(noted->second.count);
    warnings_.erase(noted);
  }
  Emit(line + "}");
}

void JsonLines::FileConverted(size_t index, uint64_t pixels) {
  Record(index, "converted",
         ",\"output\":" + JsonString(OutputDisplay(files_[index], target_)) +
             ",\"pixels\":" + Number(pixels));
  also_.FileConverted(index, pixels);
}

// Not passed on to also_: this dry-run outcome is recorded only here. A missing pixel count is
// written as JSON null.
void JsonLines::FileWouldConvert(size_t index, std::optional<uint64_t> pixels) {
  Record(index, "would convert",
         ",\"output\":" + JsonString(OutputDisplay(files_[index], target_)) +
             ",\"pixels\":" + (pixels ? Number(*pixels) : "null"));
}

void JsonLines::FileSkipped(size_t index) {
  const std::string& reason = files_[index].leftAloneReason;
  // A file with a leftAloneReason is reported as "left as it is" with that reason. Any other skip
  // is a plain "skipped".
  if (reason.empty())
    Record(index, "skipped", "");
  else
    Record(index, "left as it is", ",\"message\":" + JsonString(reason));
  also_.FileSkipped(index);
}

void JsonLines::OutputKept(size_t index, ItemOutcome why) {
  Record(index, why == ItemOutcome::UpToDate ? "up to date" : "not replaced",
         ",\"output\":" + JsonString(OutputDisplay(files_[index], target_)));
  also_.OutputKept(index, why);
}

void JsonLines::FileFailed(size_t index, const BatchFailure& failure) {
  Record(index, "failed", ",\"message\":" + JsonString(FailureText(failure)));
  also_.FileFailed(index, failure);
}

void JsonLines::FileWarning(size_t index, const std::string& message) {
  Warnings& noted = warnings_[index];
  // count++ == 0 is true only for the first warning, so first keeps the earliest message while
  // count tallies them all.
  if (noted.count++ == 0) noted.first = message;
  also_.FileWarning(index, message);
}

void JsonLines::FewerJobs(size_t running, size_t asked, const std::string& reason) {
  // A drop in the number of jobs writes no record; it is only passed on.
  also_.FewerJobs(running, asked, reason);
}

void JsonLines::Summary(const ParallelBatchResult& result, bool dryRun) {
  // Sent through Emit like the records, so after a broken pipe the summary is dropped as well.
  Emit("{\"type\":\"summary\",\"converted\":" + Number(result.converted) +
       ",\"skipped\":" + Number(result.skipped) + ",\"failed\":" + Number(result.failed) +
       ",\"up_to_date\":" + Number(result.upToDate) + ",\"not_replaced\":" +
       Number(result.notReplaced) + ",\"not_started\":" + Number(result.notStarted) +
       ",\"dry_run\":" + (dryRun ? "true" : "false") + "}");
}

}  // namespace tw::cli
