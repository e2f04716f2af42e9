#include "conversion/AtomicSave.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "raster/Errors.h"
#include "raster/FileDescriptor.h"
#include "raster/Graphic.h"
#include "raster/Stream.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> namelessWanted{true};

EFCreateError CreateError(const fs::path& target, int error) {
  EFCreateError e = EFCreateError::ForFile(target.string());
  e.SetCause(SystemErrorText(error));
  return e;
}

EWriteError WriteError(int error) {
  EWriteError e;
  e.SetCause(SystemErrorText(error));
  return e;
}

// Every temporary name on disk that belongs to a save in progress. Names are
// created, linked and renamed only under the lock, so the signal thread, which
// takes the lock and never gives it back, sees every name that exists and no save
// can make a new one after it.
class TemporaryNames {
 public:
  std::mutex& Lock() { return lock_; }
  void Add(const std::string& path) { names_.push_back(path); }
  void Remove(const std::string& path) {
    auto it = std::find(names_.begin(), names_.end(), path);
    if (it != names_.end()) names_.erase(it);
  }
  void UnlinkAll() const {
    for (const std::string& name : names_) ::unlink(name.c_str());
  }

 private:
  std::mutex lock_;
  std::vector<std::string> names_;
};

TemporaryNames& Temporaries() {
  static TemporaryNames names;
  return names;
}

// A hidden name of length characters in folder, random enough to make a clash
// rare (a clash is retried). Never longer than the output's name near the file
// system's limit, so every name that fits as an output fits as a temporary.
std::string HiddenName(const fs::path& folder, size_t length) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name(length, '.');
  unsigned char random[16] = {};
  if (::getrandom(random, sizeof random, 0) < 0) {
    // Without the kernel's randomness, time and thread still make names distinct
    // enough; a clash only costs a retry.
    const auto seed =
        std::hash<std::thread::id>{}(std::this_thread::get_id()) ^ static_cast<size_t>(::clock());
    std::memcpy(random, &seed, std::min(sizeof seed, sizeof random));
  }
  for (size_t i = 1; i < length; ++i) name[i] = kChars[random[i % sizeof random] % 36];
  return (folder / name).string();
}

bool ProcFdAvailable() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

// Removes a named temporary file unless it was put in place.
class NamedTemporary {
 public:
  NamedTemporary() = default;
  ~NamedTemporary() {
    if (path_.empty()) return;
    std::lock_guard lock(Temporaries().Lock());
    ::unlink(path_.c_str());
    Temporaries().Remove(path_);
  }
  NamedTemporary(const NamedTemporary&) = delete;
  NamedTemporary& operator=(const NamedTemporary&) = delete;
  // Called under the registry lock, once the name exists on disk.
  void Adopt(std::string path) {
    path_ = std::move(path);
    Temporaries().Add(path_);
  }
  const std::string& Path() const { return path_; }
  // Called under the registry lock once the name has been renamed away.
  void Forget() {
    Temporaries().Remove(path_);
    path_.clear();
  }

 private:
  std::string path_;
};

// A write-only stream over a file descriptor, buffered.
class DescriptorStream final : public TStream {
 public:
  explicit DescriptorStream(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* data, int64_t count) override {
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (buffer_.size() + static_cast<size_t>(count) > kBufferSize) Flush();
    if (static_cast<size_t>(count) >= kBufferSize) {
      WriteAll(bytes, static_cast<size_t>(count));
    } else {
      buffer_.insert(buffer_.end(), bytes, bytes + count);
    }
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    Flush();
    const int whence = origin == TSeekOrigin::Beginning ? SEEK_SET
                       : origin == TSeekOrigin::Current ? SEEK_CUR
                                                        : SEEK_END;
    const off_t at = ::lseek(fd_, offset, whence);
    if (at < 0) throw WriteError(errno);
    return at;
  }
  void Flush() {
    WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

 private:
  static constexpr size_t kBufferSize = size_t{1} << 16;

  void WriteAll(const uint8_t* data, size_t count) {
    while (count > 0) {
      const ssize_t n = ::write(fd_, data, count);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw WriteError(errno);
      }
      data += n;
      count -= static_cast<size_t>(n);
    }
  }

  int fd_;
  std::vector<uint8_t> buffer_;
};

constexpr int kCreateFlags = O_WRONLY | O_CLOEXEC;
// What an ordinary file creation gives; the umask applies.
constexpr mode_t kCreateMode = 0666;

// Opens a nameless file in folder, or returns -1 when the file system cannot make
// one (then a named temporary serves).
int OpenNameless(const fs::path& folder, const fs::path& target) {
  if (!namelessWanted.load() || !ProcFdAvailable()) return -1;
  const int fd = ::open(folder.c_str(), O_TMPFILE | kCreateFlags, kCreateMode);
  if (fd >= 0) return fd;
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return -1;
  throw CreateError(target, errno);
}

// Creates a hidden temporary name in folder and opens it.
int OpenNamed(const fs::path& folder, const fs::path& target, size_t length,
              NamedTemporary& temporary) {
  std::lock_guard lock(Temporaries().Lock());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = HiddenName(folder, length);
    const int fd = ::open(path.c_str(), kCreateFlags | O_CREAT | O_EXCL, kCreateMode);
    if (fd >= 0) {
      temporary.Adopt(std::move(path));
      return fd;
    }
    if (errno != EEXIST) throw CreateError(target, errno);
  }
  throw CreateError(target, EEXIST);
}

// Gives the nameless file a hidden name beside target. Called under the lock.
void LinkNameless(int fd, const fs::path& folder, const fs::path& target, size_t length,
                  NamedTemporary& temporary) {
  const std::string source = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = HiddenName(folder, length);
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary.Adopt(std::move(path));
      return;
    }
    if (errno != EEXIST) throw CreateError(target, errno);
  }
  throw CreateError(target, EEXIST);
}

}  // namespace

void SaveAtomically(TGraphic& graphic, const fs::path& target) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string name = target.filename().string();
  // Checked before any work, so a name that cannot exist fails at once and by name.
  const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (nameMax > 0 && name.size() > static_cast<size_t>(nameMax))
    throw CreateError(target, ENAMETOOLONG);
  const size_t hiddenLength = std::clamp<size_t>(name.size(), 6, 12);

  NamedTemporary temporary;
  int fd = OpenNameless(folder, target);
  const bool nameless = fd >= 0;
  if (!nameless) fd = OpenNamed(folder, target, hiddenLength, temporary);
  TFileDescriptor file(fd);

  DescriptorStream stream(file.Get());
  graphic.SaveToStream(stream);
  stream.Flush();

  std::lock_guard lock(Temporaries().Lock());
  // A nameless file is linked to a hidden name first: linking cannot replace an
  // existing target, renaming can, in one step.
  if (nameless) LinkNameless(file.Get(), folder, target, hiddenLength, temporary);
  if (::close(file.Release()) != 0) throw WriteError(errno);
  if (::rename(temporary.Path().c_str(), target.c_str()) != 0) throw CreateError(target, errno);
  temporary.Forget();
}

void RemoveTemporariesOnSignals(void (*beforeExit)(int signal)) {
  static std::once_flag once;
  std::call_once(once, [beforeExit] {
    sigset_t signals;
    ::sigemptyset(&signals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      // A signal the program was started with ignored (nohup, a background job)
      // stays ignored.
      struct sigaction current {};
      if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
      ::sigaddset(&signals, sig);
    }
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A forked child (a program this one starts) gets the signals back: it has no
    // signal thread, and the blocked mask would survive its exec.
    static sigset_t blocked;
    blocked = signals;
    ::pthread_atfork(nullptr, nullptr, [] { ::pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr); });
    std::thread([signals, beforeExit] {
      int sig = 0;
      while (::sigwait(&signals, &sig) != 0) {
      }
      if (beforeExit) beforeExit(sig);
      ExitRemovingTemporaries(128 + sig);
    }).detach();
  });
}

void ExitRemovingTemporaries(int status) noexcept {
  // Taken for good: no save links or creates a name after this.
  Temporaries().Lock().lock();
  Temporaries().UnlinkAll();
  ::_exit(status);
}

void UseNamelessTemporaries(bool use) {
  namelessWanted.store(use);
}

}  // namespace tw
