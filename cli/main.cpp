// tarnwick-convert: the Convert command from a terminal or a script.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliHost.h"
#include "conversion/Convert.h"
#include "raster/Errors.h"

namespace {

constexpr const char* kUsage =
    "Usage: tarnwick-convert --to jpg|gif [--verbose] [--] FILE...\n"
    "\n"
    "Converts each FILE (.bmp, .jpg or .gif) into the subfolder \"converted\" beside it,\n"
    "under its own name plus the new extension: a.gif becomes converted/a.gif.jpg.\n"
    "A JPEG with --to jpg or a GIF with --to gif is left as it is. The first file\n"
    "that fails ends the batch; its message goes to stderr and the exit status is 1.\n"
    "\n"
    "Options:\n"
    "  --to jpg|gif   the target format\n"
    "  --verbose      also print every reader warning, with the file name\n"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "  --             end of options: every later argument is a file\n";

int UsageError(const std::string& text) {
  std::fprintf(stderr, "tarnwick-convert: %s\n%s", text.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int target = -1;
  bool verbose = false;
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      files.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("tarnwick-convert 1.2");
      return 0;
    } else if (arg == "--verbose" || arg == "-v") {
      verbose = true;
    } else if (arg == "--to" || arg.rfind("--to=", 0) == 0) {
      std::string value;
      if (arg == "--to") {
        if (i + 1 >= argc) return UsageError("--to needs jpg or gif");
        value = argv[++i];
      } else {
        value = arg.substr(5);
      }
      if (value == "jpg" || value == "jpeg") {
        target = 0;
      } else if (value == "gif") {
        target = 1;
      } else {
        return UsageError("unknown target '" + value + "' (use jpg or gif)");
      }
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
  }
  if (target < 0) return UsageError("choose a target with --to jpg or --to gif");
  if (files.empty()) return UsageError("no files given");

  tw::InitCodecs(32);
  tw::cli::CliHost host(target, verbose, stderr);
  std::vector<tw::BatchItem> items;
  for (const std::string& file : files) {
    const std::filesystem::path path = std::filesystem::absolute(file);
    items.push_back({path.parent_path(), path.filename().string()});
  }
  try {
    host.ProgressStart(static_cast<int>(items.size()));
    tw::RunBatch(host, items);
    host.ProgressHide();
  } catch (const tw::EAbort&) {
    host.ProgressHide();
    return 1;
  } catch (const std::exception& e) {
    host.ProgressHide();
    std::fprintf(stderr, "tarnwick-convert: %s\n", tw::MessageForDisplay(e.what()).c_str());
    return 1;
  }
  return 0;
}
