// A file-backed registry: one INI file whose sections are full key paths
// ("HKEY_LOCAL_MACHINE\Software\...") and whose values carry their type
// ("sz:text", "dword:123", "hex:0a0b"). Only what the game uses.
#include "HandleTable.h"
#include "platform_paths.h"
#include "win32.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Host path of the INI store; when non-empty it wins over every other location RegistryFile
// considers, and SetRegistryFile is the only thing that sets it.
std::string g_registryFile;

// What a handle from RegOpenKeyExA or RegCreateKeyExA stands for: the key's full backslash-joined
// path, which is also its INI section name.
struct OpenKey {
    std::string path;
};

// Never destroyed: a key may still be closed from another object's destructor at exit.
winimpl::HandleTable<OpenKey>& Keys() {
    static auto* table = new winimpl::HandleTable<OpenKey>;
    return *table;
}

// The predefined root handles are not in the handle table; their names begin every section name.
// Empty for any other handle, which KeyPath then looks up as an opened key.
std::string RootName(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_USERS) return "HKEY_USERS";
    return std::string();
}

// Joins the base path and subKey with one backslash, dropping trailing backslashes from subKey.
// For example, HKEY_CURRENT_USER with "Software\Game\" gives "HKEY_CURRENT_USER\Software\Game".
// Fails only for a handle that is neither a root nor found in the table.
bool KeyPath(HKEY key, LPCSTR subKey, std::string& out) {
    std::string base = RootName(key);
    if (base.empty()) {
        const OpenKey* k = Keys().Find(key);
        if (!k) return false;
        base = k->path;
    }
    out = base;
    if (subKey && *subKey) {
        std::string sub(subKey);
        while (!sub.empty() && sub.back() == '\\') sub.pop_back();
        if (!sub.empty()) out += "\\" + sub;
    }
    return true;
}

// Reads RegistryFile again on each call, so a later SetRegistryFile takes effect; the returned
// pointer stays valid only until the next call.
const char* StoreName() {
    static std::string name;
    name = platform::RegistryFile();
    return name.c_str();
}

// Keys exist when their section is present (the marker value "@key" makes empty keys visible).
bool KeyExists(const std::string& path) {
    // The buffer only has to tell empty from non-empty: the marker is always written as "1", so a
    // present key reads back one character.
    char buf[4];
    return GetPrivateProfileStringA(path.c_str(), "@key", "", buf, sizeof buf, StoreName()) > 0;
}

// Makes each ancestor folder from the top down and ignores failures such as folders that already
// exist. "/h/u/.config/x/registry.ini" gives mkdir on "/h", "/h/u", "/h/u/.config" and
// "/h/u/.config/x"; starting at 1 skips an empty name for the leading slash.
void MakeParentFolders(const std::string& file) {
    for (size_t i = 1; i < file.size(); ++i) {
        if (file[i] == '/') mkdir(file.substr(0, i).c_str(), 0700);
    }
}

}  // namespace

namespace platform {
void SetRegistryFile(const std::string& hostPath) { g_registryFile = hostPath; }
std::string RegistryFile() {
    if (!g_registryFile.empty()) return g_registryFile;
    // A variable that is set but empty is still returned, which leaves no store at all.
    if (const char* env = getenv("KOLVAR_REGISTRY")) return env;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/kolvar/registry.ini";
    // No home folder known: no store, rather than one in the game's folder.
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.config/kolvar/registry.ini";
}
}  // namespace platform

// Opens only keys whose section already holds the marker; options and access rights are ignored.
// Each success adds a new table entry, so every returned handle needs its own RegCloseKey.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::string path;
    if (!KeyPath(key, subKey, path)) return ERROR_INVALID_HANDLE;
    if (!KeyExists(path)) return ERROR_FILE_NOT_FOUND;
    *result = static_cast<HKEY>(Keys().Add(std::unique_ptr<OpenKey>(new OpenKey{path})));
    return ERROR_SUCCESS;
}

// Only the final key's section gets the marker; parent sections are not written, so opening a
// parent key alone still fails unless it was created itself.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, void*, PHKEY result,
                     LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::string path;
    if (!KeyPath(key, subKey, path)) return ERROR_INVALID_HANDLE;
    bool existed = KeyExists(path);
    if (!existed) {
        if (platform::RegistryFile().empty()) return ERROR_ACCESS_DENIED;
        MakeParentFolders(platform::RegistryFile());
        if (!WritePrivateProfileStringA(path.c_str(), "@key", "1", StoreName())) return ERROR_ACCESS_DENIED;
    }
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = static_cast<HKEY>(Keys().Add(std::unique_ptr<OpenKey>(new OpenKey{path})));
    return ERROR_SUCCESS;
}

// Turns the typed text back into bytes; an empty or null name reads "@default". "sz:abc" gives
// REG_SZ with 4 bytes including the NUL, "dword:123" gives 4 bytes of 123 in host order, and
// "hex:0a0b" gives REG_BINARY 0x0a 0x0b.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    std::string path;
    if (!KeyPath(key, nullptr, path)) return ERROR_INVALID_HANDLE;
    std::string name = (valueName && *valueName) ? valueName : "@default";
    char buf[4096];
    if (GetPrivateProfileStringA(path.c_str(), name.c_str(), "", buf, sizeof buf, StoreName()) == 0)
        return ERROR_FILE_NOT_FOUND;
    std::string text(buf);
    std::string bytes;
    DWORD t = REG_SZ;
    if (text.compare(0, 3, "sz:") == 0) {
        bytes = text.substr(3);
        bytes.push_back('\0');
    } else if (text.compare(0, 6, "dword:") == 0) {
        t = REG_DWORD;
        uint32_t v = static_cast<uint32_t>(strtoul(text.c_str() + 6, nullptr, 10));
        bytes.assign(reinterpret_cast<const char*>(&v), 4);
    } else if (text.compare(0, 4, "hex:") == 0) {
        t = REG_BINARY;
        // Digits are read in pairs; an odd last digit is dropped.
        for (size_t i = 4; i + 1 < text.size(); i += 2)
            bytes.push_back(static_cast<char>(strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    } else {
        return ERROR_INVALID_DATA;
    }
    if (type) *type = t;
    // With no size pointer, only a type query without a data buffer is accepted.
    if (!dataSize) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD need = static_cast<DWORD>(bytes.size());
    // With no data buffer this is a size query. With a buffer that is too small, the needed size
    // is reported and nothing is copied.
    if (data) {
        if (*dataSize < need) {
            *dataSize = need;
            return ERROR_MORE_DATA;
        }
        memcpy(data, bytes.data(), need);
    }
    *dataSize = need;
    return ERROR_SUCCESS;
}

// Stores each value as one typed text line. Strings end at their first NUL, and REG_EXPAND_SZ is
// stored as "sz:", so it reads back as REG_SZ. Every other type except REG_DWORD becomes hex and
// reads back as REG_BINARY.
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    std::string path;
    if (!KeyPath(key, nullptr, path)) return ERROR_INVALID_HANDLE;
    if (!data && dataSize) return ERROR_INVALID_PARAMETER;
    std::string text;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::string s(reinterpret_cast<const char*>(data), dataSize);
        size_t nul = s.find('\0');
        if (nul != std::string::npos) s.resize(nul);
        for (char c : s)
            if (c == '\r' || c == '\n') return ERROR_INVALID_DATA;  // one line per value
        text = "sz:" + s;
    } else if (type == REG_DWORD) {
        // Bytes beyond the first four are ignored.
        if (dataSize < 4) return ERROR_INVALID_PARAMETER;
        uint32_t v;
        memcpy(&v, data, 4);
        text = "dword:" + std::to_string(v);
    } else {
        text = "hex:";
        char hex[3];
        for (DWORD i = 0; i < dataSize; ++i) {
            // Two lowercase digits per byte: 0x0a 0x0b become "hex:0a0b".
            snprintf(hex, sizeof hex, "%02x", data[i]);
            text += hex;
        }
    }
    std::string name = (valueName && *valueName) ? valueName : "@default";
    if (platform::RegistryFile().empty()) return ERROR_ACCESS_DENIED;
    MakeParentFolders(platform::RegistryFile());
    // The marker is written again so that a value set through a handle whose section was deleted
    // makes the key visible once more.
    if (!WritePrivateProfileStringA(path.c_str(), "@key", "1", StoreName()) ||
        !WritePrivateProfileStringA(path.c_str(), name.c_str(), text.c_str(), StoreName()))
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    std::string path;
    if (!KeyPath(key, subKey, path)) return ERROR_INVALID_HANDLE;
    if (!KeyExists(path)) return ERROR_FILE_NOT_FOUND;
    // Null key and value names remove the whole section with its values. Subkeys are separate
    // sections and stay.
    WritePrivateProfileStringA(path.c_str(), nullptr, nullptr, StoreName());
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    // Closing a root handle does nothing and succeeds; any other handle is taken out of the table.
    if (!RootName(key).empty()) return ERROR_SUCCESS;
    return Keys().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
