// Writing an output picture so that neither a failure nor a signal ever leaves a
// partial or temporary file behind.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "raster/Errors.h"

namespace tw {

class TGraphic;

// Encodes graphic into a file with no name in target's folder and puts it in
// target's place once complete, replacing an existing target only then; the new
// file takes the old one's owner, group and permissions as far as the user may
// give them. Where the file system cannot make nameless files, a hidden temporary
// name starting ".tarnwick-" serves instead. Unless SyncOutputs(false), the data
// reaches the disk before the name. target's folder is followed when it is a
// symbolic link only if the link belongs to the user saving; a missing folder
// named "converted" is made. On failure nothing new is left and an old target is
// untouched; the exception propagates. A target that cannot be made raises
// EFCreateError naming target, with the system's reason as its cause ("File name
// too long" for a name beyond the file system's limit). Safe to call on several
// threads at once.
void SaveAtomically(TGraphic& graphic, const std::filesystem::path& target);

// The folder an output goes to: root, followed as named, then the folders below
// it, each followed when it is a symbolic link only if the link belongs to the
// user saving (the message names it, as for "converted").
struct OutputPlace {
  std::filesystem::path root;
  std::filesystem::path below;  // relative; empty: root itself
  // root is a folder the user named for the outputs: it (with its parents) and the
  // folders below are made when missing, mode 0777 less the umask. Otherwise root
  // is an input's folder, and only a missing "converted" below it is made.
  bool userFolder = false;
  std::filesystem::path Folder() const { return below.empty() ? root : root / below; }
};

// An output file: its folder and its name.
struct OutputFile {
  OutputPlace place;
  std::string name;
  std::filesystem::path Path() const { return place.Folder() / name; }
};

// A save that may not replace an existing output found one in its place, maybe
// one that appeared while the picture was encoded: nothing was written.
class EOutputExists : public EFCreateError {
 public:
  explicit EOutputExists(const std::filesystem::path& target);
};

// SaveAtomically into place, under name. Without replace, an existing name is
// never replaced, not even one made a moment before the file is put in place: the
// save then throws EOutputExists and leaves no temporary behind.
void SaveAtomically(TGraphic& graphic, const OutputPlace& place, const std::string& name,
                    bool replace = true);

// Makes the folders of place as the save would and removes the stale temporaries
// in the last one (RemoveStaleTemporaries). A folder that cannot be made is no
// error here: the save reports the real problem.
void PrepareOutputFolder(const OutputPlace& place);

// What is at name in place now (not following a link there), or nothing when it
// or one of the folders is missing. Makes nothing; a folder the save would refuse
// or could not open fails as the save would.
std::optional<struct stat> ExistingOutput(const OutputPlace& place, const std::string& name);

// Saves that wait for the disk together. While a Scope is open on a thread, a save
// made on that thread with syncing on writes its file and returns; Commit then
// syncs the group's files, which costs about one wait for the disk for all of
// them, and puts each in place. Until then the old targets stay as they are, and
// a signal removes the files as for any save in progress. Destroyed uncommitted,
// the saves are abandoned. Saves come from the thread that opened the Scope;
// Commit and the queries may come from any thread, so another thread can put a
// group in place while its own thread converts the next picture.
class TSaveGroup {
 public:
  struct Pending;
  using Clock = std::chrono::steady_clock;
  // Committing is due at maxFiles files (each holds a descriptor open), or this
  // long after the first.
  static constexpr size_t kMaxFiles = 32;
  static constexpr auto kMaxWait = std::chrono::milliseconds(500);

  explicit TSaveGroup(size_t maxFiles = kMaxFiles);
  ~TSaveGroup();
  TSaveGroup(const TSaveGroup&) = delete;
  TSaveGroup& operator=(const TSaveGroup&) = delete;

  class Scope {
   public:
    explicit Scope(TSaveGroup& group);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    TSaveGroup* previous_;
  };

  size_t Size() const;
  // Saves the group has taken since it was made, committed or not.
  size_t Taken() const;
  bool Due() const;
  // Puts every save the group holds in place: for each, in the order they were
  // made, nullptr or why it failed (its old target then stays untouched). Commits
  // of one group must not overlap: each takes the saves made before it began, so
  // their results come in the order of the saves.
  std::vector<std::exception_ptr> Commit();

 private:
  friend void SaveAtomically(TGraphic&, const OutputPlace&, const std::string&, bool);
  void Take(std::unique_ptr<Pending> save);

  const size_t maxFiles_;
  // Guards the fields below, and only them: no save is written or synced under it.
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<Pending>> pending_;
  size_t taken_ = 0;
  Clock::time_point oldest_{};
};

// Whether saves wait for their data to reach the disk (the default).
void SyncOutputs(bool sync);

// Makes the names of the outputs saved so far durable: syncs each folder they were
// saved into. EWriteError with the system's reason when a folder cannot be synced.
void SyncSavedFolders();

// Removes temporaries of ours in folder that a killed process left: untouched for
// ten minutes and not open in a save.
void RemoveStaleTemporaries(const std::filesystem::path& folder);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary file of every save in
// progress and then end the process by that same signal, with its default action,
// so a caller (a shell loop) sees it was interrupted. The signals are
// blocked and taken by a thread of its own, so the removal runs as ordinary code
// and never races a save that is linking its file into place (where no thread can
// be started, the signals keep their default action). Call once, before
// any other thread starts (threads inherit the blocked signals). beforeExit, if
// given, runs on that thread just before the exit; it must only write(2) or do
// other async-signal-safe work, since any other thread may hold any lock. A child
// made with fork gets the signals unblocked; one started by posix_spawn or vfork
// does not run fork handlers, so a program that starts others that way must ask
// for a clean signal mask (POSIX_SPAWN_SETSIGMASK).
void RemoveTemporariesOnSignals(void (*beforeExit)(int signal) = nullptr);

// Ends the process at once with status, after removing the temporary file of every
// save in progress; no save puts its file in place after this begins. For a program
// that cannot wait for its running conversions (a window that closes).
[[noreturn]] void ExitRemovingTemporaries(int status) noexcept;

// Whether saves use nameless files where the file system supports them (the
// default) or always a hidden temporary name. For tests of the fallback.
void UseNamelessTemporaries(bool use);

}  // namespace tw
