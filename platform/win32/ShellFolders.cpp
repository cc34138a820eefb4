// Shell folders, change notification and the few file and module queries the
// launcher needs.
#include "platform_desktop.h"
#include "platform_files.h"
#include "platform_paths.h"
#include "shlobj.h"
#include "winbase.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern char** environ;

namespace {

// Creates every prefix that ends just before a '/', then the whole path, so "/a/b" runs
// mkdir("/a") and then mkdir("/a/b"). Starting at 1 skips the empty prefix of an absolute path.
// Errors are ignored, so folders that already exist do no harm.
void MakeFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

// Copies only when the whole string and its terminator fit: "abc" needs a size of at least 4.
// Otherwise nothing is written and false is returned.
bool CopyOut(const std::string& value, LPSTR buffer, size_t size) {
    if (!buffer || value.size() + 1 > size) return false;
    memcpy(buffer, value.c_str(), value.size() + 1);
    return true;
}

// An empty XDG_DATA_HOME counts as unset, so the fallback under the home folder is used.
std::string DataHome() {
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return xdg;
    // Empty when no home folder is known: nothing is written then.
    const std::string home = platform::HomeFolder();
    return home.empty() ? std::string() : home + "/.local/share";
}

// The one Windows folder of the layer, the one GetWindowsDirectoryA names.
std::string WindowsFolder() {
    char dir[4096];
    UINT length = GetWindowsDirectoryA(dir, sizeof dir);
    // GetWindowsDirectoryA returns 0 on failure and a length of at least the buffer size when the
    // name did not fit; both give an empty name.
    return length > 0 && length < sizeof dir ? std::string(dir) : std::string();
}

}  // namespace

// Only the two folder ids below are answered. The folder is created before its name is handed out,
// and the name must fit MAX_PATH with its terminator.
HRESULT SHGetFolderPathA(HWND, INT folder, HANDLE, DWORD, LPSTR path) {
    std::string dir;
    if (folder == CSIDL_LOCAL_APPDATA)
        dir = DataHome().empty() ? std::string() : DataHome() + "/kolvar";
    else if (folder == CSIDL_WINDOWS)
        dir = WindowsFolder();
    else
        return E_INVALIDARG;
    if (dir.empty()) return E_FAIL;
    MakeFolders(dir);
    return CopyOut(dir, path, MAX_PATH) ? S_OK : E_FAIL;
}

void SHChangeNotify(LONG eventId, UINT, LPCVOID, LPCVOID) {
    if (!(eventId & (SHCNE_UPDATEIMAGE | SHCNE_ASSOCCHANGED))) return;
    if (DataHome().empty()) return;
    std::string mime = DataHome() + "/mime";
    // A non-empty log variable replaces the rebuild: one tab-separated line per event is appended,
    // and the database tool is never run.
    if (const char* log = getenv("KOLVAR_SHELL_LOG")) {
        if (*log) {
            if (FILE* f = fopen(log, "ab")) {
                fprintf(f, "SHChangeNotify\t%ld\t%s\n", static_cast<long>(eventId), mime.c_str());
                fclose(f);
            }
            return;
        }
    }
    struct stat st;
    // Without a packages folder there is nothing to rebuild, and nothing is reported.
    if (stat((mime + "/packages").c_str(), &st) != 0) return;
    // Not system(): it ignores SIGINT while it waits, and a Ctrl+C must still close the launcher.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // The order matters: fd 1 is opened on /dev/null first, and then fd 2 is made a copy of it, so
    // both outputs are silenced.
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&quiet, 1, 2);
    char* argv[] = {const_cast<char*>("update-mime-database"), const_cast<char*>(mime.c_str()), nullptr};
    pid_t pid = 0;
    // If the spawn fails, status stays -1. WIFEXITED(-1) is false, so a missing tool is also
    // reported as a failure.
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &quiet, nullptr, argv, environ) == 0)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    posix_spawn_file_actions_destroy(&quiet);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fprintf(stderr, "[shell] update-mime-database failed\n");
}

BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes) {
    if (!fileName) return FALSE;
    std::string host = platform::HostPath(fileName);
    struct stat st;
    // Any stat failure, not only a missing file, is reported as ERROR_FILE_NOT_FOUND.
    if (stat(host.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    mode_t mode = st.st_mode & 07777;
    // Read-only clears every write bit, and clearing read-only adds only the owner's, so 0664
    // becomes 0444, and 0444 becomes 0644. Bits above the permissions are kept through the 07777
    // mask.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | 0200);
    if (chmod(host.c_str(), mode) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    // Only the null handle, the running executable, is answered.
    if (module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    char path[4096];
    // readlink does not terminate its result, so one byte is kept free for the terminator written
    // below.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    if (!CopyOut(path, fileName, size)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The length returned excludes the terminator.
    return static_cast<DWORD>(n);
}

namespace platform {

DesktopFileType InstallDesktopFileType(const std::string& mimeType, const std::string& glob,
                                       const std::string& comment, const std::string& iconFile) {
    // The fields are homeKnown, typeWritten and iconInstalled, set in that order as each step
    // succeeds.
    DesktopFileType result{false, false, false};
    const std::string home = DataHome();
    if (home.empty()) return result;
    result.homeKnown = true;
    // "application/x-kolvar-theme": the package file kolvar-theme.xml, the icon application-x-kolvar-theme.
    std::string package = mimeType.substr(mimeType.find('/') + 1);
    if (package.compare(0, 2, "x-") == 0) package.erase(0, 2);
    std::string iconName = mimeType;
    for (char& c : iconName)
        if (c == '/') c = '-';

    MakeFolders(home + "/mime/packages");
    std::ofstream xml(home + "/mime/packages/" + package + ".xml", std::ios::trunc);
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\""
        << mimeType << "\">\n    <comment>" << comment << "</comment>\n    <icon name=\"" << iconName
        << "\"/>\n    <glob pattern=\"" << glob << "\" case-sensitive=\"false\"/>\n  </mime-type>\n</mime-info>\n";
    xml.close();
    // The stream state after close tells whether the open, the writes and the flush all succeeded.
    result.typeWritten = static_cast<bool>(xml);

    const std::string folder = home + "/icons/hicolor/32x32/mimetypes";
    MakeFolders(folder);
    std::string icon;
    // The icon folder is created even when no icon is given. iconInstalled stays false when the
    // name is empty or the file cannot be read.
    if (!iconFile.empty() && ReadWholeFile(iconFile, icon)) {
        std::ofstream out(folder + "/" + iconName + ".png", std::ios::binary | std::ios::trunc);
        out << icon;
        out.close();
        result.iconInstalled = static_cast<bool>(out);
    }
    return result;
}

}  // namespace platform
