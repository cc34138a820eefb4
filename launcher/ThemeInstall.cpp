#include "launcher/ThemeInstall.h"

#include "engine/Log.h"

#include <platform_paths.h>
#include <unzip.h>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The installer's own folders in the themes folder; no archive entry may take
// these names. A staging folder is renamed to the discard name once its swap
// is complete: from then on it holds nothing but what is to be thrown away.
const char kStagingPrefix[] = ".unzip-staging-";
const char kDiscardPrefix[] = ".unzip-discard-";

// Inside a staging folder: the unpacked entries (completed to whole folders),
// the entries they replace once set aside, and the marker that the swap has
// begun: from then on an interrupted installation is finished, not undone.
const char kStagedEntries[] = "new";
const char kReplacedFiles[] = "old";
const char kSwapping[] = "swapping";

bool StartsWith(const std::string& name, const char* prefix) {
    return strncmp(name.c_str(), prefix, strlen(prefix)) == 0;
}

std::string DiscardName(const std::string& stagingName) {
    return kDiscardPrefix + stagingName.substr(sizeof kStagingPrefix - 1);
}

void RemoveTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

int OpenFolderAt(int dirFd, const char* name) {
    return openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool ExistsAt(int dirFd, const char* name) {
    struct stat st;
    return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The names in a folder but "." and "..", sorted. The folder is opened anew:
// a duplicate would share the reading position with dirFd.
bool NamesIn(int dirFd, std::vector<std::string>& names) {
    int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0) close(fd);
        return false;
    }
    while (dirent* e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

// Renames without replacing: the target may have gained the name since it was looked at.
int RenameNew(int fromDir, const char* from, int toDir, const char* to) {
    int r = renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE);
    if (r != 0 && errno == EINVAL) {
        struct stat st;
        if (fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
            return -1;
        }
        r = renameat(fromDir, from, toDir, to);
    }
    return r;
}

// Puts one staged top-level entry in place, setting aside what it replaces.
// Between the two renames the name is missing from the target; the next start
// then finds both halves in the staging folder.
bool SwapIn(int targetFd, int newFd, int oldFd, const char* name) {
    if (ExistsAt(targetFd, name) && RenameNew(targetFd, name, oldFd, name) != 0) return false;
    return RenameNew(newFd, name, targetFd, name) == 0;
}

// Undoes SwapIn for one entry, however far it got.
bool PutBack(int targetFd, int newFd, int oldFd, const char* name) {
    if (!ExistsAt(newFd, name) && ExistsAt(targetFd, name) && RenameNew(targetFd, name, newFd, name) != 0)
        return false;
    return !ExistsAt(oldFd, name) || RenameNew(oldFd, name, targetFd, name) == 0;
}

// Every set-aside entry whose place in the target is empty goes back; false
// while one of them has to stay aside.
bool RestoreSetAside(int targetFd, int oldFd, const std::string& staging) {
    std::vector<std::string> names;
    if (!NamesIn(oldFd, names)) return false;
    bool whole = true;
    for (const std::string& name : names) {
        if (ExistsAt(targetFd, name.c_str()) || RenameNew(oldFd, name.c_str(), targetFd, name.c_str()) == 0) continue;
        g_Log.Print("red", "cannot put back %s from %s: %s", name.c_str(), staging.c_str(), strerror(errno));
        whole = false;
    }
    return whole;
}

// Deals with one staging folder that an installation which died left behind.
// Before its swap began an installation is undone, after it is finished, so
// every theme ends whole; the folder is removed unless it still holds the only
// copy of something. True when it was removed.
bool FinishOne(int targetFd, const std::string& target, const std::string& name, int fd) {
    std::string path = target + "/" + name;
    const bool swapping = ExistsAt(fd, kSwapping);
    int newFd = OpenFolderAt(fd, kStagedEntries);
    int oldFd = OpenFolderAt(fd, kReplacedFiles);
    bool finished = false;
    std::vector<std::string> staged;
    if (swapping && newFd >= 0 && NamesIn(newFd, staged)) {
        finished = true;
        for (const std::string& entry : staged) {
            if (SwapIn(targetFd, newFd, oldFd, entry.c_str())) continue;
            g_Log.Print("red", "cannot finish installing %s: %s", entry.c_str(), strerror(errno));
            finished = false;
        }
    }
    // Once finished, the set-aside copies are only to be thrown away: marked so
    // before the marker goes, a kill while they are removed brings none back.
    bool whole = finished;
    if (finished && RenameNew(targetFd, name.c_str(), targetFd, DiscardName(name).c_str()) == 0)
        path = target + "/" + DiscardName(name);
    else if (finished)
        whole = false;
    else
        whole = oldFd < 0 || RestoreSetAside(targetFd, oldFd, path);
    for (int open : {newFd, oldFd})
        if (open >= 0) close(open);
    if (!whole) {
        g_Log.Print("red", "kept %s: it holds what could not be put back", path.c_str());
        return false;
    }
    // Without the marker a half-removed folder is never taken for one to finish.
    unlinkat(fd, kSwapping, 0);
    RemoveTree(path);
    g_Log.Print("gray", swapping ? "finished an interrupted installation in %s"
                                 : "removed an interrupted installation from %s",
                target.c_str());
    return true;
}

}  // namespace

int FinishInterruptedThemeInstalls(const char* targetFolder) {
    const std::string target = platform::HostPath(targetFolder);
    int targetFd = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (targetFd < 0) return 0;
    std::vector<std::string> names;
    NamesIn(targetFd, names);
    int removed = 0;
    for (const std::string& name : names) {
        const bool discard = StartsWith(name, kDiscardPrefix);
        if (!discard && !StartsWith(name, kStagingPrefix)) continue;
        int fd = OpenFolderAt(targetFd, name.c_str());
        if (fd < 0) continue;
        // One that another installation holds locked is still in use.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        if (discard) {
            // An installation that completed and died while tidying up: what
            // it set aside may be half removed, so none of it goes back.
            RemoveTree(target + "/" + name);
            g_Log.Print("gray", "cleared what a finished installation left in %s", target.c_str());
            ++removed;
        } else if (FinishOne(targetFd, target, name, fd)) {
            ++removed;
        }
        close(fd);
    }
    close(targetFd);
    return removed;
}

CThemeInstall::CThemeInstall(const std::string& targetFolder) : m_target(platform::HostPath(targetFolder.c_str())) {}

CThemeInstall::~CThemeInstall() {
    for (int fd : {m_newFd, m_oldFd, m_stagingFd, m_targetFd})
        if (fd >= 0) close(fd);
    if (!m_staging.empty() && !m_keepStaging) RemoveTree(m_staging);
}

void CThemeInstall::Refuse(const std::string& name, const char* why) {
    g_Log.Print("red", "refused entry \"%s\": %s", name.c_str(), why);
    Worsen(PK_WARN);
}

void CThemeInstall::Worsen(int code) { m_result = std::max(m_result, code); }

bool CThemeInstall::Begin() {
    if (mkdir(m_target.c_str(), 0755) != 0 && errno != EEXIST) {
        g_Log.Print("red", "cannot create %s: %s", m_target.c_str(), strerror(errno));
        return false;
    }
    m_targetFd = open(m_target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_targetFd < 0) {
        g_Log.Print("red", "cannot open %s: %s", m_target.c_str(), strerror(errno));
        return false;
    }
    std::string path = m_target + "/" + kStagingPrefix + "XXXXXX";
    if (!mkdtemp(&path[0])) {
        g_Log.Print("red", "cannot create a staging folder in %s: %s", m_target.c_str(), strerror(errno));
        return false;
    }
    m_staging = path;
    m_stagingName = path.substr(m_target.size() + 1);
    m_stagingFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_stagingFd < 0 || flock(m_stagingFd, LOCK_EX) != 0 || mkdirat(m_stagingFd, kStagedEntries, 0755) != 0 ||
        mkdirat(m_stagingFd, kReplacedFiles, 0700) != 0 ||
        (m_newFd = OpenFolderAt(m_stagingFd, kStagedEntries)) < 0 ||
        (m_oldFd = OpenFolderAt(m_stagingFd, kReplacedFiles)) < 0) {
        g_Log.Print("red", "cannot prepare %s: %s", path.c_str(), strerror(errno));
        return false;
    }
    m_stagedFolder = path + "/" + kStagedEntries;
    return true;
}

int CThemeInstall::Commit() {
    if (m_newFd < 0) return PK_DISK;
    std::vector<std::string> names;
    if (!NamesIn(m_newFd, names)) {
        CannotCopy("");
        return m_result;
    }
    for (const std::string& name : names)
        if (strncasecmp(name.c_str(), kStagingPrefix, sizeof kStagingPrefix - 1) == 0 ||
            strncasecmp(name.c_str(), kDiscardPrefix, sizeof kDiscardPrefix - 1) == 0)
            Refuse(name, "the installer's own name");
    if (m_result != PK_OK) return m_result;
    if (!CheckAgainstTarget(m_newFd, m_targetFd, "")) {
        Worsen(PK_WARN);
        return m_result;
    }
    if (CompleteFolders()) SwapIntoTarget();
    return m_result;
}

// Checks the staged entries against the target: a file may replace its
// namesake, folders of both are merged, and nothing of the other kind, nor a
// symbolic link to a folder, may stand in the way.
bool CThemeInstall::CheckAgainstTarget(int stagedDir, int targetDir, const std::string& prefix) {
    std::vector<std::string> names;
    if (!NamesIn(stagedDir, names)) return false;
    bool ok = true;
    for (const std::string& name : names) {
        const std::string path = prefix + name;
        struct stat staged, existing;
        if (fstatat(stagedDir, name.c_str(), &staged, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (fstatat(targetDir, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(staged.st_mode)) {
            if (S_ISDIR(existing.st_mode)) {
                Refuse(path, "a folder of that name is in the way");
                ok = false;
            }
            continue;
        }
        if (!S_ISDIR(existing.st_mode)) {
            Refuse(path, "passes through a symbolic link or a file");
            ok = false;
            continue;
        }
        int stagedSub = OpenFolderAt(stagedDir, name.c_str());
        int targetSub = OpenFolderAt(targetDir, name.c_str());
        ok = stagedSub >= 0 && targetSub >= 0 && CheckAgainstTarget(stagedSub, targetSub, path + "/") && ok;
        if (stagedSub >= 0) close(stagedSub);
        if (targetSub >= 0) close(targetSub);
    }
    return ok;
}

bool CThemeInstall::CannotCopy(const std::string& path) {
    g_Log.Print("red", "cannot copy %s into the staging folder: %s", path.c_str(), strerror(errno));
    Worsen(PK_DISK);
    return false;
}

// Copies into `to` what `from` holds and `to` lacks, with modes and times;
// symbolic links are copied as links, never followed. Folders of both merge,
// taking the mode of the one in the target.
bool CThemeInstall::CopyMissing(int from, int to, const std::string& prefix) {
    std::vector<std::string> names;
    if (!NamesIn(from, names)) return CannotCopy(prefix);
    for (const std::string& name : names) {
        const std::string path = prefix + name;
        const char* leaf = name.c_str();
        struct stat st;
        if (fstatat(from, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return CannotCopy(path);
        const bool staged = ExistsAt(to, leaf);
        if (S_ISDIR(st.st_mode)) {
            if (!staged && mkdirat(to, leaf, 0700) != 0) return CannotCopy(path);
            if (!MergeFolder(from, to, leaf, st.st_mode, path)) return false;
            continue;
        }
        if (staged) continue;  // the archive's file wins
        if (S_ISLNK(st.st_mode)) {
            char link[PATH_MAX + 1];
            ssize_t n = readlinkat(from, leaf, link, sizeof link);
            if (n >= static_cast<ssize_t>(sizeof link)) errno = ENAMETOOLONG;
            if (n < 0 || n >= static_cast<ssize_t>(sizeof link)) return CannotCopy(path);
            link[n] = '\0';
            if (symlinkat(link, to, leaf) != 0) return CannotCopy(path);
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            g_Log.Print("red", "cannot copy %s into the staging folder: not a file, folder or link", path.c_str());
            Worsen(PK_DISK);
            return false;
        }
        int in = openat(from, leaf, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) return CannotCopy(path);
        int out = openat(to, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool ok = out >= 0;
        std::vector<char> buffer(1 << 16);
        while (ok) {
            ssize_t n = read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            for (ssize_t done = 0; ok && done < n;) {
                ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w == 0) errno = ENOSPC;
                ok = w > 0;
                if (ok) done += w;
            }
        }
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = ok && fchmod(out, st.st_mode & 07777) == 0 && futimens(out, times) == 0;
        int error = errno;
        close(in);
        if (out >= 0 && close(out) != 0 && ok) {
            error = errno;
            ok = false;
        }
        errno = error;
        if (!ok) return CannotCopy(path);
    }
    return true;
}

// Copies what the folder `leaf` of fromParent holds into the one of toParent,
// which then takes the mode given.
bool CThemeInstall::MergeFolder(int fromParent, int toParent, const char* leaf, unsigned mode, const std::string& path) {
    const int from = OpenFolderAt(fromParent, leaf);
    const int to = from >= 0 ? OpenFolderAt(toParent, leaf) : -1;
    bool ok = to >= 0 && CopyMissing(from, to, path + "/");
    if (ok && fchmod(to, mode & 07777) != 0) ok = CannotCopy(path);
    else if (!ok && to < 0) CannotCopy(path);
    if (from >= 0) close(from);
    if (to >= 0) close(to);
    return ok;
}

// Makes every staged folder that replaces one in the target a whole copy of
// it with the archive's files over it: files the archive lacks are kept.
bool CThemeInstall::CompleteFolders() {
    std::vector<std::string> names;
    if (!NamesIn(m_newFd, names)) return CannotCopy("");
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(m_targetFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (!MergeFolder(m_targetFd, m_newFd, name.c_str(), st.st_mode, name)) return false;
    }
    return true;
}

// Swaps every staged top-level entry in. A failing swap puts back what the
// swaps before it changed; a killed one is finished by the next start.
bool CThemeInstall::SwapIntoTarget() {
    std::vector<std::string> names;
    int marker = -1;
    if (!NamesIn(m_newFd, names) ||
        (marker = openat(m_stagingFd, kSwapping, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) < 0) {
        g_Log.Print("red", "cannot begin to move the entries into place: %s", strerror(errno));
        Worsen(PK_DISK);
        return false;
    }
    close(marker);
    size_t done = 0;
    for (; done < names.size(); ++done) {
        if (SwapIn(m_targetFd, m_newFd, m_oldFd, names[done].c_str())) continue;
        g_Log.Print("red", "cannot move %s into place: %s", names[done].c_str(), strerror(errno));
        Worsen(PK_DISK);
        break;
    }
    if (done == names.size()) {
        // What was set aside is only to be thrown away now: marked so before
        // the marker goes, a kill while it is removed brings none of it back.
        const std::string discard = DiscardName(m_stagingName);
        if (RenameNew(m_targetFd, m_stagingName.c_str(), m_targetFd, discard.c_str()) == 0) {
            m_staging = m_target + "/" + discard;
        } else {
            // The marker stays, and the next start finishes the tidying up.
            g_Log.Print("red", "cannot mark %s for removal: %s", m_staging.c_str(), strerror(errno));
            m_keepStaging = true;
        }
        return true;
    }
    // Undone from here on: the next start puts back what is still set aside.
    unlinkat(m_stagingFd, kSwapping, 0);
    for (size_t i = done + 1; i-- > 0;) {
        if (PutBack(m_targetFd, m_newFd, m_oldFd, names[i].c_str())) continue;
        g_Log.Print("red", "cannot put back %s: %s", names[i].c_str(), strerror(errno));
        m_keepStaging = true;
    }
    return false;
}
