// The icon of theme archives (.kvr) in the shell: the registry value the
// original shell reads, and on this desktop a shared-MIME type with its icon.
#include "Preloader.h"

#include "engine/Log.h"

#include <platform_desktop.h>
#include <platform_paths.h>
#include <shlobj.h>
#include <winuser.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Used twice: negated after the program path in the DefaultIcon value ("program,-125") and as the
// file name 125.png of the icon given to the desktop type.
const int kArchiveIcon = 125;
const char* const kMimeType = "application/x-kolvar-theme";

// The icon resource ships as a PNG beside the program's data.
std::string IconFile(const std::string& programPath) {
    // When the path holds no '/', find_last_of gives npos, npos + 1 wraps to 0 and the folder is
    // empty; "/opt/k/game.exe" gives "/opt/k/".
    std::string folder = programPath.substr(0, programPath.find_last_of('/') + 1);
    // The folder beside the program is tried before the same path taken from the current folder;
    // the first one that exists is used.
    std::string candidates[] = {folder + "data/icons/" + std::to_string(kArchiveIcon) + ".png",
                                "data/icons/" + std::to_string(kArchiveIcon) + ".png"};
    for (const std::string& c : candidates)
        if (platform::HostExists(c)) return c;
    // Reached only when neither candidate exists; this path is returned as built, and an empty
    // string means no icon file was found.
    if (const char* game = getenv("KOLVAR_GAME_DIR"))
        return std::string(game) + "/data/icons/" + std::to_string(kArchiveIcon) + ".png";
    return std::string();
}

// The desktop half: a MIME type for *.kvr whose icon is the archive icon.
void InstallMimeType(const std::string& programPath) {
    const platform::DesktopFileType installed =
        platform::InstallDesktopFileType(kMimeType, "*.kvr", "Kolvar theme archive", IconFile(programPath));
    // Without a home folder no other failure is reported and the shell is not notified.
    if (!installed.homeKnown) {
        g_Log.PrintBold("red", "[PRELOADER] Error: no home folder known: the theme archive type is not installed");
        return;
    }
    // The type and the icon are reported separately, and neither failure stops the notification
    // below.
    if (!installed.typeWritten) g_Log.PrintBold("red", "[PRELOADER] Error: couldn't write the theme archive type");
    if (!installed.iconInstalled)
        g_Log.PrintBold("red", "[PRELOADER] Error: couldn't install the theme archive icon");
    SHChangeNotify(SHCNE_ASSOCCHANGED, 0, nullptr, nullptr);
}

}  // namespace

// Writes the DefaultIcon value only when it differs from the wanted one, and only after a
// successful write installs the desktop type and refreshes the icon caches.
void RegisterThemeFileIcon() {
    char program[256];
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program - 1);
    // Passing one less than the buffer leaves room for the terminator even when the path is cut
    // short; a failing call returns 0 and gives an empty path.
    program[length < sizeof program ? length : 0] = '\0';
    char wanted[300];
    // For example, "C:\Kolvar\kolvar.exe" gives "C:\Kolvar\kolvar.exe,-125".
    snprintf(wanted, sizeof wanted, "%s,-%d", program, kArchiveIcon);

    bool current = false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, ".kvr\\DefaultIcon", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char value[255];
        DWORD size = sizeof value;
        DWORD type = 0;
        if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size) == ERROR_SUCCESS &&
            size <= sizeof value) {
            value[size ? size - 1 : 0] = '\0';
            // Compared ignoring letter case, so a stored value that differs only in case counts as
            // current.
            current = strcasecmp(value, wanted) == 0;
        }
        RegCloseKey(key);
    }
    // When the value is already current, nothing is written and the desktop type and cache refresh
    // are skipped too.
    if (current) return;

    DWORD disposition = 0;
    // Opens the key if it exists or creates it; on failure the function returns without a log
    // line.
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, ".kvr\\DefaultIcon", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, &disposition) != ERROR_SUCCESS)
        return;
    LONG set = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(wanted),
                              static_cast<DWORD>(strlen(wanted)));
    RegCloseKey(key);
    if (set == ERROR_SUCCESS) {
        InstallMimeType(program);
        RefreshShellIconCache();
    }
}

// Deletes both shell icon cache files, then sets the shell icon size one smaller and back again,
// broadcasting each change. The result is whether the last broadcast returned nonzero.
bool RefreshShellIconCache() {
    char folder[MAX_PATH];
    if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder))) {
        std::string file = std::string(folder) + "\\IconCache.db";
        // Clears attributes such as read-only so that DeleteFileA can remove the file; a missing
        // file or a failed delete is ignored.
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file.c_str());
    }
    if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_WINDOWS, nullptr, 0, folder))) {
        std::string file = std::string(folder) + "\\ShellIconCache";
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file.c_str());
    }

    HKEY key = nullptr;
    // Without this key the function returns false, although the cache files above have already
    // been deleted.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop\\WindowMetrics", 0, KEY_READ | KEY_WRITE, &key) !=
        ERROR_SUCCESS)
        return false;
    char buffer[16] = {0};
    // One less than the zeroed buffer, so the text read stays terminated.
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    int iconSize = 0;
    if (RegQueryValueExA(key, "Shell Icon Size", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) ==
        ERROR_SUCCESS)
        iconSize = atoi(buffer);
    // A value that is missing, unreadable or below 4 falls back to the system icon width, for
    // example 32.
    if (iconSize < 4) iconSize = GetSystemMetrics(SM_CXICON);

    // With 32, "31" is written and broadcast, then "32" restores the value; each length counts the
    // terminator.
    snprintf(buffer, sizeof buffer, "%d", iconSize - 1);
    if (RegSetValueExA(key, "Shell Icon Size", 0, REG_SZ, reinterpret_cast<const BYTE*>(buffer),
                       static_cast<DWORD>(strlen(buffer) + 1)) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return false;
    }
    DWORD_PTR result = 0;
    // SMTO_ABORTIFHUNG with a 10 s limit keeps a hung window from stalling the broadcast.
    SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("WindowMetrics"),
                        SMTO_ABORTIFHUNG, 10000, &result);
    snprintf(buffer, sizeof buffer, "%d", iconSize);
    RegSetValueExA(key, "Shell Icon Size", 0, REG_SZ, reinterpret_cast<const BYTE*>(buffer),
                   static_cast<DWORD>(strlen(buffer) + 1));
    LRESULT broadcast = SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                                            reinterpret_cast<LPARAM>("WindowMetrics"), SMTO_ABORTIFHUNG, 10000, &result);
    // An image index of -1 with SHCNF_DWORD asks the shell to update all of its images, and
    // SHCNF_FLUSH waits for that.
    SHChangeNotify(SHCNE_UPDATEIMAGE, SHCNF_DWORD | SHCNF_FLUSH, reinterpret_cast<LPCVOID>(static_cast<intptr_t>(-1)),
                   nullptr);
    RegCloseKey(key);
    return broadcast != 0;
}
