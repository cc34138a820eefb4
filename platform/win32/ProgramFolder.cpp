// The game's files live beside the program; a start from elsewhere moves there,
// and one copy at a time uses them.
#include "platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

// A game folder holds the marker file the game ships; a data/ folder alone
// may be anybody's (~/data is common).
bool IsGameFolder(const std::string& folder, const char* marker) {
    struct stat st;
    return stat((folder + "/" + marker).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string CurrentFolder() {
    char here[PATH_MAX];
    return getcwd(here, sizeof here) ? here : ".";
}

// The folder as a person would write it: no "." parts, no doubled or
// trailing slashes. ".." stays: through links it is not the folder above.
std::string Readable(const std::string& folder) {
    std::string out;
    size_t at = 0;
    while (at <= folder.size()) {
        size_t slash = folder.find('/', at);
        if (slash == std::string::npos) slash = folder.size();
        const std::string part = folder.substr(at, slash - at);
        if (!part.empty() && part != ".") out += "/" + part;
        at = slash + 1;
    }
    return out.empty() ? "/" : out;
}

}  // namespace

bool EnterProgramFolder(const char* argv0, const char* marker, std::vector<std::string>* lookedIn) {
    if (IsGameFolder(".", marker)) return true;
    const std::string here = CurrentFolder();
    std::vector<std::string> folders{here};
    const char* slash = argv0 ? strrchr(argv0, '/') : nullptr;
    if (slash) {
        // The folder as given, links unresolved.
        std::string folder(argv0, slash == argv0 ? 1 : static_cast<size_t>(slash - argv0));
        folders.push_back(folder[0] == '/' ? folder : here + "/" + folder);
    }
    // Where the program really is: found through PATH, or started through a link from elsewhere.
    char real[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", real, sizeof real - 1);
    if (n > 0) {
        real[n] = '\0';
        if (char* last = strrchr(real, '/')) {
            last[last == real ? 1 : 0] = '\0';
            folders.push_back(real);
        }
    }
    // Each folder once, however it was named: "cli" and "cli/." are one.
    std::vector<std::string> looked;
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const std::string& folder : folders) {
        struct stat st;
        const bool there = stat(folder.c_str(), &st) == 0;
        const std::string readable = Readable(folder);
        bool again = false;
        for (const std::string& other : looked) again = again || other == readable;
        for (const auto& id : seen) again = again || (there && id.first == st.st_dev && id.second == st.st_ino);
        if (again) continue;
        looked.push_back(readable);
        if (there) seen.emplace_back(st.st_dev, st.st_ino);
        if (folder != here && IsGameFolder(folder, marker) && chdir(folder.c_str()) == 0) return true;
    }
    if (lookedIn) *lookedIn = looked;
    return false;
}

namespace {
// Open for the process's life: the lock lives as long as this descriptor.
int g_FolderLock = -1;
}  // namespace

FolderLock LockCurrentFolder(int* error) {
    if (g_FolderLock >= 0) return FolderLock::Held;
    // The folder rather than a file in it: nothing to create, and a read-only folder locks too.
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        if (fd >= 0) close(fd);
        if (error) *error = e;
        return e == EWOULDBLOCK ? FolderLock::Busy : FolderLock::Unavailable;
    }
    g_FolderLock = fd;
    return FolderLock::Held;
}

}  // namespace platform
