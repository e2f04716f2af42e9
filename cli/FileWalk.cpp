/*
 * Turns the command-line arguments into an ordered list of WalkedFile entries. A file argument
 * becomes one entry, and a folder argument is listed by WalkFolder, which sorts the folder's
 * pictures and subfolders and goes down into subfolders when asked. An entry that cannot be
 * examined is kept, with a prepared exception in item.failure, so the batch reports it in its
 * place. With an output folder, Mirror carries that folder through the walk: it sets each item's
 * output place and keeps the walk out of the folder. RefuseSharedOutputs then goes over the
 * finished list and turns later claims on one output path into failures.
 */
#include "cli/FileWalk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>

#include "cli/TerminalText.h"
#include "conversion/PictureFiles.h"
#include "conversion/Workers.h"
#include "raster/Errors.h"

namespace tw::cli {

namespace fs = std::filesystem;

namespace {

std::string Join(const std::string& display, const std::string& name) {
  // No slash is doubled or lost: Join("photos/", "a.bmp") and Join("photos", "a.bmp") both give
  // "photos/a.bmp". An empty display gives just the name.
  if (display.empty() || display.back() == '/') return display + name;
  return display + '/' + name;
}

// An entry whose turn fails with failure, in its place in the order.
WalkedFile FailedEntry(const fs::path& path, const std::string& display, EStreamError failure,
                       int error) {
  // failure is a by-value copy. The system's text for error becomes its cause, so the reported
  // message ends with that reason.
  failure.SetCause(SystemErrorText(error));
  WalkedFile entry;
  entry.item.folder = path.parent_path();
  entry.item.name = path.filename().string();
  entry.item.failure = std::make_exception_ptr(failure);
  entry.display = display;
  return entry;
}

WalkedFile FailedFolder(const fs::path& folder, const std::string& display, int error) {
  return FailedEntry(folder, display, EFOpenError(CannotReadFolder), error);
}

WalkedFile FailedFile(const fs::path& file, const std::string& display, int error) {
  return FailedEntry(file, display, EFOpenError::ForFile(file.string()), error);
}

int ErrorNumber(const std::error_code& error) {
  // A code from any other category has a number that SystemErrorText cannot read, so it is
  // reported as EIO.
  return error.category() == std::generic_category() || error.category() == std::system_category()
             ? error.value()
             : EIO;
}

// Where the outputs go with an output folder: the mirror of each walked folder.
struct Mirror {
  fs::path dir;  // empty: "converted" beside each picture
  struct stat dirInfo {};
  bool dirExists = false;

  OutputPlace PlaceFor(const fs::path& below) const {
    if (dir.empty()) return {};
    // below is the walked folder's path relative to the folder argument. A picture in argument/x/y
    // therefore gets an output under dir/x/y.
    return {dir, below, true};
  }
  bool IsDir(const struct stat& info) const {
    // The match is by device and inode, so the output folder is recognised under any path that
    // reaches it. If the folder did not exist when the walk began, nothing matches.
    return dirExists && info.st_dev == dirInfo.st_dev && info.st_ino == dirInfo.st_ino;
  }
};

struct Listed {
  std::string name;
  uint64_t bytes = 0;
  int error = 0;             // the entry could not be examined
  bool foreignLink = false;  // another user's link: left alone
};

void WalkFolder(const fs::path& folder, const std::string& display, bool recursive,
                const Mirror& mirror, const fs::path& below, std::vector<WalkedFile>& out) {
  std::vector<Listed> files;
  std::vector<Listed> folders;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  // increment(error) stops the loop with error set, instead of throwing, when the listing fails
  // part-way.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    const bool picture = PictureKindOf(name).has_value();
    // Only pictures, and folders when walking down, are looked at more closely.
    if (!picture && !recursive) continue;
    // lstat looks at the entry itself, so a link is seen as a link and not as what it points to.
    struct stat own {};
    if (::lstat(it->path().c_str(), &own) != 0) {
      (picture ? files : folders).push_back({name, 0, errno});
      continue;
    }
    if (S_ISDIR(own.st_mode)) {
      // The "converted" folders and the output folder itself are not entered, so outputs are not
      // walked again as inputs.
      if (recursive && name != OutputFolderName && !mirror.IsDir(own)) folders.push_back({name});
      continue;
    }
    if (!picture) continue;
    // A link owned by a user other than the effective one is listed without being followed and is
    // later marked leaveAlone.
    if (S_ISLNK(own.st_mode) && own.st_uid != ::geteuid()) {
      files.push_back({name, 0, 0, true});
      continue;
    }
    struct stat target {};
    // Only links are followed here, with stat. A dangling link fails with stat's errno.
    if (S_ISLNK(own.st_mode) && ::stat(it->path().c_str(), &target) != 0) {
      files.push_back({name, 0, errno});
      continue;
    }
    if (!S_ISLNK(own.st_mode)) target = own;
    // Links to folders are not followed; a FIFO or device is no picture file.
    if (!S_ISREG(target.st_mode)) continue;
    // For a link, the size is that of the file it points to.
    files.push_back({name, static_cast<uint64_t>(target.st_size)});
  }
  // A listing error throws away everything found so far in this folder, and the folder becomes one
  // failing entry.
  if (error) {
    out.push_back(FailedFolder(folder, display, ErrorNumber(error)));
    return;
  }
  const auto before = [](const Listed& a, const Listed& b) {
    return PictureNameBefore(a.name, b.name);
  };
  // Files and folders are sorted apart with PictureNameBefore. Each folder's files therefore come
  // first, then its subfolders in that same order.
  std::sort(files.begin(), files.end(), before);
  std::sort(folders.begin(), folders.end(), before);
  for (const Listed& file : files) {
    const std::string shown = Join(display, file.name);
    if (file.error != 0) {
      out.push_back(FailedFile(folder / file.name, shown, file.error));
    } else {
      WalkedFile entry;
      entry.item.folder = folder;
      entry.item.name = file.name;
      entry.item.output = mirror.PlaceFor(below);
      entry.display = shown;
      entry.bytes = file.bytes;
      if (file.foreignLink) {
        entry.item.leaveAlone = true;
        entry.leftAloneReason = ForeignLink;
      }
      out.push_back(std::move(entry));
    }
  }
  for (const Listed& sub : folders) {
    if (sub.error != 0)
      out.push_back(FailedFolder(folder / sub.name, Join(display, sub.name), sub.error));
    else
      WalkFolder(folder / sub.name, Join(display, sub.name), recursive, mirror, below / sub.name,
                 out);
  }
}

}  // namespace

std::vector<WalkedFile> WalkArguments(const std::vector<std::string>& arguments, bool recursive,
                                      const std::string& outputDir) {
  Mirror mirror;
  if (!outputDir.empty()) {
    mirror.dir = fs::absolute(outputDir).lexically_normal();
    // After normalising, a trailing slash leaves an empty filename. Dropping it makes stat and the
    // inode match see the folder itself.
    if (!mirror.dir.has_filename() && mirror.dir.has_parent_path())
      mirror.dir = mirror.dir.parent_path();  // "out/" names out
    // The output folder may not exist yet. dirExists then stays false and IsDir matches nothing.
    mirror.dirExists = ::stat(mirror.dir.c_str(), &mirror.dirInfo) == 0;
  }
  std::vector<WalkedFile> out;
  for (const std::string& argument : arguments) {
    const fs::path path = fs::absolute(argument);
    struct stat info {};
    // stat follows links, so a link given as an argument counts as what it points to. A failing
    // argument becomes a FailedFile entry with the argument as its display.
    if (::stat(path.c_str(), &info) != 0) {
      // Nothing there (or nothing that can be reached): an error, never an empty
      // folder that converts nothing.
      out.push_back(FailedFile(path, argument, errno));
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      // A folder argument is its own mirror root, with an empty below, so its pictures go straight
      // into the output folder.
      WalkFolder(path.lexically_normal(), argument, recursive, mirror, {}, out);
      continue;
    }
    WalkedFile entry;
    entry.item.folder = path.parent_path();
    entry.item.name = path.filename().string();
    entry.item.output = mirror.PlaceFor({});
    entry.display = argument;
    entry.bytes = static_cast<uint64_t>(info.st_size);
    out.push_back(std::move(entry));
  }
  return out;
}

namespace {

// Whether two items name one picture (the same file named twice, or by two paths):
// its output is then its own, not another picture's.
bool SameFile(const BatchItem& a, const BatchItem& b) {
  struct stat first {
  }, second{};
  // Two items are one picture only when both can be stat'ed and their device and inode match. A
  // failing stat counts as two different files.
  return ::stat((a.folder / a.name).c_str(), &first) == 0 &&
         ::stat((b.folder / b.name).c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

void RefuseSharedOutputs(std::vector<WalkedFile>& files, TargetFormat target) {
  std::map<fs::path, size_t> first;
  for (size_t i = 0; i < files.size(); ++i) {
    BatchItem& item = files[i].item;
    // Items that already fail or are left alone make no output, so they claim no path.
    if (item.failure || item.leaveAlone) continue;
    const ConvertAction action = ActionFor(UpperExtension(item.name), target);
    if (action == ConvertAction::Nothing || action == ConvertAction::Wait) continue;
    const fs::path output = OutputFor(item, target).Path();
    // emplace keeps the first index for a path. fresh is false when an earlier item already holds
    // that path.
    const auto [at, fresh] = first.emplace(output, i);
    // The same picture reached twice still converts. Two different pictures sharing one output are
    // refused: folder arguments a and b, each holding x.bmp, under one -o folder both give
    // out/x.bmp.gif, so b's picture fails.
    if (fresh || SameFile(files[at->second].item, item)) continue;
    EFCreateError failure = EFCreateError::ForFile(output.string());
    // The cause names the first claimant by its display name.
    failure.SetCause(SharedOutput + QuoteName(files[at->second].display));
    item.failure = std::make_exception_ptr(failure);
  }
}

}  // namespace tw::cli
