#include "conversion/AtomicSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "raster/Errors.h"
#include "raster/Graphic.h"
#include "raster/Stream.h"

namespace tw {

namespace {
// Outputs get the permissions an ordinary file creation would give them.
mode_t CreationMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// Removes the temporary file unless it was handed over.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return path_; }
  void Release() { path_.clear(); }

 private:
  std::string path_;
};
}  // namespace

void SaveAtomically(TGraphic& graphic, const std::filesystem::path& target) {
  const std::string targetText = target.string();
  // A hidden name in the same folder, so the rename never crosses file systems.
  std::string pattern =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw EFCreateError::ForFile(targetText);
  ::fchmod(fd, CreationMode());
  ::close(fd);
  TempFile temp(name.data());

  std::unique_ptr<TFileStream> stream;
  try {
    stream = std::make_unique<TFileStream>(temp.Path(), TFileStream::Mode::Create);
  } catch (const EFCreateError&) {
    throw EFCreateError::ForFile(targetText);
  }
  graphic.SaveToStream(*stream);
  stream->Close();
  stream.reset();
  if (std::rename(temp.Path().c_str(), targetText.c_str()) != 0)
    throw EFCreateError::ForFile(targetText);
  temp.Release();
}

}  // namespace tw
