#include "conversion/AtomicSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "conversion/Convert.h"
#include "raster/Errors.h"
#include "raster/FileDescriptor.h"
#include "raster/Graphic.h"
#include "raster/Stream.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> namelessWanted{true};
std::atomic<bool> syncWanted{true};
// A temporary of ours untouched this long, and not open, was left by a killed save.
constexpr time_t kStaleSeconds = 10 * 60;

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

// Every temporary name on disk that belongs to a save in progress, with the folder
// it is in. A name is created and registered in one step under the lock, so the
// signal thread, which takes the lock and never gives it back, sees every name
// that exists and no save can make a new one after it. Renaming a name away needs
// no lock: the signal thread then fails to remove a name that is gone, or removes
// it first and the rename fails in a process that is ending anyway.
struct TemporaryName {
  int folder = -1;
  std::string name;
};

class TemporaryNames {
 public:
  std::mutex& Lock() { return lock_; }
  void Add(const TemporaryName* entry) { entries_.push_back(entry); }
  void Remove(const TemporaryName* entry) {
    auto it = std::find(entries_.begin(), entries_.end(), entry);
    if (it != entries_.end()) entries_.erase(it);
  }
  void UnlinkAll() const {
    for (const TemporaryName* entry : entries_) ::unlinkat(entry->folder, entry->name.c_str(), 0);
  }

 private:
  std::mutex lock_;
  std::vector<const TemporaryName*> entries_;
};

TemporaryNames& Temporaries() {
  static TemporaryNames names;
  return names;
}

// Temporaries start with this, so a later batch can tell its own leftovers (from a
// process killed where nameless files do not exist) from anything else.
constexpr std::string_view kTemporaryPrefix = ".tarnwick-";
constexpr size_t kRandomChars = 8;

// A hidden name in kTemporaryPrefix, random enough to make a clash rare (a clash
// is retried).
std::string HiddenName() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[kRandomChars] = {};
  if (::getrandom(random, sizeof random, 0) < 0) {
    // Without the kernel's randomness, time and thread still make names distinct
    // enough; a clash only costs a retry.
    const auto seed =
        std::hash<std::thread::id>{}(std::this_thread::get_id()) ^ static_cast<size_t>(::clock());
    std::memcpy(random, &seed, std::min(sizeof seed, sizeof random));
  }
  std::string name(kTemporaryPrefix);
  for (unsigned char r : random) name += kChars[r % 36];
  return name;
}

bool ProcFdAvailable() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

// Removes a named temporary file unless it was put in place.
class NamedTemporary {
 public:
  explicit NamedTemporary(int folder) { entry_.folder = folder; }
  ~NamedTemporary() {
    if (entry_.name.empty()) return;
    ::unlinkat(entry_.folder, entry_.name.c_str(), 0);
    std::lock_guard lock(Temporaries().Lock());
    Temporaries().Remove(&entry_);
  }
  NamedTemporary(const NamedTemporary&) = delete;
  NamedTemporary& operator=(const NamedTemporary&) = delete;
  // Called under the registry lock, once the name exists on disk.
  void Adopt(std::string name) {
    entry_.name = std::move(name);
    Temporaries().Add(&entry_);
  }
  const std::string& Name() const { return entry_.name; }
  // Called once the name has been renamed away.
  void Forget() {
    {
      std::lock_guard lock(Temporaries().Lock());
      Temporaries().Remove(&entry_);
    }
    entry_.name.clear();
  }

 private:
  TemporaryName entry_;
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
int OpenNameless(int folder, const fs::path& target) {
  if (!namelessWanted.load() || !ProcFdAvailable()) return -1;
  const int fd = ::openat(folder, ".", O_TMPFILE | kCreateFlags, kCreateMode);
  if (fd >= 0) return fd;
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return -1;
  throw CreateError(target, errno);
}

// Creates a hidden temporary name in folder and opens it. The file is locked for
// as long as it is open, which tells a later batch that it is still in use.
int OpenNamed(int folder, const fs::path& target, NamedTemporary& temporary) {
  std::lock_guard lock(Temporaries().Lock());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenName();
    const int fd = ::openat(folder, name.c_str(), kCreateFlags | O_CREAT | O_EXCL, kCreateMode);
    if (fd >= 0) {
      temporary.Adopt(std::move(name));
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      ::fcntl(fd, F_OFD_SETLK, &whole);
      return fd;
    }
    if (errno != EEXIST) throw CreateError(target, errno);
  }
  throw CreateError(target, EEXIST);
}

// Gives the nameless file a hidden name beside target.
void LinkNameless(int fd, int folder, const fs::path& target, NamedTemporary& temporary) {
  const std::string source = "/proc/self/fd/" + std::to_string(fd);
  std::lock_guard lock(Temporaries().Lock());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenName();
    if (::linkat(AT_FDCWD, source.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary.Adopt(std::move(name));
      return;
    }
    if (errno != EEXIST) throw CreateError(target, errno);
  }
  throw CreateError(target, EEXIST);
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// What a save does with a missing folder on the way to its output.
enum class Missing { Fail, MakeConverted, Make };

// Opens the folder name inside parent (shown is its path, for messages). It is
// followed when it is a symbolic link only if the link belongs to the user saving
// (as the kernel rules for links in sticky folders): anyone who may write beside
// it could otherwise point it anywhere the user may write. A missing folder is
// made where missing says so, so that one that cannot be made fails with its own
// reason. Returns -1 with errno ENOENT for a missing folder not to be made.
int OpenFolderStep(int parent, const std::string& name, const fs::path& shown,
                   const fs::path& target, Missing missing) {
  int fd = ::openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW);
  const bool make =
      missing == Missing::Make || (missing == Missing::MakeConverted && name == OutputFolderName);
  if (fd < 0 && errno == ENOENT && make) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
      throw CreateError(target, errno);
    fd = ::openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW);
  }
  if (fd >= 0 || (errno == ENOENT && missing == Missing::Fail)) return fd;
  if (errno != ELOOP && errno != ENOTDIR) throw CreateError(target, errno);
  // A link: its owner is read from the link itself, and what it points to from the
  // same link, so another link cannot take its place between the two.
  TFileDescriptor link(::openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (link.Get() < 0 || ::fstat(link.Get(), &info) != 0) throw CreateError(target, errno);
  if (!S_ISLNK(info.st_mode)) throw CreateError(target, ENOTDIR);
  if (info.st_uid != ::geteuid()) {
    EFCreateError e = EFCreateError::ForFile(target.string());
    e.SetCause(shown.string() + " is a symbolic link owned by another user");
    throw e;
  }
  std::string destination(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(link.Get(), "", destination.data(), destination.size());
  if (n < 0) throw CreateError(target, errno);
  destination.resize(static_cast<size_t>(n));
  fd = ::openat(parent, destination.c_str(), kFolderFlags);
  if (fd < 0 && !(errno == ENOENT && missing == Missing::Fail)) throw CreateError(target, errno);
  return fd;
}

// Opens place's folder for the saves into it, folder by folder from its root.
// Every later step works relative to the descriptor, so no folder can be swapped
// in between. -1 when a folder is missing and missing is Fail.
TFileDescriptor OpenPlace(const OutputPlace& place, const fs::path& target, Missing missing) {
  TFileDescriptor folder(::open(place.root.c_str(), kFolderFlags));
  if (folder.Get() < 0 && errno == ENOENT && place.userFolder && missing == Missing::Make) {
    std::error_code ignored;
    fs::create_directories(place.root, ignored);
    folder = TFileDescriptor(::open(place.root.c_str(), kFolderFlags));
  }
  if (folder.Get() < 0 && errno == ENOENT && missing == Missing::Fail) return folder;
  if (folder.Get() < 0) throw CreateError(target, errno);
  fs::path shown = place.root;
  for (const fs::path& part : place.below) {
    if (part.empty() || part == ".") continue;
    shown /= part;
    folder = TFileDescriptor(OpenFolderStep(folder.Get(), part.string(), shown, target, missing));
    if (folder.Get() < 0) break;
  }
  return folder;
}

// The place of a target named by its path: its folder's parent followed as named,
// its folder by the rules above.
OutputPlace PlaceOf(const fs::path& folder) {
  if (!folder.has_parent_path()) return {".", folder};
  return {folder.parent_path(), folder.filename()};
}

// The new file takes the owner, group and permissions of the output it replaces,
// as far as the user may give them; a group it cannot keep gets no more rights
// than everyone else has.
void KeepOwnerAndMode(int fd, int folder, const std::string& name) {
  struct stat old {};
  if (::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode))
    return;
  struct stat fresh {};
  if (::fstat(fd, &fresh) != 0) return;
  mode_t mode = old.st_mode & 0777;
  if (fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      const mode_t group = (mode >> 3) & mode & 07;
      mode = (mode & ~mode_t{070}) | (group << 3);
    }
  }
  ::fchmod(fd, mode);
}

// Folders that received outputs since the last SyncSavedFolders.
class SavedFolders {
 public:
  void Add(const fs::path& folder) {
    std::lock_guard lock(lock_);
    folders_.insert(folder);
  }
  std::set<fs::path> Take() {
    std::lock_guard lock(lock_);
    return std::exchange(folders_, {});
  }

 private:
  std::mutex lock_;
  std::set<fs::path> folders_;
};

SavedFolders& Saved() {
  static SavedFolders folders;
  return folders;
}

}  // namespace

// A save whose file is written but not yet in place.
struct TSaveGroup::Pending {
  fs::path target;
  fs::path folderPath;
  std::string name;
  TFileDescriptor folder{-1};
  TFileDescriptor file{-1};
  bool nameless = false;
  bool replace = true;
  std::unique_ptr<NamedTemporary> temporary;
};

namespace {

thread_local TSaveGroup* activeGroup = nullptr;

Missing MissingFor(const OutputPlace& place) {
  return place.userFolder ? Missing::Make : Missing::MakeConverted;
}

std::unique_ptr<TSaveGroup::Pending> Write(TGraphic& graphic, const OutputPlace& place,
                                           const std::string& name, bool replace) {
  auto save = std::make_unique<TSaveGroup::Pending>();
  save->folderPath = place.Folder();
  save->target = save->folderPath / name;
  save->name = name;
  save->replace = replace;
  const fs::path& target = save->target;
  save->folder = OpenPlace(place, target, MissingFor(place));
  const int folder = save->folder.Get();
  // Checked before any work, so a name that cannot exist fails at once and by name.
  const long nameMax = ::fpathconf(folder, _PC_NAME_MAX);
  if (nameMax > 0 && save->name.size() > static_cast<size_t>(nameMax))
    throw CreateError(target, ENAMETOOLONG);

  save->temporary = std::make_unique<NamedTemporary>(folder);
  int fd = OpenNameless(folder, target);
  save->nameless = fd >= 0;
  if (!save->nameless) fd = OpenNamed(folder, target, *save->temporary);
  save->file = TFileDescriptor(fd);

  DescriptorStream stream(fd);
  graphic.SaveToStream(stream);
  stream.Flush();
  KeepOwnerAndMode(fd, folder, save->name);
  return save;
}

[[noreturn]] void PlaceFailed(const fs::path& target, int error) {
  if (error == EEXIST) throw EOutputExists(target);
  throw CreateError(target, error);
}

// Puts a written file in target's place only if nothing is there: linking never
// replaces a name, nor does a rename that is told not to.
void PlaceNew(TSaveGroup::Pending& save) {
  const int folder = save.folder.Get();
  const char* name = save.name.c_str();
  if (save.nameless) {
    const std::string source = "/proc/self/fd/" + std::to_string(save.file.Get());
    if (::linkat(AT_FDCWD, source.c_str(), folder, name, AT_SYMLINK_FOLLOW) != 0)
      PlaceFailed(save.target, errno);
    if (::close(save.file.Release()) != 0) {
      const int error = errno;
      ::unlinkat(folder, name, 0);
      throw WriteError(error);
    }
    return;
  }
  if (::close(save.file.Release()) != 0) throw WriteError(errno);
  const char* temporary = save.temporary->Name().c_str();
  if (::renameat2(folder, temporary, folder, name, RENAME_NOREPLACE) != 0) {
    // File systems that cannot rename without replacing can still link.
    if (errno != EINVAL && errno != ENOSYS) PlaceFailed(save.target, errno);
    if (::linkat(folder, temporary, folder, name, 0) != 0) PlaceFailed(save.target, errno);
    ::unlinkat(folder, temporary, 0);
  }
  save.temporary->Forget();
}

// Puts a written (and, where wanted, synced) file in target's place.
void Place(TSaveGroup::Pending& save) {
  const int folder = save.folder.Get();
  if (!save.replace) {
    PlaceNew(save);
  } else {
    // A nameless file is linked to a hidden name first: linking cannot replace an
    // existing target, renaming can, in one step.
    if (save.nameless) LinkNameless(save.file.Get(), folder, save.target, *save.temporary);
    if (::close(save.file.Release()) != 0) throw WriteError(errno);
    if (::renameat(folder, save.temporary->Name().c_str(), folder, save.name.c_str()) != 0)
      throw CreateError(save.target, errno);
    save.temporary->Forget();
  }
  if (syncWanted.load()) Saved().Add(save.folderPath);
}

// The data reaches the disk before the name does: after a power failure the name
// then stands for either the old output or the whole new one.
void SyncData(const TSaveGroup::Pending& save) {
  if (::fdatasync(save.file.Get()) != 0) throw WriteError(errno);
}

}  // namespace

EOutputExists::EOutputExists(const fs::path& target)
    : EFCreateError(EFCreateError::ForFile(target.string())) {
  SetCause(SystemErrorText(EEXIST));
}

void SaveAtomically(TGraphic& graphic, const fs::path& target) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  SaveAtomically(graphic, PlaceOf(folder), target.filename().string());
}

void SaveAtomically(TGraphic& graphic, const OutputPlace& place, const std::string& name,
                    bool replace) {
  std::unique_ptr<TSaveGroup::Pending> save = Write(graphic, place, name, replace);
  if (activeGroup != nullptr && syncWanted.load()) {
    activeGroup->Take(std::move(save));
    return;
  }
  if (syncWanted.load()) SyncData(*save);
  Place(*save);
}

TSaveGroup::TSaveGroup(size_t maxFiles) : maxFiles_(std::max<size_t>(maxFiles, 1)) {}

TSaveGroup::~TSaveGroup() {
  if (activeGroup == this) activeGroup = nullptr;
}

TSaveGroup::Scope::Scope(TSaveGroup& group) : previous_(activeGroup) {
  activeGroup = &group;
}

TSaveGroup::Scope::~Scope() {
  activeGroup = previous_;
}

void TSaveGroup::Take(std::unique_ptr<Pending> save) {
  std::lock_guard lock(lock_);
  pending_.push_back(std::move(save));
  ++taken_;
  if (oldest_ == Clock::time_point{}) oldest_ = Clock::now();
}

size_t TSaveGroup::Size() const {
  std::lock_guard lock(lock_);
  return pending_.size();
}

size_t TSaveGroup::Taken() const {
  std::lock_guard lock(lock_);
  return taken_;
}

bool TSaveGroup::Due() const {
  std::lock_guard lock(lock_);
  return pending_.size() >= maxFiles_ || (!pending_.empty() && Clock::now() - oldest_ >= kMaxWait);
}

std::vector<std::exception_ptr> TSaveGroup::Commit() {
  std::vector<std::unique_ptr<Pending>> saves;
  {
    std::lock_guard lock(lock_);
    saves.swap(pending_);
    oldest_ = {};
  }
  std::vector<std::exception_ptr> failures(saves.size());
  // Every file's data first, then the names. Each fdatasync waits for the disk on
  // its own (a cache flush apiece), so a group syncs its file systems once each;
  // only when that fails does each file get its own sync, to find whose data did
  // not make it.
  std::vector<dev_t> devices;
  bool synced = saves.size() > 1;
  for (const auto& save : saves) {
    struct stat info {};
    if (!synced || ::fstat(save->file.Get(), &info) != 0) {
      synced = false;
      break;
    }
    if (std::find(devices.begin(), devices.end(), info.st_dev) != devices.end()) continue;
    devices.push_back(info.st_dev);
    if (::syncfs(save->file.Get()) != 0) synced = false;
  }
  for (size_t i = 0; i < saves.size() && !synced; ++i) {
    try {
      SyncData(*saves[i]);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  }
  for (size_t i = 0; i < saves.size(); ++i) {
    if (failures[i]) continue;
    try {
      Place(*saves[i]);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  }
  return failures;
}

void SyncOutputs(bool sync) {
  syncWanted.store(sync);
}

void SyncSavedFolders() {
  int failure = 0;
  for (const fs::path& folder : Saved().Take()) {
    TFileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder gone meanwhile has nothing left to keep; some file systems cannot
    // sync folders at all.
    if (fd.Get() < 0) continue;
    if (::fsync(fd.Get()) != 0 && errno != EINVAL && errno != EROFS && failure == 0)
      failure = errno;
  }
  if (failure != 0) throw WriteError(failure);
}

namespace {

void RemoveStaleTemporariesIn(int folder) {
  DIR* listing = ::fdopendir(::dup(folder));
  if (listing == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() == kTemporaryPrefix.size() + kRandomChars && name.starts_with(kTemporaryPrefix))
      names.emplace_back(name);
  }
  ::closedir(listing);
  const time_t now = ::time(nullptr);
  for (const std::string& name : names) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || now - info.st_mtime < kStaleSeconds)
      continue;
    // A save still writing holds a lock on its file; one that was killed holds none.
    TFileDescriptor fd(
        ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) continue;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd.Get(), F_OFD_SETLK, &whole) == 0) ::unlinkat(folder, name.c_str(), 0);
  }
}

}  // namespace

void RemoveStaleTemporaries(const fs::path& folder) {
  TFileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) RemoveStaleTemporariesIn(dir.Get());
}

void PrepareOutputFolder(const OutputPlace& place) {
  try {
    const TFileDescriptor folder = OpenPlace(place, place.Folder(), MissingFor(place));
    RemoveStaleTemporariesIn(folder.Get());
  } catch (const Exception&) {
    // The save into it reports why.
  }
}

std::optional<struct stat> ExistingOutput(const OutputPlace& place, const std::string& name) {
  const fs::path folderPath = place.Folder();
  const TFileDescriptor folder = OpenPlace(place, folderPath / name, Missing::Fail);
  struct stat info {};
  if (folder.Get() < 0 || ::fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return info;
}

namespace {

// Taken for good: no save links or creates a name after this.
void RemoveAllTemporaries() noexcept {
  Temporaries().Lock().lock();
  Temporaries().UnlinkAll();
}

[[noreturn]] void DieRemovingTemporaries(int signal) noexcept {
  RemoveAllTemporaries();
  // Ended by the signal itself, not an exit status: a shell loop around the
  // program sees the interrupt and stops too. Blocked on every thread, the signal
  // waits as pending until this thread unblocks it, and then ends the process.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  ::pthread_kill(::pthread_self(), signal);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal);  // only if the signal could not end the process
}

}  // namespace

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
    try {
      std::thread([signals, beforeExit] {
        int sig = 0;
        while (::sigwait(&signals, &sig) != 0) {
        }
        if (beforeExit) beforeExit(sig);
        DieRemovingTemporaries(sig);
      }).detach();
    } catch (const std::system_error&) {
      // No thread to be had (a process limit): the signals end the process as they
      // would by default rather than not at all.
      ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
  });
}

void ExitRemovingTemporaries(int status) noexcept {
  RemoveAllTemporaries();
  ::_exit(status);
}

void UseNamelessTemporaries(bool use) {
  namelessWanted.store(use);
}

}  // namespace tw
