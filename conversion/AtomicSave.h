// Writing an output picture so that neither a failure nor a signal ever leaves a
// partial or temporary file behind.
#pragma once

#include <filesystem>

namespace tw {

class TGraphic;

// Encodes graphic into a file with no name in target's folder and puts it in
// target's place once complete, replacing an existing target only then. Where the
// file system cannot make nameless files, a short hidden temporary name serves
// instead. On failure nothing new is left and an old target is untouched; the
// exception propagates. A target that cannot be made raises EFCreateError naming
// target, with the system's reason as its cause ("File name too long" for a name
// beyond the file system's limit). Safe to call on several threads at once.
void SaveAtomically(TGraphic& graphic, const std::filesystem::path& target);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary file of every save in
// progress and end the process with status 128 + the signal. The signals are
// blocked and taken by a thread of its own, so the removal runs as ordinary code
// and never races a save that is linking its file into place. Call once, before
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
