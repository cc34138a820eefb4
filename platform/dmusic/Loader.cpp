/*
 * Loads MIDI files as DirectMusic segments and creates the loader and performance objects.
 * LoadObjectFromFile converts the wide file name to the game's code page. It puts the search
 * directory in front of any name that is not rooted, opens the file and looks it up by its
 * (device, inode) identity in a cache that holds one reference per segment. On a miss it parses
 * the bytes into a MidiSong and wraps that in a new Segment. SetSearchDirectory with clear,
 * ReleaseObjectByUnknown and the destructor drop cached references.
 */
#include "Objects.h"
#include "platform.h"
#include "win32.h"

namespace dmusic {

namespace {

// A name with a character the game's code page lacks cannot name a file.
bool WideToNarrow(const WCHAR* text, std::string& out) {
    // Two passes: the first gets the length including the terminating NUL, and the second fails if
    // any character had to be replaced by the default character. The NUL is then dropped by
    // resize(n - 1).
    out.clear();
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    std::string buffer(static_cast<size_t>(n), '\0');
    BOOL usedDefault = FALSE;
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, &buffer[0], n, nullptr, &usedDefault) != n || usedDefault)
        return false;
    buffer.resize(static_cast<size_t>(n - 1));
    out = buffer;
    return true;
}

bool IsRooted(const std::string& path) {
    // A drive prefix such as "C:", or a leading slash or backslash, counts as rooted. Other names
    // get the search directory in front.
    if (path.size() >= 2 && path[1] == ':') return true;
    return !path.empty() && (path[0] == '\\' || path[0] == '/');
}

}  // namespace

Loader::~Loader() { ClearCache(); }

void Loader::ClearCache() {
    // Releases only the reference each entry holds, so a segment that callers still reference
    // stays alive.
    for (auto& entry : m_cache) entry.second->Release();
    m_cache.clear();
}

HRESULT Loader::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirectMusicLoader8) {
        *object = static_cast<IDirectMusicLoader8*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT Loader::SetSearchDirectory(REFGUID objectClass, const WCHAR* path, BOOL clear) {
    if (!path) return E_POINTER;
    // Only the all-types class and the segment class are accepted, and the path must exist on the
    // host. The cache is emptied before the directory changes.
    if (objectClass != GUID_DirectMusicAllTypes && objectClass != CLSID_DirectMusicSegment)
        return DMUS_E_TYPE_UNSUPPORTED;
    std::string narrow;
    if (!WideToNarrow(path, narrow) || !platform::HostExists(platform::HostPath(narrow.c_str())))
        return DMUS_E_LOADER_BADPATH;
    if (clear) ClearCache();
    m_searchDirectory = narrow;
    return S_OK;
}

HRESULT Loader::ReleaseObjectByUnknown(IUnknown* object) {
    if (!object) return E_POINTER;
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        // Found only if the pointer is a cached segment; otherwise S_FALSE is returned and nothing
        // is released.
        if (static_cast<IUnknown*>(it->second) == object) {
            it->second->Release();
            m_cache.erase(it);
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT Loader::LoadObjectFromFile(REFCLSID classId, REFIID iid, const WCHAR* fileName, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!fileName) return E_POINTER;
    if (classId != CLSID_DirectMusicSegment) return DMUS_E_TYPE_UNSUPPORTED;
    std::string name;
    if (!WideToNarrow(fileName, name) || name.empty()) return DMUS_E_LOADER_BADPATH;
    if (!IsRooted(name) && !m_searchDirectory.empty()) name = m_searchDirectory + "\\" + name;
    std::string host = platform::HostPath(name.c_str());

    // Opened once, and known by the file it is rather than by its name.
    const int fd = platform::OpenGameFile(host);
    if (fd < 0) return DMUS_E_LOADER_FAILEDOPEN;
    std::pair<uint64_t, uint64_t> file;
    const bool known = platform::FileIdentity(fd, file.first, file.second);
    // When the file's identity is unknown, the cache is bypassed and every load parses the file
    // again.
    auto cached = known ? m_cache.find(file) : m_cache.end();
    if (cached != m_cache.end()) {
        platform::CloseGameFile(fd);
        // A cache hit hands out a new reference through QueryInterface; the cache keeps its own.
        return cached->second->QueryInterface(iid, object);
    }
    std::string bytes;
    const bool read = platform::ReadWholeFile(platform::OpenFilePath(fd), bytes);
    platform::CloseGameFile(fd);
    if (!read) return DMUS_E_LOADER_FAILEDOPEN;
    auto song = std::make_shared<MidiSong>();
    std::string error;
    if (!ParseMidiFile(bytes, *song, error)) return DMUS_E_UNSUPPORTED_STREAM;

    Segment* segment = new Segment(song);
    HRESULT hr = segment->QueryInterface(iid, object);
    if (FAILED(hr)) {
        segment->Release();
        return hr;
    }
    if (known)
        m_cache[file] = segment;  // keeps the creation reference
    else
        segment->Release();
    return S_OK;
}

}  // namespace dmusic

using dmusic::Loader;
using dmusic::Performance;

HRESULT DMusicCreateInstance(REFCLSID clsid, REFIID iid, void** object) {
    IUnknown* unknown = nullptr;
    if (clsid == CLSID_DirectMusicLoader)
        unknown = new Loader();
    else if (clsid == CLSID_DirectMusicPerformance)
        unknown = new Performance();
    else
        return REGDB_E_CLASSNOTREG;
    HRESULT hr = unknown->QueryInterface(iid, object);
    unknown->Release();  // the caller's reference is the one QueryInterface added
    return hr;
}
