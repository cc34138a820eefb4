// Version resources. A module of ours exports its version strings as a table;
// the block handed out is "KVER" followed by "key\0value\0" pairs and a final
// "\0", and VerQueryValueA answers "\StringFileInfo\040904E4\<key>" from it.
#include "platform_paths.h"
#include "winver.h"

#include <dlfcn.h>

#include <string>

namespace {

// VerQueryValueA recognises a block by these four bytes.
const char kMagic[4] = {'K', 'V', 'E', 'R'};
const char kStringPrefix[] = "\\StringFileInfo\\040904E4\\";

bool BuildBlock(LPCSTR fileName, std::string& block) {
    if (!fileName) return false;
    std::string host = platform::HostPath(fileName);
    void* module = dlopen(host.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) return false;
    // The table is an array of string pointers: key, value, key, value, and so on, ended by a
    // null.
    auto table = reinterpret_cast<const char* const*>(dlsym(module, KOLVAR_VERSION_TABLE));
    bool found = table != nullptr;
    if (found) {
        block.assign(kMagic, sizeof kMagic);
        // The loop stops at the first null key or value, so a trailing key without a value is
        // dropped. For example, {"FileVersion", "1.0", nullptr} gives "KVER" followed by
        // "FileVersion\0", "1.0\0" and "\0".
        for (size_t i = 0; table[i] && table[i + 1]; i += 2) {
            block.append(table[i]).push_back('\0');
            block.append(table[i + 1]).push_back('\0');
        }
        block.push_back('\0');
    }
    // The strings are copied into block before the module is closed, since its table pointers are
    // not used after that.
    dlclose(module);
    return found;
}

}  // namespace

// The size comes from the same build that GetFileVersionInfoA repeats, so a buffer of this length
// is enough for it.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    std::string block;
    if (!BuildBlock(fileName, block)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD length, LPVOID data) {
    std::string block;
    if (!data || !BuildBlock(fileName, block)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    if (length < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(data, block.data(), block.size());
    return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
    if (buffer) *buffer = nullptr;
    if (length) *length = 0;
    const size_t prefix = sizeof kStringPrefix - 1;
    if (!block || !subBlock || !buffer || memcmp(block, kMagic, sizeof kMagic) != 0 ||
        strncasecmp(subBlock, kStringPrefix, prefix) != 0) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    // The key is everything after the prefix, whose letters may be in any case.
    const char* key = subBlock + prefix;
    const char* p = static_cast<const char*>(block) + sizeof kMagic;
    // The final empty key ends the search.
    while (*p) {
        const char* value = p + strlen(p) + 1;
        if (strcasecmp(p, key) == 0) {
            *buffer = const_cast<char*>(value);
            if (length) *length = static_cast<UINT>(strlen(value) + 1);
            return TRUE;
        }
        p = value + strlen(value) + 1;
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
}
