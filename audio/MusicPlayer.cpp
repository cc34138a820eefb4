#include "audio/MusicPlayer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/MidiManager.h"
#include "audio/SoundEngine.h"
#include "engine/Ini.h"
#include "engine/Loading.h"
#include "engine/Log.h"
#include "engine/sandbox/Fence.h"

#include "engine/GraphicsEngine.h"

#include <platform_fence.h>
#include <platform_files.h>
#include <platform_paths.h>
#include <psapi.h>

namespace {

const char* const kSection = "playlist";
const float kMidiGraceSeconds = 5.0f;

// A MIDI song is not asked whether it ended for a while after it was started or
// resumed: it begins only on the performance's next beat.
bool g_MidiGuard = false;
float g_MidiGuardTime = 0.0f;

float DefaultEngineTime() {
    if (CGraphicsEngine::GetInstancePtr()) return EngineTime();
    return static_cast<float>(timeGetTime() * 0.001);
}

enum SongKind { kNone, kMidi, kMod, kStream };

SongKind KindOf(const std::string& extension) {
    static const char* const kMods[] = {"mo3", "it", "xm", "s3m", "mtm", "mod", "umx"};
    static const char* const kStreams[] = {"mp3", "mp2", "mp1", "ogg", "wav"};
    if (extension == "mid") return kMidi;
    for (const char* e : kMods)
        if (extension == e) return kMod;
    for (const char* e : kStreams)
        if (extension == e) return kStream;
    return kNone;
}

void StartGuard() {
    g_MidiGuard = true;
    g_MidiGuardTime = CMusicPlayer::ms_engineTime();
}

// What a song holds once loaded is what the process grew by while loading it.
uint64_t ResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
}

// The INI reader takes a playlist it cannot read as an empty one; a missing
// file is an empty list, anything else there (a FIFO, a folder, no
// permission) is told with its reason.
void LogUnreadablePlaylist(const std::string& file) {
    if (file.empty()) return;
    const std::string refusal = platform::GameFileRefusal(platform::HostPath(file.c_str()));
    if (refusal.empty() || errno == ENOENT || errno == ENOTDIR) return;
    g_Log.PrintBold("error", "Playlist %s: couldn't be read.", file.c_str());
    g_Log.PrintReason(refusal);
}

const char kSongKinds[] = ".mid, .mp3, .mp2, .mp1, .ogg, .wav, .mo3, .it, .xm, .s3m, .mtm, .mod or .umx";

// Why a playlist entry that names no kind of song is left out.
std::string SkipReason(const std::string& name, const std::string& host) {
    if (name.empty()) return "the playlist names no file";
    errno = 0;
    const std::string refusal = platform::GameFileRefusal(host);
    if (!refusal.empty() && errno != ENOENT && errno != ENOTDIR) return refusal;
    return std::string("not a song: the game plays files ending in ") + kSongKinds;
}

// Why a song's loader gave nothing: the file itself first, then the loader's word.
std::string LoadFailureReason(const sandbox::GameFile& opened, SongKind kind, CSoundEngine* engine) {
    if (!opened.IsOpen()) return opened.Refusal();
    if (kind == kMidi) return "the MIDI player could not read it";
    const int code = engine->BASS_ErrorGetCode ? engine->BASS_ErrorGetCode() : BASS_ERROR_UNKNOWN;
    switch (code) {
        case BASS_ERROR_FILEFORM:
        case BASS_ERROR_FORMAT: return "not a sound file the game can read";
        case BASS_ERROR_MEM: return "too large to hold in memory";
        case BASS_ERROR_INIT: return "no sound device";
        default: return "the sound library refused it (error " + std::to_string(code) + ")";
    }
}

const char* const kKindNames[] = {"", "midi", "mod", "stream"};

// A playlist entry's name taken apart: its kind by the text after the last dot
// (without a dot the whole name stands for it), whether it starts with a drive
// and where its file name starts.
struct SongName {
    SongKind kind;
    bool hasDrive;
    size_t fileStart;
};

SongName SplitSongName(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    const size_t dot = name.find_last_of('.');
    std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return {KindOf(extension), name.size() >= 2 && name[1] == ':' && isalpha(static_cast<unsigned char>(name[0])),
            slash == std::string::npos ? 0 : slash + 1};
}

// Left out, but never without a word: a folder or a text file in the list is a player's slip.
void SkipSong(const std::string& name, const SongName& song) {
    const std::string where =
        song.hasDrive || (!name.empty() && name[0] == '/') ? name : CSoundEngine::GetInstance()->m_audioPath + name;
    g_Log.PrintBold("error", "Loading music: (%s) skipped.", name.c_str());
    g_Log.PrintReason(SkipReason(name, platform::HostPath(where.c_str())));
}

void LogSongFailed(int kind, const std::string& name) {
    g_Log.PrintBold("error", "Loading %s music: (%s) failed.", kKindNames[kind], name.c_str());
}

// A song refused before its loader still counts for the loading screen, as
// the loader would have counted it.
void RefuseSong(int kind, const std::string& name, const std::string& reason) {
    CountLoadedResource();
    LogSongFailed(kind, name);
    g_Log.PrintReason(reason);
}

DWORD LoadByKind(SongKind kind, const std::string& loadName, const sandbox::GameFile& opened) {
    CSoundEngine* engine = CSoundEngine::GetInstance();
    switch (kind) {
        case kMidi:
            if (CMidiSegment* segment = MidiLoad(loadName, opened)) return segment->GetHandle();
            return 0;
        case kMod: return engine->LoadModMusic(loadName.c_str(), opened);
        case kStream: return engine->LoadStream(loadName, opened);
        case kNone: break;
    }
    return 0;
}

// While one lives, the current folder is a song's own; the one before comes back after.
class SongFolder {
public:
    SongFolder() = default;
    SongFolder(const SongFolder&) = delete;
    SongFolder& operator=(const SongFolder&) = delete;
    ~SongFolder() {
        if (m_entered) SetCurrentDirectoryA(m_saved.data());
    }
    bool Enter(const std::string& folder) {
        // Remembered whole, however long: a cut one could not be gone back to.
        const DWORD needed = GetCurrentDirectoryA(0, nullptr);
        m_saved.resize(needed ? needed : 1);
        m_entered = needed && GetCurrentDirectoryA(needed, m_saved.data()) < needed &&
                    SetCurrentDirectoryA(folder.c_str());
        return m_entered;
    }

private:
    std::vector<char> m_saved;
    bool m_entered = false;
};

}  // namespace

float (*CMusicPlayer::ms_engineTime)() = DefaultEngineTime;

namespace {

// While one lives, a theme's player reads inside the fence it was made in.
class PlayerFence {
public:
    PlayerFence(const std::string& folder, bool fenced)
        : m_fenced(fenced), m_outer(fenced ? platform::EnterFence(&folder) : nullptr) {}
    ~PlayerFence() {
        if (m_fenced) platform::LeaveFence(m_outer);
    }
    PlayerFence(const PlayerFence&) = delete;
    PlayerFence& operator=(const PlayerFence&) = delete;

private:
    bool m_fenced;
    const std::string* m_outer;
};

}  // namespace

CMusicPlayer::CMusicPlayer(const std::string& playlistFile)
    : m_paused(false), m_playlistFile(playlistFile), m_current(0) {
    if (const std::string* fence = platform::CurrentFence()) {
        m_fence = *fence;
        m_fenced = true;
    }
    const PlayerFence fence(m_fence, m_fenced);
    int64_t current = ReadIniInt(m_playlistFile, kSection, "current");
    m_current = static_cast<int>(std::max<int64_t>(INT_MIN, current - 1));
}

CMusicPlayer::CMusicPlayer() : m_paused(false), m_current(0) {}

CMusicPlayer::~CMusicPlayer() {
    // The preview player has no file to remember its song in. A theme's file
    // is read again inside its fence before it is written.
    const PlayerFence fence(m_fence, m_fenced);
    if (!m_playlistFile.empty())
        WriteIniInt(m_playlistFile, kSection, "current", static_cast<int>(std::min<int64_t>(INT_MAX, int64_t(m_current) + 1)));
    m_songs.clear();
}

bool CMusicPlayer::CurrentValid() const {
    return !m_songs.empty() && static_cast<unsigned>(m_current) < m_songs.size();
}

int CMusicPlayer::SongCount(const std::string& playlistFile) {
    int num = ReadIniInt(playlistFile, kSection, "num");
    if (num > kMaxSongs) {
        g_Log.PrintBold("error", "Playlist %s: num=%d, only the first %d songs are read.", playlistFile.c_str(), num,
                        kMaxSongs);
        num = kMaxSongs;
    }
    return num;
}

void CMusicPlayer::LoadPlaylist() {
    const PlayerFence fence(m_fence, m_fenced);
    g_Log.Print("blue", "Loading playlist:");
    LogUnreadablePlaylist(m_playlistFile);
    m_songs.clear();
    m_tried.clear();
    m_decodedBytes = 0;
    const int num = SongCount(m_playlistFile);
    for (int i = 1; i <= num; ++i) {
        if (m_decodedBytes > kMaxDecodedBytes) {
            g_Log.PrintBold("error", "Playlist %s: the songs loaded hold more than %llu MiB, songs %d to %d are left out.",
                            m_playlistFile.c_str(), static_cast<unsigned long long>(kMaxDecodedBytes >> 20), i, num);
            break;
        }
        char key[32];
        snprintf(key, sizeof key, "song%d", i);
        LoadSong(ReadIniString(m_playlistFile, kSection, key));
    }
    g_Log.Print("green", "complete:");
}

void CMusicPlayer::LoadSong(const std::string& name) {
    const SongName song = SplitSongName(name);
    if (song.kind == kNone) {
        SkipSong(name, song);
        return;
    }
    // Paths past MAX_PATH do not fit the loaders' buffers; cutting them would
    // name another file.
    if (name.size() >= MAX_PATH) {
        RefuseSong(song.kind, name, "the name is longer than a path may be");
        return;
    }
    // A full path (a drive letter, or a host path from the file dialog) loads
    // from its own folder, by its base name.
    SongFolder folder;
    std::string loadName = name;
    if ((song.hasDrive || name[0] == '/') && song.fileStart > 0) {
        if (!folder.Enter(name.substr(0, song.fileStart))) {
            RefuseSong(song.kind, name, "its folder cannot be entered");
            return;
        }
        loadName = name.substr(song.fileStart);
    } else if (song.hasDrive) {
        // A drive without a folder names its current folder, which is ours.
        loadName = name.substr(2);
    }
    LoadOpenedSong(name, loadName, song.kind);
}

void CMusicPlayer::LoadOpenedSong(const std::string& name, const std::string& loadName, int kind) {
    CSoundEngine* engine = CSoundEngine::GetInstance();
    // Opened once, through the fence (a theme's songs stay inside the game
    // folder), and the song's loader reads what opened.
    const sandbox::GameFile opened(platform::HostPath((engine->m_audioPath + loadName).c_str()));
    const bool missing = opened.Error() == ENOENT || opened.Error() == ENOTDIR;
    if (!opened.IsOpen() && (sandbox::CurrentFence() || !missing)) {
        RefuseSong(kind, name, opened.Refusal());
        return;
    }
    // The loaders read no file larger than this: told as it is, not as a file they cannot read.
    if (opened.Size() > platform::kMaxReadFileSize) {
        RefuseSong(kind, name, "larger than " + std::to_string(platform::kMaxReadFileSize >> 20) +
                                   " MiB, the most the game reads of a song");
        return;
    }
    // A file named again, under any name, shares what its first load gave.
    std::tuple<uint64_t, uint64_t, int> file(0, 0, kind);
    const bool known = opened.Identity(std::get<0>(file), std::get<1>(file));
    auto tried = known ? m_tried.find(file) : m_tried.end();
    DWORD handle = 0;
    if (tried != m_tried.end()) {
        // No load, so nothing for the loading screen to count or draw.
        handle = tried->second;
    } else {
        const uint64_t before = ResidentBytes();
        handle = LoadByKind(static_cast<SongKind>(kind), loadName, opened);
        const uint64_t after = ResidentBytes();
        if (after > before) m_decodedBytes += after - before;
        if (known) m_tried[file] = handle;
    }
    static const DWORD kRecordKinds[] = {0, CSoundRecord::kMidiSegment, CSoundRecord::kModMusic,
                                         CSoundRecord::kStream};
    if (handle) {
        m_songs.emplace_back(kRecordKinds[kind], handle, loadName);
        g_Log.Print("darkgray", "Loading %s music: (%s) complete.", kKindNames[kind], loadName.c_str());
    } else {
        LogSongFailed(kind, loadName);
        g_Log.PrintReason(LoadFailureReason(opened, static_cast<SongKind>(kind), engine));
    }
}

void CMusicPlayer::Play() {
    if (!CurrentValid()) return;
    const CSoundRecord& song = m_songs[m_current];
    CSoundEngine* engine = CSoundEngine::GetInstance();
    float volume = engine->m_volumes[2];
    switch (song.m_kind) {
        case CSoundRecord::kMidiSegment:
            MidiPlay(MidiSegmentFromHandle(song.m_handle));
            StartGuard();
            break;
        case CSoundRecord::kModMusic: {
            // The fixed scale 100 here, not the library's maximum volume.
            long double v = std::trunc(static_cast<long double>(volume) * 100.0L);
            int libraryVolume = std::fabs(v) < 2147483647.0L ? static_cast<int>(v) : 0;
            engine->BASS_ChannelSetAttributes(song.m_handle, -1, libraryVolume, -101);
            engine->BASS_ChannelSetPosition(song.m_handle, 0);
            engine->BASS_MusicPlay(song.m_handle);
            break;
        }
        case CSoundRecord::kStream:
            engine->BASS_ChannelSetAttributes(song.m_handle, -1, engine->ConvertVolume(volume), -101);
            engine->BASS_ChannelSetPosition(song.m_handle, 0);
            engine->BASS_StreamPlay(song.m_handle, FALSE, 0);  // never looped: its end is the song's end
            break;
    }
}

void CMusicPlayer::Stop() {
    if (!CurrentValid()) return;
    const CSoundRecord& song = m_songs[m_current];
    if (song.m_kind == CSoundRecord::kMidiSegment)
        MidiStop();
    else
        CSoundEngine::GetInstance()->BASS_ChannelStop(song.m_handle);
}

void CMusicPlayer::NextSong() {
    Stop();
    int64_t next = int64_t(m_current) + 1;
    m_current = next < static_cast<int64_t>(m_songs.size()) ? static_cast<int>(next) : 0;
    Play();
}

void CMusicPlayer::PreviousSong() {
    Stop();
    int64_t previous = int64_t(m_current) - 1;
    m_current = previous < 0 ? static_cast<int>(m_songs.size()) - 1 : static_cast<int>(previous);
    if (m_current >= 0) Play();
}

void CMusicPlayer::Pause() {
    m_paused = true;
    // Streams and modules are held by the paused device; MIDI pauses itself.
    if (CurrentValid() && m_songs[m_current].m_kind == CSoundRecord::kMidiSegment)
        MidiPause(MidiSegmentFromHandle(m_songs[m_current].m_handle));
}

void CMusicPlayer::Resume() {
    if (!m_paused) return;
    m_paused = false;
    if (CurrentValid() && m_songs[m_current].m_kind == CSoundRecord::kMidiSegment) {
        MidiResume(MidiSegmentFromHandle(m_songs[m_current].m_handle));
        StartGuard();
    }
}

void CMusicPlayer::SetVolume(float volume) {
    if (!CurrentValid()) return;
    const CSoundRecord& song = m_songs[m_current];
    switch (song.m_kind) {
        case CSoundRecord::kMidiSegment: MidiSetVolume(MidiSegmentFromHandle(song.m_handle), volume); break;
        case CSoundRecord::kModMusic: CSoundEngine::GetInstance()->SetModMusicVolume(song.m_handle, volume); break;
        case CSoundRecord::kStream: CSoundEngine::GetInstance()->SetChannelVolume(song.m_handle, volume); break;
    }
}

void CMusicPlayer::Update() {
    if (g_MidiGuard) {
        if (ms_engineTime() - g_MidiGuardTime < kMidiGraceSeconds) return;
        g_MidiGuard = false;
    }
    if (!CurrentValid()) return;
    const CSoundRecord& song = m_songs[m_current];
    bool going;
    if (song.m_kind == CSoundRecord::kMidiSegment)
        going = MidiIsPlaying(MidiSegmentFromHandle(song.m_handle));
    else
        going = CSoundEngine::GetInstance()->BASS_ChannelIsActive(song.m_handle) != 0;
    if (!going) NextSong();
}
