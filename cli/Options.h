// The command line of tarnwick-convert: what the user asked for, or why the
// request cannot be understood.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/Convert.h"

namespace tw::cli {

struct Options {
  std::optional<TargetFormat> target;
  int jobs = 0;  // 0: one per available processor
  bool keepGoing = false;
  bool recursive = false;
  bool quiet = false;
  bool verbose = false;
  std::optional<uint64_t> maxPixels;
  bool noSync = false;    // outputs are not synced to the disk before they are renamed
  std::string outputDir;  // empty: "converted" beside each picture
  ConvertSettings settings;
  // Scripts and logs (--strict is settings.strict): list instead of converting;
  // JSON lines on standard output; lists of names ("-": standard input), split at
  // NUL instead of line ends with nulSeparated.
  bool dryRun = false;
  bool json = false;
  std::vector<std::string> fileLists;
  bool nulSeparated = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> paths;
};

// Parses argv. Returns the options, or sets error to a one-line reason (a usage
// error, exit status 2). Options and files may come in any order; "--" ends the
// options.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);

// The --help text.
extern const char* const UsageText;

}  // namespace tw::cli
