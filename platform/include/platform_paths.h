// Where the game's files are on the host: the game's Windows paths translated
// at the moment of opening, what a path names, the home and program folders,
// the one-copy-per-folder lock and where the registry store lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Windows path as the game builds it -> a path the host can open.
// Backslashes become slashes, a drive letter is dropped, and every component
// that does not exist with the given case is looked up case-insensitively.
// Missing components are kept as written (so a new file can be created).
std::string HostPath(const char* windowsPath);

// True when the host path names an existing regular file or folder.
bool HostExists(const std::string& hostPath);
// True when the host path names a regular file (links followed).
bool IsRegularFile(const std::string& hostPath);

// Which file a host path names (links followed), without opening it: two names
// of one file give the same pair. False when nothing is there.
bool FileIdentity(const std::string& hostPath, uint64_t& device, uint64_t& inode);

// The absolute path a host path names once every link is followed; empty when
// some part of it is missing or cannot be looked at.
std::string ResolvedPath(const std::string& hostPath);

// The user's home folder: HOME, else the password database; empty when
// neither knows it (never the current folder).
std::string HomeFolder();

// When the current folder is not a game folder (one that holds `marker`, a
// file the game ships, given relative to the folder), moves into the first
// folder that is: argv[0]'s folder as given (links unresolved: a folder of
// links to a game is a game folder), then the real program's folder (a link
// to the program from elsewhere). False when none is, the current folder
// kept; `lookedIn` (when given) then lists the folders looked in, each once,
// as absolute paths without "." parts. Uses no static object, so it may run
// before any is built.
bool EnterProgramFolder(const char* argv0, const char* marker, std::vector<std::string>* lookedIn = nullptr);

// One copy of the game per folder: takes a lock on the current folder itself
// (no file is made) and holds it for the rest of the process's life; the
// kernel lets it go when the process ends, a crash included, and a program the
// process starts does not inherit it. Busy: another process holds it.
// Unavailable: the folder cannot be locked here; `error` then holds errno.
// Uses no static object, so it may run before any is built; once held, a
// later call keeps that lock and answers Held.
enum class FolderLock { Held, Busy, Unavailable };
FolderLock LockCurrentFolder(int* error = nullptr);

// Where the registry store lives. Default: $XDG_CONFIG_HOME/kolvar/registry.ini
// (or ~/.config/...); KOLVAR_REGISTRY overrides it, and so does this call.
void SetRegistryFile(const std::string& hostPath);
std::string RegistryFile();

}  // namespace platform
