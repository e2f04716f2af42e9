/*
 * Parses the command line into Options with getopt_long and holds the help text. Each option sets
 * one field, and numbers must pass ParseCount and their range check. The first bad option or value
 * ends parsing, with a one-line reason in error and no Options returned. Every argument left after
 * the options is a path. Help and version return before the checks for a target and for some
 * input.
 */
#include "cli/Options.h"

#include <getopt.h>
#include <unistd.h>

#include <charconv>

#include "raster/PictureThreads.h"

namespace tw::cli {

// The text shown for -h. Its defaults, such as quality 90 and 268435456 pixels, are written out as
// prose and are not taken from Options.
const char* const UsageText =
    "Usage: tarnwick-convert --to jpg|gif [OPTION]... [--] FILE|FOLDER...\n"
    "\n"
    "Converts each picture (.bmp, .gif, or a JPEG: .jpg, .jpeg, .jpe, .jfif; in any\n"
    "case) into the subfolder \"converted\" beside it, under its own name plus the new\n"
    "extension: a.gif becomes converted/a.gif.jpg, a.jpeg becomes converted/a.jpeg.gif.\n"
    "A JPEG with --to jpg or a GIF with --to gif is left as it is. A FOLDER stands for\n"
    "the pictures in it (those names, no hidden files, sorted by name). An output\n"
    "appears only when complete; an existing one is replaced then.\n"
    "\n"
    "Options:\n"
    "  -t, --to jpg|gif    the target format\n"
    "  -j, --jobs N        convert N pictures at once (default: one per processor);\n"
    "                      outputs are the same for any N\n"
    "  -k, --keep-going    try every file, reporting each failure as it happens;\n"
    "                      without it, the first failure stops new files from\n"
    "                      starting (running ones finish)\n"
    "  -r, --recursive     also walk the subfolders of each FOLDER (never \"converted\"\n"
    "                      folders, hidden folders or symbolic links to folders)\n"
    "  -q, --quiet         print nothing but errors (no warnings, no summary line)\n"
    "  -v, --verbose       print every reader warning as it comes, not one line per\n"
    "                      damaged picture\n"
    "      --max-pixels N  refuse pictures of more than N pixels (default 268435456;\n"
    "                      0 for no limit)\n"
    "      --quality N     JPEG quality of the outputs, 1 to 100 (default 90)\n"
    "      --auto-orient   turn a JPEG upright by its EXIF orientation before it is\n"
    "                      made a GIF, as viewers show it\n"
    "      --dither        reduce true-colour pictures to the 216 web colours of a GIF\n"
    "                      with error diffusion (closer to the photo, larger files);\n"
    "                      without it each pixel is mapped on its own\n"
    "      --no-sync       do not wait for outputs to reach the disk (faster; after a\n"
    "                      power failure an output may be empty)\n"
    "      --strict        a reader warning (a damaged picture) fails its file:\n"
    "                      nothing is written for it\n"
    "      --files-from FILE\n"
    "                      also convert the names in FILE, one per line (-: standard\n"
    "                      input), taken as they stand\n"
    "  -0, --null          names in those lists end with NUL bytes (find -print0)\n"
    "      --dry-run       write nothing; list each input -> output on standard output\n"
    "      --json          one JSON object per file and one for the run, a line each,\n"
    "                      on standard output instead of progress and summary\n"
    "  -u, --update        convert only pictures whose output is missing or older\n"
    "                      than the picture; the others are counted \"up to date\"\n"
    "  -n, --no-clobber    never replace an existing output, not even one that\n"
    "                      appears meanwhile; such pictures are counted \"not replaced\"\n"
    "  -o, --output-dir DIR  put the outputs under DIR instead of \"converted\": the\n"
    "                      pictures of a FOLDER go into DIR (those of its subfolders,\n"
    "                      with -r, into the same subfolders of DIR, made as needed),\n"
    "                      a FILE goes into DIR\n"
    "  -h, --help          show this help\n"
    "      --version       show the version\n"
    "  --                  end of options: every later argument is a file\n"
    "\n"
    "On a terminal, progress (files done, megapixels per second, time left) is drawn\n"
    "on one line; otherwise each file gets a plain line. A damaged picture that still\n"
    "converts gets one line with its first warning:\n"
    "  photos/a.jpg: warning: Premature end of JPEG file\n"
    "A summary line ends every run. Every message names its file:\n"
    "  tarnwick-convert: photos/a.gif: Invalid GIF signature.\n"
    "with the system's reason after the message where there is one:\n"
    "  tarnwick-convert: photos/b.bmp: Stream write error: No space left on device.\n"
    "\n"
    "Exit status: 0 when every file converted or was left as it is, 1 when a file\n"
    "failed, 2 for a usage error or a file list that cannot be read. Ctrl+C, SIGTERM\n"
    "and SIGHUP remove the temporary files of running conversions and end the\n"
    "program by the same signal (the shell shows 130, 143, 129), so a loop stops.\n";

namespace {

bool ParseCount(const char* text, uint64_t& value) {
  // The whole string must be one unsigned decimal number. "12" passes; "", "12x", "-1", "+12" and
  // " 12" fail, and so does a value beyond uint64_t, which from_chars reports as out of range.
  const char* end = text + std::char_traits<char>::length(text);
  const auto [at, error] = std::from_chars(text, end, value);
  return error == std::errc() && at == end && at != text;
}

// The option getopt_long just refused: a short one by its letter, a long one as
// written (getopt_long has moved past it by then).
std::string Offending(char** argv) {
  // By the time of the refusal, optind has moved past the argument that held it. An unknown
  // "--frob=1" is shown as "--frob", cut at the '='.
  const std::string last = ::optind > 0 ? argv[::optind - 1] : "";
  if (last.rfind("--", 0) == 0) return last.substr(0, last.find('='));
  // For a short option, optopt holds its letter. Codes of 128 and above belong to long options and
  // are not letters, so the word itself is shown.
  if (::optopt > 0 && ::optopt < 128) return std::string("-") + static_cast<char>(::optopt);
  return last;
}

}  // namespace

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
  // The long-only options get codes from 1000 and 1100, above every character. They cannot clash
  // with short-option letters or with getopt's '?' and ':'.
  enum { kVersion = 1000, kMaxPixels, kNoSync, kQuality, kAutoOrient, kDither };
  enum { kStrict = 1100, kDryRun, kJson, kFilesFrom };
  static const option kLong[] = {
      {"to", required_argument, nullptr, 't'},
      {"jobs", required_argument, nullptr, 'j'},
      {"keep-going", no_argument, nullptr, 'k'},
      {"recursive", no_argument, nullptr, 'r'},
      {"quiet", no_argument, nullptr, 'q'},
      {"verbose", no_argument, nullptr, 'v'},
      {"max-pixels", required_argument, nullptr, kMaxPixels},
      {"no-sync", no_argument, nullptr, kNoSync},
      {"quality", required_argument, nullptr, kQuality},
      {"auto-orient", no_argument, nullptr, kAutoOrient},
      {"dither", no_argument, nullptr, kDither},
      {"strict", no_argument, nullptr, kStrict},
      {"dry-run", no_argument, nullptr, kDryRun},
      {"json", no_argument, nullptr, kJson},
      {"files-from", required_argument, nullptr, kFilesFrom},
      {"null", no_argument, nullptr, '0'},
      {"update", no_argument, nullptr, 'u'},
      {"no-clobber", no_argument, nullptr, 'n'},
      {"output-dir", required_argument, nullptr, 'o'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  // opterr = 0 keeps getopt from printing its own messages; every error is worded here instead.
  Options options;
  ::opterr = 0;
  ::optind = 0;  // a fresh scan, also when called again
  // optopt is cleared before each call, so Offending sees only the letter of this refusal.
  for (;;) {
    ::optopt = 0;
    // The leading ':' makes a missing value return ':' instead of '?', so the two errors can be
    // worded apart. The letters here match those in kLong.
    const int c = ::getopt_long(argc, argv, ":t:j:krqvh0uno:", kLong, nullptr);
    if (c == -1) break;
    // optarg is null for an option without a value, and value is then empty.
    const std::string value = ::optarg ? ::optarg : "";
    uint64_t number = 0;
    // A repeated option keeps its last value, except --files-from, which collects every list.
    switch (c) {
      case 't':
        if (value == "jpg" || value == "jpeg") {
          options.target = TargetFormat::Jpeg;
        } else if (value == "gif") {
          options.target = TargetFormat::Gif;
        } else {
          error = "unknown target '" + value + "' (use jpg or gif)";
          return std::nullopt;
        }
        break;
      case 'j':
        // --jobs 0 and --jobs 2000 are refused. The bound also keeps the cast to int exact.
        if (!ParseCount(::optarg, number) || number < 1 || number > 1024) {
          error = "--jobs needs a number from 1 to 1024, not '" + value + "'";
          return std::nullopt;
        }
        options.jobs = static_cast<int>(number);
        break;
      case kMaxPixels:
        // Any uint64_t is accepted, including 0, which the help text describes as no limit.
        if (!ParseCount(::optarg, number)) {
          error = "--max-pixels needs a number of pixels (0 for no limit), not '" + value + "'";
          return std::nullopt;
        }
        options.maxPixels = number;
        break;
      case kNoSync:
        options.noSync = true;
        break;
      case kQuality:
        // The 1-to-100 bound matches the help text and keeps the cast to int exact.
        if (!ParseCount(::optarg, number) || number < 1 || number > 100) {
          error = "--quality needs a number from 1 to 100, not '" + value + "'";
          return std::nullopt;
        }
        options.settings.jpegQuality = static_cast<int>(number);
        break;
      case kAutoOrient:
        options.settings.autoOrient = true;
        break;
      case kDither:
        options.settings.dither = true;
        break;
      case kStrict:
        options.settings.strict = true;
        break;
      case kDryRun:
        options.dryRun = true;
        break;
      case kJson:
        options.json = true;
        break;
      case kFilesFrom:
        options.fileLists.push_back(value);
        break;
      case '0':
        options.nulSeparated = true;
        break;
      case 'u':
        options.settings.update = true;
        break;
      case 'n':
        options.settings.noClobber = true;
        break;
      case 'o':
        // An empty value, as in --output-dir=, is refused. An empty outputDir is what tells
        // WalkArguments there is no output folder.
        if (value.empty()) {
          error = "--output-dir needs a folder";
          return std::nullopt;
        }
        options.outputDir = value;
        break;
      case 'k':
        options.keepGoing = true;
        break;
      case 'r':
        options.recursive = true;
        break;
      case 'q':
        options.quiet = true;
        break;
      case 'v':
        options.verbose = true;
        break;
      case 'h':
        options.help = true;
        break;
      case kVersion:
        options.version = true;
        break;
      // A missing value: getopt_long returns ':' because of the ':' at the start of the
      // short-option string.
      case ':':
        error = "option '" + Offending(argv) + "' needs a value";
        return std::nullopt;
      // Unknown options, and anything else getopt_long returns, such as '?'.
      default:
        error = "unknown option '" + Offending(argv) + "'";
        return std::nullopt;
    }
  }
  // GNU getopt_long moves non-option words behind optind by default, so paths given before options
  // are collected too. After "--", every word is a path.
  for (int i = ::optind; i < argc; ++i) options.paths.emplace_back(argv[i]);
  // Help and version need no target or files, so they return before those checks.
  if (options.help || options.version) return options;
  if (!options.target) {
    error = "choose a target with --to jpg or --to gif";
    return std::nullopt;
  }
  // Either paths or at least one --files-from list is enough. A list that turns out empty is found
  // only when it is read.
  if (options.paths.empty() && options.fileLists.empty()) {
    error = "no files given";
    return std::nullopt;
  }
  return options;
}

}  // namespace tw::cli
