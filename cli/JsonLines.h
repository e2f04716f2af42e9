// --json: one JSON object per file and one for the whole run, each on a line of
// its own (JSON Lines) on standard output, for scripts and logs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/FileWalk.h"
#include "conversion/ParallelBatch.h"

namespace tw::cli {

// text as a JSON string, quotes included. Valid UTF-8 stays as it is, but for
// '"', '\\' and the control characters (C0, DEL and C1), which become \uXXXX (or
// \n, \t ...). A byte that is not part of valid UTF-8 (file names may hold any
// byte) becomes the lone surrogate \uDC80 to \uDCFF, 0xDC00 + the byte: the form
// Python's os.fsdecode gives such names, so os.fsencode turns the string back into
// the exact bytes of the name; readers that want Unicode see U+FFFD there.
std::string JsonString(const std::string& text);

// Writes a record per file as it finishes and passes every call on to also (the
// human messages that stay on standard error).
//   {"type":"file","path":"a.bmp","outcome":"converted","output":"converted/a.bmp.gif",
//    "pixels":12,"warning":"...","warnings":2}
// outcome is "converted", "skipped", "failed", "left as it is", "up to date" (-u),
// "not replaced" (-n) or, in a dry run, "would convert"; "message" holds a failure's text or why a
// file is left as it is.
//   {"type":"summary","converted":1,"skipped":0,"failed":0,"up_to_date":0,
//    "not_replaced":0,"not_started":0,"dry_run":false}
class JsonLines final : public ParallelBatchObserver {
 public:
  JsonLines(const std::vector<WalkedFile>& files, TargetFormat target, std::FILE* out,
            ParallelBatchObserver& also);

  void FileConverted(size_t index, uint64_t pixels) override;
  void FileSkipped(size_t index) override;
  void OutputKept(size_t index, ItemOutcome why) override;
  void FileFailed(size_t index, const BatchFailure& failure) override;
  void FileWarning(size_t index, const std::string& message) override;
  void FewerJobs(size_t running, size_t asked, const std::string& reason) override;

  void FileWouldConvert(size_t index, std::optional<uint64_t> pixels);
  void Summary(const ParallelBatchResult& result, bool dryRun);

 private:
  void Record(size_t index, const std::string& outcome, const std::string& fields);
  void Emit(const std::string& line);

  const std::vector<WalkedFile>& files_;
  TargetFormat target_;
  std::FILE* out_;
  ParallelBatchObserver& also_;
  struct Warnings {
    std::string first;
    size_t count = 0;
  };
  std::map<size_t, Warnings> warnings_;
  bool broken_ = false;
};

}  // namespace tw::cli
