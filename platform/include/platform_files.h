// The game's own file reads and writes: the one opener that lets only a regular
// file through and says why it refused, bounded whole-file reads, safe writes
// (a temporary that replaces the target) with their failures kept for the
// player, and the sweep of what interrupted safe writes left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Opens a file of the game for reading. Only a regular file opens: a FIFO, a
// device, a socket or a folder is refused, and looking never blocks. With
// `gameFolder` the file must also lie inside that folder once links are
// followed: the installation's links in it may lead elsewhere (it may keep its
// data apart), and so may a theme folder that is a link directly in its
// "themes" (the player put it there), but a link inside a theme's folder may
// not lead out. What opens is what was looked at: a folder on the way swapped
// for a link meanwhile is refused. Without `gameFolder` the thread's fence
// (platform_fence.h) stands in for it. Returns the descriptor, or -1 with
// errno set and `reason` (when given) saying why in a few words ("is a FIFO,
// not a file", "lies outside the game folder", strerror's text).
int OpenGameFile(const std::string& hostPath, std::string* reason = nullptr,
                 const std::string& gameFolder = std::string());
// The same check without keeping the file open: empty when it would open, else the reason.
std::string GameFileRefusal(const std::string& hostPath, const std::string& gameFolder = std::string());
// A name for an open descriptor that reaches that open file and no other,
// whatever happens to the path it was opened by ("/proc/self/fd/N"): for
// readers that take a path. HostPath and OpenGameFile take it as it is.
std::string OpenFilePath(int fd);
// Which file an open descriptor reads: the pair FileIdentity gives for a path.
bool FileIdentity(int fd, uint64_t& device, uint64_t& inode);
// The size of an open file in bytes (0 when it cannot be told).
uint64_t FileSize(int fd);
// OpenGameFile for a file held open until CloseGameFile: its OpenFilePath name
// is not fenced again, since the file was checked when it opened.
int OpenVettedGameFile(const std::string& hostPath, std::string* reason);
// Closes a descriptor OpenGameFile gave.
void CloseGameFile(int fd);

// Makes sure a file is there to append to: creates it when missing and empties
// it when `empty`, without blocking on a FIFO. False with errno set.
bool PrepareAppendFile(const std::string& hostPath, bool empty);

// Reads are bounded: no game data file is larger.
constexpr uint64_t kMaxReadFileSize = 64ull * 1024 * 1024;

// Reads or writes a whole file; only a regular file of at most kMaxReadFileSize
// bytes is read (anything else fails with errno set and a line on stderr). The write goes to a temporary file that then
// replaces the target, so a failure never leaves a half-written file behind.
// `reason` (when given) says why a read failed in a few words.
bool ReadWholeFile(const std::string& hostPath, std::string& out, std::string* reason = nullptr);
// Reads a file whole through OpenGameFile (inside `gameFolder` when one is
// given), refusing one longer than `maxBytes`. False with `reason` in a few words.
bool ReadGameFile(const std::string& hostPath, const std::string& gameFolder, size_t maxBytes, std::string& out,
                  std::string& reason);
// True for a regular file within the read bound (for readers that open files themselves).
bool IsGameDataFile(const std::string& hostPath);
// A file that is not the player's data (recordFailure false) fails without a record.
bool WriteFileSafely(const std::string& hostPath, const std::string& contents, bool recordFailure = true);

// Failed saves. WriteFileSafely and the profile writer record each failure
// (the file and the errno reason) so the program can tell the player; the
// list keeps the latest kMaxWriteFailures and is emptied by TakeWriteFailures.
struct WriteFailure {
    std::string hostPath;
    int error;
    std::string reason;  // strerror's text unless the recorder knew better ("is a FIFO, not a file")
};
constexpr size_t kMaxWriteFailures = 16;
void RecordWriteFailure(const std::string& hostPath, int error, const std::string& reason = std::string());
std::vector<WriteFailure> TakeWriteFailures();

// Deletes the temporaries ("<file>.tmp*") that interrupted safe writes of this
// file left in its folder; the number of files deleted.
int RemoveSafeWriteLeftovers(const std::string& hostPath);
// Deletes every temporary an interrupted safe write left in a folder, whatever
// file it was for (a name ending in ".tmp" and the six letters or digits the
// safe write adds); the host paths of the files deleted.
std::vector<std::string> RemoveSafeWriteLeftoversIn(const std::string& hostFolder);

// A file without any write permission bit counts as read-only, as the Windows
// attribute would, also for root. When true, errno says why (EACCES, EROFS).
bool IsReadOnlyFile(const std::string& hostPath);

}  // namespace platform
