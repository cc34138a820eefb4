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
#include <vector>

namespace platform {

namespace {

bool HasData(const std::string& folder) {
    struct stat st;
    return stat((folder + "/data").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CurrentFolder() {
    char here[PATH_MAX];
    return getcwd(here, sizeof here) ? here : ".";
}

}  // namespace

bool EnterProgramFolder(const char* argv0, std::vector<std::string>* lookedIn) {
    if (HasData(".")) return true;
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
    std::vector<std::string> looked;
    for (const std::string& folder : folders) {
        bool seen = false;
        for (const std::string& other : looked) seen = seen || other == folder;
        if (seen) continue;
        looked.push_back(folder);
        if (folder != here && HasData(folder) && chdir(folder.c_str()) == 0) return true;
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
