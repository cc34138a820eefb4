// Files, folders and path translation. The game builds Windows paths; they are
// translated only at the moment a file is opened.
#include "HandleTable.h"
#include "ProcessInternal.h"
#include "platform.h"
#include "platform_fence.h"
#include "win32.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace platform {

namespace {

// Maps the errno values the calls below produce to the nearest Win32 codes; any value not listed,
// EISDIR or EINVAL for instance, falls back to ERROR_INVALID_PARAMETER.
DWORD ErrnoToWin32(int e) {
    switch (e) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_FILE_EXISTS;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_INVALID_PARAMETER;
    }
}

// Finds an entry of dir whose name equals name ignoring case.
bool FindCaseInsensitive(const std::string& dir, const std::string& name, std::string& found) {
    // An empty dir means the current folder, which is what HostPath passes for the first component
    // of a relative path.
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool ok = false;
    // The first match in readdir's order wins, so when both "Data" and "DATA" exist, which one is
    // found depends on the file system.
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            ok = true;
            break;
        }
    }
    closedir(d);
    return ok;
}

}  // namespace

// Gives the canonical absolute path with every link followed, or an empty string when any
// component is missing or realpath fails for another reason.
std::string ResolvedPath(const std::string& hostPath) {
    char resolved[PATH_MAX];
    return realpath(hostPath.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Turns a Windows-style path into one the host can open: backslashes become slashes, a leading
// drive letter is dropped, and when the path does not exist as written, each component is matched
// case-insensitively in its folder. For example "C:\Data\MAPS\a.txt" becomes "/Data/MAPS/a.txt",
// and if only "/data/maps/A.TXT" exists, that spelling is returned. From the first component that
// matches nothing, the rest are kept as written, so a path to a file yet to be created keeps its
// new name.
std::string HostPath(const char* windowsPath) {
    if (!windowsPath) return std::string();
    std::string p(windowsPath);
    for (char& c : p)
        if (c == '\\') c = '/';
    // "C:/x" -> "/x"; a drive letter has no meaning here.
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
        p.erase(0, 2);
    if (p.empty()) return p;

    struct stat st;
    // A path that exists as written, even as a dangling link, is returned unchanged without
    // listing any folder.
    if (lstat(p.c_str(), &st) == 0) return p;

    // Walk the components, fixing the case of each one that does not exist as written.
    std::string out;
    size_t i = 0;
    // An absolute path starts from the root; a relative one starts empty, so FindCaseInsensitive
    // lists the current folder for its first component.
    if (p[0] == '/') {
        out = "/";
        i = 1;
    }
    bool exists = true;
    // Each pass takes the text from i up to the next slash; repeated slashes give empty
    // components, which are skipped, so "a//b" becomes "a/b".
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string comp = p.substr(i, j - i);
        i = j + 1;
        if (comp.empty()) continue;
        // A slash is added unless out is empty or already ends in one, as it does right after the
        // root.
        std::string candidate = out + (out.empty() || out.back() == '/' ? "" : "/") + comp;
        // Once exists is false, no folder below can be listed, so later components are not looked
        // up; "." and ".." are always kept as written.
        if (exists && comp != "." && comp != ".." && lstat(candidate.c_str(), &st) != 0) {
            std::string found;
            if (FindCaseInsensitive(out, comp, found))
                candidate = out + (out.empty() || out.back() == '/' ? "" : "/") + found;
            else
                exists = false;
        }
        out = candidate;
        if (j == p.size()) break;
    }
    // A trailing slash in the input, which marks a folder, is kept on the output.
    if (!p.empty() && p.back() == '/' && (out.empty() || out.back() != '/')) out += '/';
    return out;
}

// Both this and IsRegularFile use stat, which follows links, so a dangling link counts as absent
// even though HostPath keeps it; an empty path is never passed to stat.
bool HostExists(const std::string& hostPath) {
    struct stat st;
    return !hostPath.empty() && stat(hostPath.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& hostPath) {
    struct stat st;
    return !hostPath.empty() && stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Device and inode together name a file whatever path reached it, so two paths, or a path and an
// open descriptor, can be compared for being the same file; the outputs are left untouched on
// failure.
bool FileIdentity(const std::string& hostPath, uint64_t& device, uint64_t& inode) {
    struct stat st;
    if (hostPath.empty() || stat(hostPath.c_str(), &st) != 0) return false;
    device = static_cast<uint64_t>(st.st_dev);
    inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool FileIdentity(int fd, uint64_t& device, uint64_t& inode) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    device = static_cast<uint64_t>(st.st_dev);
    inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

// Returns 0 both for an empty file and when the descriptor cannot be examined, so callers cannot
// tell the two apart.
uint64_t FileSize(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

// The /proc/self/fd name of an open descriptor lets a call that takes a path reach exactly that
// open file; readlink of it gives the path the file was opened at.
std::string OpenFilePath(int fd) { return fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd); }

namespace {
// Files a GameFile holds open, already checked against their fence: a loader
// that takes a path is handed the open file's /proc name, which the fence
// would otherwise judge again by where its link points.
std::mutex g_vettedLock;
// Descriptor numbers opened by OpenVettedGameFile and not yet closed through CloseGameFile;
// guarded by g_vettedLock.
std::set<int> g_vetted;

bool IsVetted(const std::string& hostPath) {
    // OpenFilePath(0) is "/proc/self/fd/0"; dropping its last character leaves the prefix
    // "/proc/self/fd/".
    static const std::string prefix = OpenFilePath(0).substr(0, OpenFilePath(0).size() - 1);
    if (hostPath.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string number = hostPath.substr(prefix.size());
    // Only a plain decimal number of at most nine digits is accepted, so stoi can neither throw
    // nor overflow; "/proc/self/fd/7/x" or "/proc/self/fd/+7" is not vetted.
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return false;
    std::lock_guard<std::mutex> lock(g_vettedLock);
    return g_vetted.count(std::stoi(number)) != 0;
}
}  // namespace

// Opens as OpenGameFile does and records the descriptor, so its /proc name can later be opened
// without the fence judging it again. The descriptor must be closed with CloseGameFile so the
// number is forgotten before the system can reuse it.
int OpenVettedGameFile(const std::string& hostPath, std::string* reason) {
    const int fd = OpenGameFile(hostPath, reason);
    if (fd >= 0) {
        std::lock_guard<std::mutex> lock(g_vettedLock);
        g_vetted.insert(fd);
    }
    return fd;
}

// The number leaves the set before close: once it is closed, the system may hand the same number
// to an unvetted open on another thread.
void CloseGameFile(int fd) {
    if (fd < 0) return;
    {
        std::lock_guard<std::mutex> lock(g_vettedLock);
        g_vetted.erase(fd);
    }
    close(fd);
}

// True when the file exists but cannot be written, with errno set to the reason; false, with errno
// restored, when it is writable or cannot be examined, so a missing file is left to the open or
// create that follows.
bool IsReadOnlyFile(const std::string& hostPath) {
    struct stat st;
    const int saved = errno;
    if (stat(hostPath.c_str(), &st) != 0) {
        errno = saved;
        return false;
    }
    // Having no write bit for anyone counts as read-only even for the superuser, whom access would
    // let through.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;
        return true;
    }
    // errno says why: a read-only file system is not a missing permission.
    if (access(hostPath.c_str(), W_OK) != 0) return true;
    errno = saved;
    return false;
}

namespace {

// What a stat says that is not a regular file, with the errno that goes with it.
const char* NotAFile(mode_t mode, int& error) {
    // Folders give EISDIR and every other kind gives EINVAL; the message is then chosen by type.
    error = S_ISDIR(mode) ? EISDIR : EINVAL;
    if (S_ISDIR(mode)) return "is a folder, not a file";
    if (S_ISFIFO(mode)) return "is a FIFO, not a file";
    if (S_ISSOCK(mode)) return "is a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
    return "is not a regular file";
}

// True when resolved is folder itself or lies below it; comparing against folder plus a slash
// keeps "/games2" from counting as inside "/games", and a folder of "/" holds everything. Both
// paths must already be canonical.
bool Inside(const std::string& resolved, const std::string& folder) {
    return resolved == folder || folder == "/" || resolved.compare(0, folder.size() + 1, folder + "/") == 0;
}

// True when one of the links directly in folder leads to a folder that holds resolved.
bool UnderOwnLink(const std::string& folder, const std::string& resolved) {
    // Only entries directly in folder are checked, not links deeper down; a folder that cannot be
    // opened, such as a missing "themes", holds no links.
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    bool inside = false;
    while (dirent* e = readdir(d)) {
        const std::string entry = folder + "/" + e->d_name;
        struct stat st;
        char target[PATH_MAX];
        // realpath of the link gives the canonical place it leads to, so Inside compares two
        // canonical paths.
        if (lstat(entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(entry.c_str(), target) &&
            Inside(resolved, target)) {
            inside = true;
            break;
        }
    }
    closedir(d);
    return inside;
}

// The game folder reaches where it lies and where the installation's links in
// it lead (an installation may keep its data apart). A theme folder that is a
// link directly in "themes" is the installation's too: the player linked it,
// as a theme author working from a folder of their own does. A link inside a
// theme is the theme's own and counts only where it stays inside. So a file
// outside the folder is inside when one of those links, or such a link on its
// way there, leads to a folder that holds it.
bool InsideGameFolder(const std::string& hostPath, const std::string& resolved, const std::string& gameFolder) {
    char folder[PATH_MAX];
    // The game folder is resolved on each call, so a game folder that does not exist admits
    // nothing; resolved must be hostPath's realpath.
    if (!realpath(gameFolder.c_str(), folder)) return false;
    if (Inside(resolved, folder)) return true;
    const std::string themes = std::string(folder) + "/themes";
    // The folder's own entries: a relative name may have been reached through
    // them from a current folder inside, which knows only its real path.
    if (UnderOwnLink(folder, resolved) || UnderOwnLink(themes, resolved)) return true;
    // A relative path is made absolute from the current folder, so the walk below sees every link
    // the name passes through as written.
    std::string path = hostPath;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return false;
        path = std::string(cwd) + "/" + path;
    }
    // Each pass takes one more component, ending with the whole path: for "/g/themes/t/f" the
    // prefixes are "/g", "/g/themes", "/g/themes/t" and "/g/themes/t/f".
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);  // the whole path last
        const size_t slash = prefix.find_last_of('/');
        const std::string name = prefix.substr(slash + 1);
        struct stat st;
        char parent[PATH_MAX], target[PATH_MAX];
        // A prefix counts only when it is itself a link; its parent is resolved separately from
        // the link, so "at" names where the link lies and target names where it leads.
        if (name != "." && name != ".." && !name.empty() && lstat(prefix.c_str(), &st) == 0 &&
            S_ISLNK(st.st_mode) && realpath(slash == 0 ? "/" : prefix.substr(0, slash).c_str(), parent) &&
            realpath(prefix.c_str(), target)) {
            // Where the link itself lies: the installation's unless inside a theme's folder.
            const std::string at = std::string(parent) + "/" + name;
            // A link counts as a theme's when it lies below "themes" but not directly in it; a
            // link directly in "themes" is the theme folder itself and stays the installation's.
            const bool inTheme = at.size() > themes.size() && Inside(at, themes) && parent != themes;
            // The link must lie inside the game folder, must not belong to a theme, and must lead
            // to a folder that holds the file.
            if (Inside(at, folder) && !inTheme && Inside(resolved, target)) return true;
        }
        if (end == std::string::npos) break;
    }
    return false;
}

// Every refusal sets errno, and the reason when one is asked for, and returns -1 as a failed open
// does, so callers test a single value.
int Refuse(std::string* reason, const std::string& why, int error) {
    if (reason) *reason = why;
    errno = error;
    return -1;
}

// The fence's state: the game folder, set once at start, and per thread the
// innermost fence and whether its reads are a theme's.
std::string g_gameFolder;
// Thread-local, so a fence entered on one thread never changes what another thread may read;
// OpenGameFile reads through the pointer, so the string must stay alive while it is entered.
thread_local const std::string* g_fence = nullptr;
thread_local bool g_forTheme = false;

}  // namespace

// The reason OpenGameFile gives for a theme's read made while the thread has no fence.
const char* const kNoFenceRefusal = "is read for a theme where no fence stands";

// Stored as its realpath so it compares with resolved paths; a folder that cannot be resolved
// leaves it empty.
void SetGameFolder(const std::string& hostFolder) { g_gameFolder = ResolvedPath(hostFolder); }
std::string GameFolder() { return g_gameFolder; }

const std::string* CurrentFence() { return g_fence; }

// Fences nest: the caller keeps the returned outer fence and hands it back to LeaveFence,
// restoring fences in reverse order of entry; a null folder lifts the fence for the calls in
// between.
const std::string* EnterFence(const std::string* folder) {
    const std::string* outer = g_fence;
    g_fence = folder;
    return outer;
}

void LeaveFence(const std::string* outer) { g_fence = outer; }

// Saves the thread's flag and sets it for the object's lifetime, so nested scopes restore the
// right value as they end in reverse order.
ThemeReads::ThemeReads() : m_outer(g_forTheme) { g_forTheme = true; }
ThemeReads::~ThemeReads() { g_forTheme = m_outer; }
bool ReadingForTheme() { return g_forTheme; }

// Opens a regular file read-only after checking it against a fence: folderGiven when it is not
// empty, else the thread's current fence, else none. A vetted /proc name skips the fence, because
// its file was checked when it was first opened.
int OpenGameFile(const std::string& hostPath, std::string* reason, const std::string& folderGiven) {
    if (hostPath.empty()) return Refuse(reason, std::strerror(ENOENT), ENOENT);
    // Without a folder of its own, a read stands in the thread's fence; a
    // theme's read where none stands is refused rather than let through.
    if (folderGiven.empty() && !g_fence && g_forTheme) return Refuse(reason, kNoFenceRefusal, EACCES);
    // The fence is chosen in order: none for a vetted name, the thread's fence when no folder is
    // given and one stands, otherwise folderGiven, which may be empty and then fences nothing.
    const std::string& gameFolder = IsVetted(hostPath) ? std::string() : folderGiven.empty() && g_fence ? *g_fence : folderGiven;
    std::string path = hostPath;
    if (!gameFolder.empty()) {
        // Links are followed before anything is opened: opening a device outside may already do something.
        char resolved[PATH_MAX];
        // realpath also fails for a missing file, so that case is refused here with ENOENT as its
        // reason.
        if (!realpath(hostPath.c_str(), resolved)) {
            const int error = errno;
            return Refuse(reason, std::strerror(error), error);
        }
        if (!InsideGameFolder(hostPath, resolved, gameFolder))
            return Refuse(reason, "lies outside the game folder", EACCES);
        // The canonical path is opened instead of the given name, so the links just checked are
        // not followed a second time.
        path = resolved;
    }
    struct stat st;
    int error = 0;
    // The file is examined before it is opened, so a FIFO or device is refused without an open
    // that could block on it or act on the device.
    if (stat(path.c_str(), &st) != 0) {
        error = errno;
        return Refuse(reason, std::strerror(error), error);
    }
    if (!S_ISREG(st.st_mode)) {
        const char* why = NotAFile(st.st_mode, error);
        return Refuse(reason, why, error);
    }
    // Non-blocking, so a file swapped for a FIFO since the look cannot hang the game either.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return Refuse(reason, std::strerror(error), error);
    }
    // The descriptor is checked again, because what the path names may have changed between the
    // stat and the open.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const char* why = NotAFile(st.st_mode, error);
        close(fd);
        return Refuse(reason, why, error);
    }
    if (!gameFolder.empty()) {
        // The file that opened must be the one that was looked at: a folder on
        // the way swapped for a link since then leads somewhere unchecked.
        char opened[PATH_MAX];
        // readlink of the /proc name gives the path the descriptor really refers to; it must equal
        // the canonical path in full, so a descriptor reached through a swapped folder is refused,
        // as is one whose link cannot be read.
        const ssize_t n = readlink(OpenFilePath(fd).c_str(), opened, sizeof opened - 1);
        if (n <= 0 || path.compare(0, std::string::npos, opened, static_cast<size_t>(n)) != 0) {
            close(fd);
            return Refuse(reason, "lies outside the game folder", EACCES);
        }
    }
    // Reads block as usual from here on.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Gives the reason a file would be refused under gameFolder, or an empty string when it opens; an
// empty gameFolder falls back on the thread's fence. The file is closed at once, so nothing stays
// open.
std::string GameFileRefusal(const std::string& hostPath, const std::string& gameFolder) {
    std::string reason;
    const int fd = OpenGameFile(hostPath, &reason, gameFolder);
    if (fd < 0) return reason;
    close(fd);
    return std::string();
}

// Creates the file with mode 0644 when it is missing and truncates it when empty is true,
// otherwise leaving its contents as they are; the non-blocking open keeps a FIFO in its place from
// hanging the call.
bool PrepareAppendFile(const std::string& hostPath, bool empty) {
    const int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | (empty ? O_TRUNC : O_APPEND) | O_NONBLOCK | O_NOCTTY |
                                              O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Reads a fenced file whole into out, up to maxBytes: on success out holds the file, and on any
// failure out is emptied and reason says why.
bool ReadGameFile(const std::string& hostPath, const std::string& gameFolder, size_t maxBytes, std::string& out,
                  std::string& reason) {
    out.clear();
    const int fd = OpenGameFile(hostPath, &reason, gameFolder);
    if (fd < 0) return false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            break;
        }
        if (n == 0) {
            close(fd);
            return true;
        }
        // The bound is checked before appending, so a file of exactly maxBytes is accepted and one
        // byte more is refused. The message uses MiB when maxBytes is a whole number of them:
        // 8388608 gives "larger than 8 MiB" and 1000 gives "larger than 1000 bytes".
        if (out.size() + static_cast<size_t>(n) > maxBytes) {
            reason = maxBytes % (1u << 20) == 0 ? "larger than " + std::to_string(maxBytes >> 20) + " MiB"
                                                : "larger than " + std::to_string(maxBytes) + " bytes";
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    out.clear();
    return false;
}

// Opens through the thread's fence, as OpenGameFile does without a folder, and reads at most
// kMaxReadFileSize bytes; out is empty unless it returns true, and errno and the reason are set on
// failure.
bool ReadWholeFile(const std::string& hostPath, std::string& out, std::string* reason) {
    out.clear();
    std::string why;
    // failed copies why into the caller's reason only at the end, so each failing path must set
    // why first.
    auto failed = [&](int error) {
        if (reason) *reason = why;
        errno = error;
        return false;
    };
    int fd = OpenGameFile(hostPath, &why);
    if (fd < 0) {
        const int error = errno;
        // A missing file is an ordinary answer; anything else is worth a word.
        if (error != ENOENT) std::fprintf(stderr, "refusing to read \"%s\": %s\n", hostPath.c_str(), why.c_str());
        return failed(error);
    }
    const std::string tooLarge = "larger than " + std::to_string(kMaxReadFileSize) + " bytes";
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        why = std::strerror(err);
        return failed(err);
    }
    // The size is checked before any read so an oversized file is refused without using memory;
    // reserve then allocates once in the usual case.
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxReadFileSize) {
        close(fd);
        why = tooLarge;
        std::fprintf(stderr, "refusing to read \"%s\": %s\n", hostPath.c_str(), why.c_str());
        return failed(EFBIG);
    }
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            out.clear();
            why = std::strerror(err);
            return failed(err);
        }
        if (n == 0) break;
        // The file may grow while it is read: the bound holds for what is read too.
        if (out.size() + static_cast<size_t>(n) > kMaxReadFileSize) {
            close(fd);
            out.clear();
            why = tooLarge;
            std::fprintf(stderr, "refusing to read \"%s\": %s\n", hostPath.c_str(), why.c_str());
            return failed(EFBIG);
        }
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// Follows links; a stat failure returns false silently, while a folder, device or oversized file
// is reported on stderr.
bool IsGameDataFile(const std::string& hostPath) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxReadFileSize) {
        std::fprintf(stderr, "refusing to read \"%s\": not a regular file of at most %llu bytes\n",
                     hostPath.c_str(), static_cast<unsigned long long>(kMaxReadFileSize));
        return false;
    }
    return true;
}

namespace {

// The safe write itself; errno tells why it failed.
bool WriteFileSafelyUnrecorded(const std::string& hostPath, const std::string& contents) {
    // No name: the temporary would land in the current folder.
    if (hostPath.empty()) {
        errno = ENOENT;
        return false;
    }
    // A file that exists but cannot be written is refused before any temporary is made, so nothing
    // is left behind to sweep.
    if (IsReadOnlyFile(hostPath)) return false;  // errno says why
    // The start sweeps names of this shape (RemoveSafeWriteLeftoversIn).
    std::string tmp = hostPath + ".tmpXXXXXX";
    // mkstemp writes into its argument, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    // mkstemp replaces the six Xs with a unique suffix and creates the file exclusively, so two
    // writers of the same target never share a temporary.
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    struct stat st;
    // The temporary takes the target's permission bits when the target exists, so the rename keeps
    // them, and 0644 for a new file instead of mkstemp's 0600.
    fchmod(fd, stat(hostPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t w = write(fd, contents.data() + done, contents.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            close(fd);
            unlink(name.data());
            errno = error;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    // The descriptor is closed even when the sync fails.
    const bool synced = fsync(fd) == 0;
    // errno is captured before close, which may change it; when the sync succeeded, the close's
    // own errno is taken instead.
    int error = errno;
    const bool closed = close(fd) == 0;
    if (!synced || !closed) {
        if (synced) error = errno;
        unlink(name.data());
        errno = error;
        return false;
    }
    // rename replaces the target in one step, so a reader sees either the old contents or the new
    // ones, never a partial file; on failure the temporary is removed and errno is kept.
    if (rename(name.data(), hostPath.c_str()) != 0) {
        const int error = errno;
        unlink(name.data());
        errno = error;
        return false;
    }
    return true;
}

}  // namespace

// errno is saved around RecordWriteFailure so the caller still sees why the write failed.
bool WriteFileSafely(const std::string& hostPath, const std::string& contents, bool recordFailure) {
    if (WriteFileSafelyUnrecorded(hostPath, contents)) return true;
    const int error = errno;
    if (recordFailure) RecordWriteFailure(hostPath, error);
    errno = error;
    return false;
}

}  // namespace platform

using platform::HostPath;

// Follows the Win32 size convention: with room, it copies and returns the length without the
// terminator, otherwise it returns the size needed with it. For a current folder "/g", a length of
// 2 returns 3 and copies nothing, and a length of 3 returns 2. The host path is given with forward
// slashes.
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    DWORD len = static_cast<DWORD>(strlen(cwd));
    if (!buffer || bufferLength <= len) return len + 1;  // size needed, terminator included
    memcpy(buffer, cwd, len + 1);
    return len;
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    if (!path) return FALSE;
    // HostPath fixes the case of each component before chdir, so a folder named in other case is
    // still entered.
    std::string host = HostPath(path);
    if (chdir(host.c_str()) != 0) {
        SetLastError(platform::ErrnoToWin32(errno));
        return FALSE;
    }
    return TRUE;
}

// A name starting with a slash, a backslash or a drive letter counts as absolute and is returned
// as given; otherwise it is joined to the host's current folder with a backslash, so "a.txt" in
// "/g" gives "/g\a.txt". Sizes follow the same convention as GetCurrentDirectoryA.
DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name(fileName);
    bool absolute = name[0] == '/' || name[0] == '\\' ||
                    (name.size() >= 2 && name[1] == ':');
    std::string full;
    if (absolute) {
        full = name;
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return 0;
        full = std::string(cwd) + "\\" + name;
    }
    DWORD len = static_cast<DWORD>(full.size());
    if (!buffer || bufferLength <= len) return len + 1;
    memcpy(buffer, full.c_str(), len + 1);
    // filePart points just past the last slash or backslash, or is null when the name ends with
    // one.
    if (filePart) {
        char* last = buffer;
        for (char* c = buffer; *c; ++c)
            if (*c == '\\' || *c == '/') last = c + 1;
        *filePart = *last ? last : nullptr;
    }
    return len;
}

// The source is read through ReadWholeFile, so the thread's fence and the size bound apply and the
// whole file is held in memory; the target is written in place with fopen, not through
// WriteFileSafely.
BOOL CopyFileA(LPCSTR existingFile, LPCSTR newFile, BOOL failIfExists) {
    if (!existingFile || !newFile) return FALSE;
    std::string src = HostPath(existingFile), dst = HostPath(newFile);
    std::string data;
    if (!platform::ReadWholeFile(src, data)) {
        SetLastError(platform::ErrnoToWin32(errno));
        return FALSE;
    }
    if (failIfExists && platform::HostExists(dst)) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    FILE* f = fopen(dst.c_str(), "wb");
    if (!f) {
        SetLastError(platform::ErrnoToWin32(errno));
        return FALSE;
    }
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = (fclose(f) == 0) && ok;
    return ok ? TRUE : FALSE;
}

BOOL DeleteFileA(LPCSTR fileName) {
    if (!fileName) return FALSE;
    if (unlink(HostPath(fileName).c_str()) != 0) {
        SetLastError(platform::ErrnoToWin32(errno));
        return FALSE;
    }
    return TRUE;
}

// An existing target is refused up front, since rename would replace it.
BOOL MoveFileA(LPCSTR existingFile, LPCSTR newFile) {
    if (!existingFile || !newFile) return FALSE;
    std::string dst = HostPath(newFile);
    if (platform::HostExists(dst)) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    if (rename(HostPath(existingFile).c_str(), dst.c_str()) != 0) {
        SetLastError(platform::ErrnoToWin32(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, void*) {
    if (!path) return FALSE;
    if (mkdir(HostPath(path).c_str(), 0755) != 0) {
        // EEXIST is reported here as ERROR_ALREADY_EXISTS, unlike ErrnoToWin32's
        // ERROR_FILE_EXISTS.
        SetLastError(errno == EEXIST ? 183 /* ERROR_ALREADY_EXISTS */ : platform::ErrnoToWin32(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
    if (!path) return FALSE;
    if (rmdir(HostPath(path).c_str()) != 0) {
        SetLastError(platform::ErrnoToWin32(errno));
        return FALSE;
    }
    return TRUE;
}

// Builds attributes from stat, which follows links: directory, read-only for a non-folder that
// cannot be written, and hidden for a dot-name other than "." or ".."; with none of these the
// result is FILE_ATTRIBUTE_NORMAL. For example, a read-only "/g/.cfg" gives READONLY with HIDDEN.
DWORD GetFileAttributesA(LPCSTR fileName) {
    if (!fileName) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    std::string host = HostPath(fileName);
    if (stat(host.c_str(), &st) != 0) {
        SetLastError(platform::ErrnoToWin32(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= FILE_ATTRIBUTE_DIRECTORY;
    if (!S_ISDIR(st.st_mode) && platform::IsReadOnlyFile(host)) attr |= FILE_ATTRIBUTE_READONLY;
    const char* base = strrchr(host.c_str(), '/');
    base = base ? base + 1 : host.c_str();
    if (base[0] == '.' && strcmp(base, ".") != 0 && strcmp(base, "..") != 0) attr |= FILE_ATTRIBUTE_HIDDEN;
    return attr ? attr : FILE_ATTRIBUTE_NORMAL;
}

// ---- File handles ----

namespace {
struct FileHandle {
    int fd;
};
// next indexes the next name to report; folder ends with a slash so names are appended to it
// directly.
struct FindHandle {
    std::vector<std::string> names;  // matching entries in listing order
    size_t next;
    std::string folder;
};

// Never destroyed: a handle may still be closed from another object's destructor at exit.
winimpl::HandleTable<FileHandle>& Files() {
    static auto* table = new winimpl::HandleTable<FileHandle>;
    return *table;
}
winimpl::HandleTable<FindHandle>& Finds() {
    static auto* table = new winimpl::HandleTable<FindHandle>;
    return *table;
}

FileHandle* AsFile(HANDLE h) { return Files().Find(h); }
}  // namespace

// Maps access bits and creation disposition onto open flags: GENERIC_READ with GENERIC_WRITE and
// OPEN_ALWAYS becomes O_RDWR with O_CREAT, and no access bits gives O_RDONLY. The sharing,
// security, attribute and template arguments are ignored, and no fence applies, unlike
// OpenGameFile.
HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD, void*, DWORD creationDisposition, DWORD, HANDLE) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string host = HostPath(fileName);
    int flags = 0;
    bool rd = access & GENERIC_READ, wr = access & GENERIC_WRITE;
    flags = (rd && wr) ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
    switch (creationDisposition) {
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
        default: break;  // OPEN_EXISTING
    }
    // A write to an existing read-only file is refused before the open, which a superuser's open
    // would otherwise pass.
    if (wr && platform::IsReadOnlyFile(host)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Non-blocking and regular files only: a FIFO or a device in a file's
    // place must not hang the game.
    int fd = open(host.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastError(platform::ErrnoToWin32(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // Anything but a regular file is closed and refused as ERROR_ACCESS_DENIED; the non-blocking
    // open made looking at it harmless.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return Files().Add(std::unique_ptr<FileHandle>(new FileHandle{fd}));
}

// Loops until bytesToRead bytes are read or the file ends, since read may return fewer; bytesRead
// reports what was read even on failure, and a short count with TRUE means end of file.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, void*) {
    FileHandle* f = AsFile(file);
    if (bytesRead) *bytesRead = 0;
    if (!f || (!buffer && bytesToRead)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD total = 0;
    while (total < bytesToRead) {
        ssize_t n = read(f->fd, static_cast<char*>(buffer) + total, bytesToRead - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(platform::ErrnoToWin32(errno));
            if (bytesRead) *bytesRead = total;
            return FALSE;
        }
        if (n == 0) break;
        total += static_cast<DWORD>(n);
    }
    if (bytesRead) *bytesRead = total;
    return TRUE;
}

// Loops over partial writes until every byte is written; on failure bytesWritten still reports the
// bytes that went out.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, void*) {
    FileHandle* f = AsFile(file);
    if (bytesWritten) *bytesWritten = 0;
    if (!f || (!buffer && bytesToWrite)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD total = 0;
    while (total < bytesToWrite) {
        ssize_t n = write(f->fd, static_cast<const char*>(buffer) + total, bytesToWrite - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(platform::ErrnoToWin32(errno));
            if (bytesWritten) *bytesWritten = total;
            return FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    if (bytesWritten) *bytesWritten = total;
    return TRUE;
}

// Splits the 64-bit size into 32-bit halves: a 5368709120-byte file returns 1073741824 with a high
// part of 1.
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    FileHandle* f = AsFile(file);
    struct stat st;
    if (!f || fstat(f->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
    FileHandle* f = AsFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // With a high part, the two halves form one signed 64-bit offset, the low half taken unsigned;
    // without one, distance is a signed 32-bit offset. A high part of 1 with a distance of 0 seeks
    // to 4294967296.
    int64_t dist = distanceHigh ? ((static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance))
                                : distance;
    // Any move method other than FILE_CURRENT or FILE_END counts from the start.
    int whence = moveMethod == FILE_CURRENT ? SEEK_CUR : moveMethod == FILE_END ? SEEK_END : SEEK_SET;
    off_t pos = lseek(f->fd, dist, whence);
    if (pos < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
    return static_cast<DWORD>(static_cast<uint64_t>(pos) & 0xFFFFFFFFu);
}

// Process handles are tried first, then file handles; a find handle is not closed here and gives
// ERROR_INVALID_HANDLE, since those close through FindClose.
BOOL CloseHandle(HANDLE object) {
    if (winimpl::CloseProcessHandle(object)) return TRUE;
    if (std::unique_ptr<FileHandle> f = Files().Remove(object)) {
        close(f->fd);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// ---- File search ----

namespace {
// NTFS lists a folder in upper-cased name order; readdir's order depends on the
// file system, so the listing is sorted the same way here (bytes break ties).
bool ListsBefore(const std::string& a, const std::string& b) {
    // Names compare by upper-cased bytes, the shorter prefix first, and exact bytes only break
    // ties: "b" sorts before "C", "a" before "a_x", and "A" before "a".
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = std::toupper(static_cast<unsigned char>(a[i]));
        int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// Skips names whose stat now fails and fills data for the next one that still exists; only the
// folder or normal attribute, the size and the name are set, and everything else is zeroed.
// snprintf cuts a name too long for cFileName.
bool NextMatch(FindHandle* h, LPWIN32_FIND_DATAA data) {
    while (h->next < h->names.size()) {
        const std::string& name = h->names[h->next++];
        memset(data, 0, sizeof *data);
        std::string full = h->folder + name;
        struct stat st;
        if (stat(full.c_str(), &st) != 0) continue;  // removed since the listing
        data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
        snprintf(data->cFileName, sizeof data->cFileName, "%s", name.c_str());
        return true;
    }
    return false;
}
}  // namespace

// Splits the pattern at its last slash or backslash into folder and mask, lists the whole folder
// at once and matches names case-insensitively, so later FindNextFileA calls never see entries
// made after this call. With no separator the current folder is searched; "\*" has an empty folder
// part and searches the root.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string p(pattern);
    size_t cut = p.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? std::string(".") : p.substr(0, cut);
    std::string mask = cut == std::string::npos ? p : p.substr(cut + 1);
    if (mask == "*.*") mask = "*";  // Windows: "*.*" also matches names without a dot
    std::string hostFolder = HostPath(folder.empty() ? "/" : folder.c_str());
    DIR* d = opendir(hostFolder.c_str());
    if (!d) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::unique_ptr<FindHandle> h(new FindHandle{{}, 0, hostFolder + "/"});
    while (dirent* e = readdir(d))
        if (fnmatch(mask.c_str(), e->d_name, FNM_CASEFOLD) == 0) h->names.emplace_back(e->d_name);
    closedir(d);
    std::sort(h->names.begin(), h->names.end(), ListsBefore);
    // A folder with no matching entry gives ERROR_FILE_NOT_FOUND and no handle; the handle is
    // registered only once a first match is in data.
    if (!NextMatch(h.get(), data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return Finds().Add(std::move(h));
}

// Each call reports the next listed name that still exists; once the list is used up it keeps
// failing, and a handle unknown to the find table gives FALSE without setting an error.
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
    FindHandle* h = Finds().Find(find);
    if (!h || !data) return FALSE;
    if (NextMatch(h, data)) return TRUE;
    SetLastError(18 /* ERROR_NO_MORE_FILES */);
    return FALSE;
}

BOOL FindClose(HANDLE find) {
    // An unknown handle gives FALSE.
    return Finds().Remove(find) ? TRUE : FALSE;
}
