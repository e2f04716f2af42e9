#include "cli/FileWalk.h"

#include <system_error>

#include "conversion/PictureFiles.h"
#include "raster/Errors.h"

namespace tw::cli {

namespace fs = std::filesystem;

namespace {

std::string Join(const std::string& display, const std::string& name) {
  if (display.empty() || display.back() == '/') return display + name;
  return display + '/' + name;
}

WalkedFile FailedFolder(const fs::path& folder, const std::string& display,
                        const std::error_code& error) {
  EFOpenError failure(CannotReadFolder);
  failure.SetCause(error.message());
  WalkedFile entry;
  entry.item.folder = folder;
  entry.item.name = folder.filename().string();
  entry.item.failure = std::make_exception_ptr(failure);
  entry.display = display;
  return entry;
}

void WalkFolder(const fs::path& folder, const std::string& display, bool recursive,
                std::vector<WalkedFile>& out) {
  const FolderListing listing = ListFolder(folder);
  if (listing.error) {
    out.push_back(FailedFolder(folder, display, listing.error));
    return;
  }
  for (const std::string& name : listing.pictures) {
    std::error_code ignored;
    const uintmax_t size = fs::file_size(folder / name, ignored);
    out.push_back({{folder, name}, Join(display, name), ignored ? 0 : size});
  }
  if (!recursive) return;
  for (const std::string& name : listing.folders)
    if (name != OutputFolderName) WalkFolder(folder / name, Join(display, name), recursive, out);
}

}  // namespace

std::vector<WalkedFile> WalkArguments(const std::vector<std::string>& arguments, bool recursive) {
  std::vector<WalkedFile> out;
  for (const std::string& argument : arguments) {
    const fs::path path = fs::absolute(argument);
    std::error_code ignored;
    if (fs::is_directory(path, ignored)) {
      WalkFolder(path.lexically_normal(), argument, recursive, out);
      continue;
    }
    WalkedFile entry;
    entry.item.folder = path.parent_path();
    entry.item.name = path.filename().string();
    entry.display = argument;
    const uintmax_t size = fs::file_size(path, ignored);
    entry.bytes = ignored ? 0 : size;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace tw::cli
