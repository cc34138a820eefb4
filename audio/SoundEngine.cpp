/*
 * Loads the sound library at run time, resolves every call it needs, opens the output device on
 * the graphics engine's window and starts the MIDI player beside it. Samples, streams and module
 * music are opened as files through the sandbox and their handles passed to the library; sample
 * loads are held to the theme's and the calling script's byte budgets. Playback scales each of
 * three category volumes, read from the settings at construction and written back at destruction,
 * to the library's maximum volume. Between BeginSoundList and EndSoundList every load is recorded,
 * and UnloadAll frees the recorded handles. Handle names feed the sound test view.
 */
#include "audio/SoundEngine.h"

#include <platform_paths.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/Loading.h"
#include "engine/Log.h"
#include "engine/sandbox/Fence.h"
#include "engine/sandbox/HostLoad.h"
#include "engine/sandbox/Sandbox.h"
#include "engine/Settings.h"

#include "audio/MidiManager.h"
#include "audio/MusicPlayer.h"
#include "audio/SoundTestView.h"

#include "engine/GraphicsEngine.h"

namespace {

// Category index to setting: 0 background, 1 game, 2 music; the music player plays at
// m_volumes[2].
const settings::Id kVolumeSettings[3] = {settings::Id::BackgroundVolume, settings::Id::GameVolume,
                                         settings::Id::MusicVolume};
// Passed as the max argument of BASS_SampleLoad, so one sample plays at most five times at once.
const int kSampleMaxPlaybacks = 5;
// The game cannot run without its audio library: a failure, so not exit code 0.
const int kExitNoAudioLibrary = 1;

// The window the device belongs to: the graphics engine's, which is created
// here when the launcher reaches the sound engine first (it may have no window yet).
HWND EngineWindow() {
    return CGraphicsEngine::GetInstance()->GetWindow();
}

[[noreturn]] void EndWithoutAudioLibrary() {
    g_Log.PrintBold("red", "Error: (SoundEngine) Couldn't load temp file.");
    MessageBoxA(nullptr, "Couldn't load the audio library.\n See log.html for detail.", "Error !",
                MB_OK | MB_ICONERROR);
    // Ends the process from inside the constructor or Resolve, so no engine is ever returned half
    // built.
    exit(kExitNoAudioLibrary);
}

// T is deduced from the member the pointer goes into, so each entry gets the signature its
// declaration gives; every name is checked before the device is opened.
template <class T>
void Resolve(HMODULE library, const char* name, T& entry) {
    entry = reinterpret_cast<T>(GetProcAddress(library, name));
    if (!entry) {
        // A library without one of the calls cannot be used at all.
        g_Log.PrintBold("red", "Error: (SoundEngine) Missing entry point: %s", name);
        EndWithoutAudioLibrary();
    }
}

}  // namespace

CSoundEngine* CSoundEngine::GetInstance() { return CSingleton<CSoundEngine>::GetInstance(); }

// Order matters: the path default, the library, all entry points, then the device, volumes and
// MIDI, each needing the ones before.
CSoundEngine::CSoundEngine() : m_recording(false), m_musicPlayer(nullptr), m_library(nullptr) {
    g_Log.Print("blue", "Initializing sound engine");
    // The trailing backslash lets FullPath append a bare file name.
    strcpy(m_audioPath, ".\\");
    m_musicPlayer = nullptr;
    for (auto& v : m_volumes) v = 0.0f;

    m_library = LoadLibraryA("sound.dll");
    if (!m_library) EndWithoutAudioLibrary();

    Resolve(m_library, "BASS_ErrorGetCode", BASS_ErrorGetCode);
    Resolve(m_library, "BASS_Init", BASS_Init);
    Resolve(m_library, "BASS_Free", BASS_Free);
    Resolve(m_library, "BASS_Start", BASS_Start);
    Resolve(m_library, "BASS_Stop", BASS_Stop);
    Resolve(m_library, "BASS_Pause", BASS_Pause);
    Resolve(m_library, "BASS_SampleLoad", BASS_SampleLoad);
    Resolve(m_library, "BASS_SamplePlay", BASS_SamplePlay);
    Resolve(m_library, "BASS_SampleStop", BASS_SampleStop);
    Resolve(m_library, "BASS_SamplePlayEx", BASS_SamplePlayEx);
    Resolve(m_library, "BASS_SampleFree", BASS_SampleFree);
    Resolve(m_library, "BASS_SetVolume", BASS_SetVolume);
    Resolve(m_library, "BASS_MusicLoad", BASS_MusicLoad);
    Resolve(m_library, "BASS_MusicPlay", BASS_MusicPlay);
    Resolve(m_library, "BASS_MusicFree", BASS_MusicFree);
    Resolve(m_library, "BASS_ChannelIsActive", BASS_ChannelIsActive);
    Resolve(m_library, "BASS_MusicSetAmplify", BASS_MusicSetAmplify);
    Resolve(m_library, "BASS_ChannelSetAttributes", BASS_ChannelSetAttributes);
    Resolve(m_library, "BASS_StreamCreateFile", BASS_StreamCreateFile);
    Resolve(m_library, "BASS_StreamPlay", BASS_StreamPlay);
    Resolve(m_library, "BASS_StreamFree", BASS_StreamFree);
    Resolve(m_library, "BASS_ChannelStop", BASS_ChannelStop);
    Resolve(m_library, "BASS_GetConfig", BASS_GetConfig);
    Resolve(m_library, "BASS_ChannelSetPosition", BASS_ChannelSetPosition);
    Resolve(m_library, "BASS_ChannelSetSync", BASS_ChannelSetSync);
    Resolve(m_library, "BASS_SetConfig", BASS_SetConfig);

    HWND window = EngineWindow();
    // Device 1 at 44100 Hz on the engine window; a failure is logged, not fatal, and later loads
    // and plays then fail one by one.
    if (!BASS_Init(1, 44100, 0, window, nullptr)) {
        g_Log.PrintBold("red", "Error: (SoundEngine) Couldn't create sound device.");
        g_Log.PrintReason("no sound output could be opened; the game runs without sound");
    }

    for (auto& v : m_volumes) v = 1.0f;
    for (int i = 0; i < 3; ++i) m_volumes[i] = settings::ReadFloat(kVolumeSettings[i]);

    // MIDI is opened on the same window; its result is not checked here.
    MidiInit(window);

    m_musicPlayer = nullptr;
    m_recording = false;
    g_Log.Print("green", "Complete");
}

// Volumes are saved first; the music player goes before MidiShutdown and BASS_Free, while the
// players its songs were loaded on still exist.
CSoundEngine::~CSoundEngine() {
    for (int i = 0; i < 3; ++i) settings::WriteFloat(kVolumeSettings[i], m_volumes[i]);
    delete m_musicPlayer;
    m_musicPlayer = nullptr;
    MidiShutdown();
    if (m_library) {
        BASS_Free();
        FreeLibrary(m_library);
        m_library = nullptr;
    }
    m_records.clear();
}

// Scales a 0..1 volume to the library's maximum: with a maximum of 100, 0.555f gives 55.500002,
// truncated to 55.
int CSoundEngine::ConvertVolume(float volume) const {
    // Extended precision, truncated toward zero; the low 32 bits are passed on.
    const float scale = static_cast<float>(static_cast<DWORD>(BASS_GetConfig(BASS_CONFIG_MAXVOL)));
    long double value = std::trunc(static_cast<long double>(scale) * static_cast<long double>(volume));
    // The bound keeps the int64 cast defined; 4294967396 then passes on as 100.
    if (!(std::fabs(value) < 9.2e18L)) return 0;  // NaN or out of any range: silence
    return static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(value)));
}

// The same with a factor: volume 0.5, factor 0.5 and maximum 100 give 25.
int CSoundEngine::ConvertVolume(float volume, float factor) const {
    const float scale = static_cast<float>(static_cast<DWORD>(BASS_GetConfig(BASS_CONFIG_MAXVOL)));
    long double value = std::trunc(static_cast<long double>(volume) * static_cast<long double>(factor) *
                                   static_cast<long double>(scale));
    if (!(std::fabs(value) < 9.2e18L)) return 0;
    return static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(value)));
}

// Only 0, 1 and 2 pass; callers then report channel 0 and play nothing.
bool CSoundEngine::ValidCategory(int category) const {
    if (category >= 0 && category < 3) return true;
    g_Log.PrintBold("red", "Error: (SoundEngine) Invalid volume category: %d", category);
    return false;
}

// A null name counts as empty. The path is filled even when too long, so callers can log it; false
// means it needs MAX_PATH bytes or more with its terminator.
bool CSoundEngine::FullPath(const char* name, std::string& path) const {
    path = m_audioPath;
    path += name ? name : "";
    return path.size() < MAX_PATH;
}

std::string CSoundEngine::HandleName(DWORD handle) const {
    auto it = m_handleNames.find(handle);
    return it == m_handleNames.end() ? std::string() : it->second;
}

// Reports to the sound test view and hands the channel back, so the Play calls return it in one
// expression.
DWORD CSoundEngine::Played(DWORD handle, DWORD channel, int category, float volume) const {
    CSoundTestView::OnPlay(HandleName(handle), channel, category, volume);
    return channel;
}

// Room is the smaller of the theme's remainder, only while recording, and the call's; the
// library's sample cap is lowered to held plus room for this one load. Held 10 MiB, room 6 MiB and
// a 64 MiB cap: the cap is 16 MiB during the load, then 64 again.
DWORD CSoundEngine::LoadSample(const std::string& path, const std::string& source, uint64_t callLeft,
                               std::string& reason) {
    const DWORD held = BASS_GetConfig(BASS_CONFIG_SAMPLEHELD);
    const DWORD limit = BASS_GetConfig(BASS_CONFIG_SAMPLEBYTES);
    // A theme's sample decodes only into what is left of the theme's budget,
    // and a script's only into what is left of its call's.
    const uint64_t left = m_recording ? kThemeSoundBytes - std::min(kThemeSoundBytes, m_themeSoundBytes) : UINT64_MAX;
    const uint64_t room = std::min(left, callLeft);
    // held + room saturates at UINT64_MAX instead of wrapping.
    const uint64_t bound = std::min<uint64_t>(limit, room > UINT64_MAX - held ? UINT64_MAX : held + room);
    DWORD handle = 0;
    // No room at all is told as too large without a load.
    bool tooLarge = room == 0;
    if (room > 0) {
        if (bound < limit) BASS_SetConfig(BASS_CONFIG_SAMPLEBYTES, static_cast<DWORD>(bound));
        handle = BASS_SampleLoad(FALSE, source.c_str(), 0, 0, kSampleMaxPlaybacks, 0);
        // A memory error counts as too large only when the cap was lowered; otherwise it is an
        // ordinary load failure.
        tooLarge = !handle && bound < limit && BASS_ErrorGetCode() == BASS_ERROR_MEM;
        if (bound < limit) BASS_SetConfig(BASS_CONFIG_SAMPLEBYTES, limit);
    }
    if (tooLarge) {
        // When the call's budget was the tighter one the script gets the reason; otherwise the
        // theme's limit is logged here and reason stays empty.
        if (left > callLeft) {
            reason = "decoding it would take more than is left of the script's budget";
            return 0;
        }
        g_Log.PrintBold("red", "Error: (SoundEngine) the theme's sounds may hold no more than %llu MiB decoded: %s is refused",
                        static_cast<unsigned long long>(kThemeSoundBytes >> 20), path.c_str());
        return 0;
    }
    if (!handle) return 0;
    const DWORD now = BASS_GetConfig(BASS_CONFIG_SAMPLEHELD);
    // The growth of held bytes is what this load decoded; a shrink counts as 0.
    const uint64_t made = now > held ? now - held : 0;
    // A script pays for what its load decoded; past what it may make the sample goes again.
    if (!sandbox::ChargeHostBytes(made)) {
        BASS_SampleFree(handle);
        reason = sandbox::HostBytesRefusal();
        return 0;
    }
    // Only theme loads count toward the theme's budget, which UnloadAll resets.
    if (m_recording) m_themeSoundBytes += made;
    return handle;
}

// Counted before anything can fail, so every request advances the loading screen once.
DWORD CSoundEngine::LoadSound(const char* name) {
    CountLoadedResource();
    std::string path;
    if (!FullPath(name, path)) {
        g_Log.PrintBold("red", "Error: (SoundEngine) Couldn't load sound file: %s", path.c_str());
        return 0;
    }
    // Opened once, through the fence a script's or a theme's load stands in,
    // and the library reads what opened. A script's request that failed
    // before is refused at once.
    sandbox::LoadedFile file("sound", platform::HostPath(path.c_str()), std::string());
    if (file.Refused()) return 0;
    std::string reason;
    DWORD handle = 0;
    if (!file.File().IsOpen())
        reason = file.File().Refusal();
    else if (file.Afford(0, reason))
        handle = LoadSample(path, file.File().Path(), file.BytesLeft(), reason);
    if (!handle) {
        g_Log.PrintBold("red", "Error: (SoundEngine) Couldn't load sound file: %s", path.c_str());
        if (!reason.empty()) g_Log.PrintReason(reason);
        file.Failed();
        return 0;
    }
    g_Log.Print("darkgray", "Loading sound: (%s) complete.", path.c_str());
    // Keyed by the name as asked for, without the audio path, for the test view.
    m_handleNames[handle] = name;
    // Recorded only during a sound list, so UnloadAll frees it.
    if (m_recording) m_records.emplace_back(CSoundRecord::kSample, handle, path);
    return handle;
}

DWORD CSoundEngine::PlaySound(DWORD sample, int category) {
    if (!ValidCategory(category)) return Played(sample, 0, category, 0.0f);
    return Played(sample, BASS_SamplePlayEx(sample, 0, -1, ConvertVolume(m_volumes[category]), -101, -1), category,
                  m_volumes[category]);
}

DWORD CSoundEngine::PlaySoundScaled(DWORD sample, float factor, int category) {
    if (!ValidCategory(category)) return Played(sample, 0, category, 0.0f);
    return Played(sample, BASS_SamplePlayEx(sample, 0, -1, ConvertVolume(m_volumes[category], factor), -101, -1),
                  category, m_volumes[category] * factor);
}

// The same as PlaySound but for the last argument, 1 instead of -1.
DWORD CSoundEngine::PlaySoundLooped(DWORD sample, int category) {
    if (!ValidCategory(category)) return Played(sample, 0, category, 0.0f);
    return Played(sample, BASS_SamplePlayEx(sample, 0, -1, ConvertVolume(m_volumes[category]), -101, 1), category,
                  m_volumes[category]);
}

void CSoundEngine::StopSample(DWORD sample) {
    // The name is looked up before the stop, while the handle is still known.
    CSoundTestView::OnStop(sample, HandleName(sample));
    BASS_SampleStop(sample);
}

// Each path through here counts the resource exactly once: the early returns count themselves, the
// other overload counts the rest.
DWORD CSoundEngine::LoadStream(const std::string& name) {
    std::string path;
    const bool fits = FullPath(name.c_str(), path);
    std::unique_ptr<sandbox::LoadedFile> file;
    if (fits) file.reset(new sandbox::LoadedFile("stream", platform::HostPath(path.c_str()), std::string()));
    if (!fits || file->Refused()) {
        CountLoadedResource();
        // While recording, a refused stream still leaves a record, with handle 0.
        if (m_recording) m_records.emplace_back(CSoundRecord::kStream, 0, path);
        return 0;
    }
    std::string reason;
    // The budget is checked only for an opened file; an unopened one is left to the other overload
    // to report.
    if (file->File().IsOpen() && !file->Afford(0, reason)) {
        CountLoadedResource();
        g_Log.PrintBold("red", "Error: (SoundEngine) Couldn't open stream file: %s", path.c_str());
        g_Log.PrintReason(reason);
        return 0;
    }
    const DWORD handle = LoadStream(name, file->File());
    if (!handle) file->Failed();
    return handle;
}

// The path is rebuilt only for the log and the record. A missing file gives 0 silently; any other
// refusal is logged.
DWORD CSoundEngine::LoadStream(const std::string& name, const sandbox::GameFile& file) {
    CountLoadedResource();
    std::string path;
    FullPath(name.c_str(), path);
    DWORD handle = 0;
    if (!file.IsOpen() && file.Error() != ENOENT && file.Error() != ENOTDIR) {
        // Streams fail quietly, but one refused for what or where it is is told.
        g_Log.PrintBold("red", "Error: (SoundEngine) Couldn't open stream file: %s", path.c_str());
        g_Log.PrintReason(file.Refusal());
    } else if (file.IsOpen()) {
        // The library keeps a descriptor of its own on what opened here.
        handle = BASS_StreamCreateFile(FALSE, file.Path().c_str(), 0, 0, 0);
    }
    if (handle) m_handleNames[handle] = name;
    // Recorded even with handle 0.
    if (m_recording) m_records.emplace_back(CSoundRecord::kStream, handle, path);
    return handle;
}

void CSoundEngine::PlayStream(DWORD stream, int category, bool loop) {
    if (!ValidCategory(category)) {
        Played(stream, 0, category, 0.0f);
        return;
    }
    // The stream handle is itself the channel the test view is told of.
    Played(stream, stream, category, m_volumes[category]);
    BASS_ChannelSetAttributes(stream, -1, ConvertVolume(m_volumes[category]), -101);
    BASS_ChannelSetPosition(stream, 0);
    if (loop) {
        // A looped stream gets an end sync carrying its category, so each loop end re-applies that
        // category's current volume.
        BASS_StreamPlay(stream, FALSE, BASS_SAMPLE_LOOP);
        BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, &CSoundEngine::StreamEndSyncProc, static_cast<DWORD>(category));
    } else {
        BASS_StreamPlay(stream, FALSE, 0);
    }
}

// A name too long for a path is counted here, since the other overload is never reached.
DWORD CSoundEngine::LoadModMusic(const char* name) {
    std::string path;
    if (!FullPath(name, path)) {
        CountLoadedResource();
        return 0;
    }
    return LoadModMusic(name, sandbox::GameFile(platform::HostPath(path.c_str())));
}

DWORD CSoundEngine::LoadModMusic(const char* name, const sandbox::GameFile& file) {
    CountLoadedResource();
    std::string path;
    // An unopened file gives 0 without a log; the music player looks up the reason itself.
    if (!FullPath(name, path) || !file.IsOpen()) return 0;
    DWORD handle = BASS_MusicLoad(FALSE, file.Path().c_str(), 0, 0, 0, 0);
    if (!handle) return 0;
    m_handleNames[handle] = name;
    if (m_recording) m_records.emplace_back(CSoundRecord::kModMusic, handle, path);
    return handle;
}

void CSoundEngine::StopChannel(DWORD channel) {
    CSoundTestView::OnStop(channel, HandleName(channel));
    BASS_ChannelStop(channel);
}

void CSoundEngine::SetChannelVolume(DWORD channel, float volume) {
    BASS_ChannelSetAttributes(channel, -1, ConvertVolume(volume), -101);
}

// The same call as SetChannelVolume; modules and streams take volume alike.
void CSoundEngine::SetModMusicVolume(DWORD music, float volume) {
    BASS_ChannelSetAttributes(music, -1, ConvertVolume(volume), -101);
}

bool CSoundEngine::Start() {
    // Success is exactly 1; anything else is logged and reported as false.
    if (BASS_Start() != 1) {
        g_Log.PrintBold("red", "Error: (SoundEngine) Couldn't start sound device.");
        return false;
    }
    return true;
}

bool CSoundEngine::Pause() {
    // Streams and modules of the music player rely on this device pause to stop.
    if (BASS_Pause() != 1) {
        g_Log.PrintBold("red", "Error: (SoundEngine) Couldn't pause sound device.");
        return false;
    }
    return true;
}

void CSoundEngine::SetAudioPath(const char* folder) {
    g_Log.Print("blue", "Setting audio path:");
    if (!folder) folder = "";
    // A folder of n characters needs n + 2 bytes with the backslash and terminator, so n + 1 >=
    // size is refused; "music" becomes "music\".
    if (strlen(folder) + 1 >= sizeof m_audioPath) {
        // The old folder stays rather than a cut one.
        g_Log.PrintBold("red", "Error: (SoundEngine) Audio path too long: %s", folder);
        return;
    }
    snprintf(m_audioPath, sizeof m_audioPath, "%s\\", folder);
    g_Log.Print("darkgray", "path = %s", folder);
    g_Log.Print("green", "Complete");
}

void CSoundEngine::Update() {
    // Lets the music player advance to the next song when the current one has ended.
    if (m_musicPlayer) m_musicPlayer->Update();
}

void CSoundEngine::BeginSoundList() {
    // Forgets the records without freeing their handles, so a later UnloadAll frees only what was
    // loaded since this call.
    m_records.clear();
    m_recording = true;
}

void CSoundEngine::EndSoundList() { m_recording = false; }

void CSoundEngine::UnloadAll() {
    // The theme's samples go, and its budget with them.
    m_themeSoundBytes = 0;
    for (const CSoundRecord& record : m_records) {
        switch (record.m_kind) {
            case CSoundRecord::kSample:
                BASS_SampleStop(record.m_handle);
                BASS_SampleFree(record.m_handle);
                break;
            case CSoundRecord::kModMusic:
                BASS_ChannelStop(record.m_handle);
                BASS_MusicFree(record.m_handle);
                break;
            case CSoundRecord::kStream:
                BASS_ChannelStop(record.m_handle);
                BASS_StreamFree(record.m_handle);
                break;
            case CSoundRecord::kMidiSegment:
                // MIDI plays on one shared performance, so stopping it stops whatever MIDI song
                // plays.
                MidiStop();
                MidiUnload(MidiSegmentFromHandle(record.m_handle));
                break;
        }
        // The name goes with the handle, so the test view no longer names a reused handle after
        // it.
        m_handleNames.erase(record.m_handle);
        g_Log.Print("darkgray", "unloading sound file: (%s) complete", record.m_name.c_str());
    }
}

void CSoundEngine::StreamEndSyncProc(HSYNC, DWORD channel, DWORD, DWORD user) {
    // Never creates the engine from the mixer's thread: a stream only plays while it exists.
    CSoundEngine* engine = CSingleton<CSoundEngine>::GetInstancePtr();
    // user is the category PlayStream passed to the sync; one outside 0..2 is ignored.
    if (!engine || user >= 3) return;
    engine->SetChannelVolume(channel, engine->m_volumes[user]);
}
