#include "cli/FileWalk.h"

#include <algorithm>
#include <system_error>

#include "raster/Errors.h"

namespace tw::cli {

namespace fs = std::filesystem;

namespace {

bool IsPicture(const std::string& name) {
  const std::string ext = UpperExtension(name);
  return ext == ".JPG" || ext == ".BMP" || ext == ".GIF";
}

// Case-insensitive first, then byte order, so the order is total and repeatable.
bool NameBefore(const std::string& a, const std::string& b) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  const bool less = std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) < lower(y); });
  const bool greater = std::lexicographical_compare(
      b.begin(), b.end(), a.begin(), a.end(), [&](char x, char y) { return lower(x) < lower(y); });
  return less || (!greater && a < b);
}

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
  std::vector<std::pair<std::string, uint64_t>> files;
  std::vector<std::string> folders;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code ignored;
    const fs::file_status own = it->symlink_status(ignored);
    if (fs::is_directory(own)) {
      if (recursive && name != OutputFolderName) folders.push_back(name);
      continue;
    }
    // Links to files count as the files; links to folders are not followed.
    if (!IsPicture(name) || !fs::is_regular_file(it->status(ignored))) continue;
    const uintmax_t size = it->file_size(ignored);
    files.emplace_back(name, ignored ? 0 : size);
  }
  if (error) {
    out.push_back(FailedFolder(folder, display, error));
    return;
  }
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return NameBefore(a.first, b.first); });
  std::sort(folders.begin(), folders.end(), NameBefore);
  for (const auto& [name, bytes] : files)
    out.push_back({{folder, name}, Join(display, name), bytes});
  for (const std::string& name : folders)
    WalkFolder(folder / name, Join(display, name), recursive, out);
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
