/*
 * Wraps DirectMusic to play MIDI songs. MidiInit creates the global CMidiManager, which holds the
 * loader and the performance. MidiLoad resolves a name against the sound engine's audio path,
 * turns the opened file into a CMidiSegment and registers it in g_MidiSegments;
 * MidiSegmentFromHandle, MidiUnload and MidiShutdown find and free segments there. MidiPlay stops
 * the whole performance before it starts a song, volume is set on the performance as a whole, and
 * MidiPause stores one position that MidiResume starts from. Loads return null until MidiInit has
 * run.
 */
#include "audio/MidiManager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "audio/SoundEngine.h"
#include "engine/Loading.h"
#include "engine/Log.h"
#include "engine/sandbox/Fence.h"

#include <platform_paths.h>

// Null until MidiInit, and again after MidiShutdown.
CMidiManager* g_MidiManager = nullptr;

namespace {

// Segments handed out by MidiLoad and not yet unloaded; MidiUnload and MidiShutdown delete only
// the segments found here.
std::vector<CMidiSegment*> g_MidiSegments;
// One position for all segments, in music time, written by MidiPause and read by MidiResume.
MUSIC_TIME g_MidiPausePosition = 0;
// Why the synthesiser did not start, for every song that then fails to load.
std::string g_MidiInitFailure;

// The platform's multibyte conversion, at most MAX_PATH characters with the
// terminating zero. A longer text fails rather than naming another file.
bool AnsiToWide(const char* text, WCHAR* out, int size) {
    // The size counts the terminating zero, so with a size of MAX_PATH a text of MAX_PATH
    // characters already fails.
    if (!text || strlen(text) >= static_cast<size_t>(size)) return false;
    return MultiByteToWideChar(CP_ACP, 0, text, -1, out, size) > 0;
}

IDirectMusicPerformance8* Performance() { return g_MidiManager ? g_MidiManager->m_performance : nullptr; }

// The engine is reached without creating it: the MIDI player only runs inside one.
CSoundEngine* Engine() { return CSingleton<CSoundEngine>::GetInstancePtr(); }

}  // namespace

// Each manager initializes COM for this thread, and its destructor balances that with
// CoUninitialize.
CMidiManager::CMidiManager() : m_loader(nullptr), m_performance(nullptr) { CoInitialize(nullptr); }

CMidiManager::~CMidiManager() {
    if (m_loader) m_loader->Release();
    m_loader = nullptr;
    if (m_performance) {
        // The performance is stopped and closed down before its last reference is released.
        m_performance->Stop(nullptr, nullptr, 0, 0);
        m_performance->CloseDown();
        m_performance->Release();
    }
    m_performance = nullptr;
    CoUninitialize();
}

// On a failure the objects created so far stay in the members; for example, a loader kept after
// the performance fails is released by the destructor.
HRESULT CMidiManager::Initialize(HWND window, DWORD performanceChannels, DWORD defaultPathType) {
    HRESULT hr = CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                                  reinterpret_cast<void**>(&m_loader));
    if (FAILED(hr)) return hr;
    hr = CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance8,
                          reinterpret_cast<void**>(&m_performance));
    if (FAILED(hr)) return hr;
    // Sets up the performance with a default audio path of defaultPathType carrying
    // performanceChannels channels.
    return m_performance->InitAudio(nullptr, nullptr, window, defaultPathType, performanceChannels, DMUS_AUDIOF_ALL,
                                    nullptr);
}

HRESULT CMidiManager::SetSearchDirectory(const char* folder) {
    if (!m_loader) return E_UNEXPECTED;
    WCHAR wide[MAX_PATH];
    if (!AnsiToWide(folder, wide, MAX_PATH)) return E_INVALIDARG;
    return m_loader->SetSearchDirectory(GUID_DirectMusicAllTypes, wide, FALSE);
}

HRESULT CMidiManager::CreateSegmentFromFile(CMidiSegment** out, const char* fileName, bool downloadNow,
                                            bool isMidiFile) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!m_loader) return E_UNEXPECTED;
    WCHAR wide[MAX_PATH];
    if (!AnsiToWide(fileName, wide, MAX_PATH)) return E_INVALIDARG;
    IDirectMusicSegment8* dmSegment = nullptr;
    HRESULT hr = m_loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, wide,
                                              reinterpret_cast<void**>(&dmSegment));
    if (FAILED(hr)) return hr;

    // The wrapper exists before any later step can fail, so every failure below can be cleaned up
    // with one delete.
    CMidiSegment* segment = new CMidiSegment(m_performance, m_loader, dmSegment);
    // Marks the loaded data as a standard MIDI file before it is downloaded.
    if (isMidiFile) hr = dmSegment->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, nullptr);
    if (SUCCEEDED(hr) && downloadNow) {
        // The instruments are downloaded to the segment's own audio path when it has one,
        // otherwise to the performance.
        if (segment->m_ownAudioPath)
            hr = dmSegment->Download(segment->m_ownAudioPath);
        else if (m_performance)
            hr = dmSegment->Download(m_performance);
        else
            hr = CO_E_NOTINITIALIZED;
        if (SUCCEEDED(hr)) segment->m_downloaded = true;
    }
    // A half-made segment is not handed out; deleting it frees what it holds.
    if (FAILED(hr)) {
        delete segment;
        return hr;
    }
    *out = segment;
    return S_OK;
}

bool MidiInit(HWND window) {
    if (g_MidiManager) MidiShutdown();  // a second start must not leak the first
    g_MidiSegments.clear();
    g_MidiManager = new CMidiManager();
    const HRESULT hr = g_MidiManager->Initialize(window, 128, DMUS_APATH_DYNAMIC_STEREO);
    // Cleared only after Initialize, so a reason left over from an earlier start is replaced on
    // every call.
    g_MidiInitFailure.clear();
    if (SUCCEEDED(hr)) return true;
    const char* why = g_MidiManager->m_performance ? DMusicInitFailure(g_MidiManager->m_performance) : "";
    char code[32];
    snprintf(code, sizeof code, "code 0x%08X", static_cast<unsigned>(hr));
    // Without a readable reason the text falls back to the HRESULT in hexadecimal, as "code 0x"
    // followed by eight digits.
    g_MidiInitFailure = why && *why ? why : code;
    g_Log.PrintBold("red", "Error: (MidiManager) Couldn't start the MIDI synthesizer: %s", g_MidiInitFailure.c_str());
    return false;
}

CMidiSegment* MidiLoad(const std::string& name) {
    CSoundEngine* engine = Engine();
    const char* audioPath = engine ? engine->m_audioPath : ".\\";
    // A name like "C:\x.mid", "\x.mid" or "/x.mid" is used as given; "x.mid" becomes the audio
    // path plus the name, or ".\x.mid" when there is no engine.
    const bool rooted = (name.size() >= 2 && name[1] == ':') || (!name.empty() && (name[0] == '\\' || name[0] == '/'));
    const std::string path = rooted ? name : audioPath + name;
    return MidiLoad(name, sandbox::GameFile(platform::HostPath(path.c_str())));
}

CMidiSegment* MidiLoad(const std::string& name, const sandbox::GameFile& file) {
    // Counted before any check, so failed loads and loads without a manager are also counted.
    CountLoadedResource();
    if (!g_MidiManager) return nullptr;
    CSoundEngine* engine = Engine();
    CMidiSegment* segment = nullptr;
    // Read from what opened: the file was opened once, through the fence.
    const HRESULT hr = file.IsOpen() ? g_MidiManager->CreateSegmentFromFile(&segment, file.Path().c_str(), true, true)
                                     : DMUS_E_LOADER_FAILEDOPEN;
    if (FAILED(hr) || !segment) {
        // The song itself may be fine: say why there is nothing to play it on.
        if (hr == DMUS_E_NOT_INIT && !g_MidiInitFailure.empty())
            g_Log.Print("red", "midi music %s: no MIDI synthesizer: %s", name.c_str(), g_MidiInitFailure.c_str());
        return nullptr;
    }
    // While the engine records, the segment's handle and name are logged for later lookup.
    if (engine && engine->m_recording)
        engine->m_records.emplace_back(CSoundRecord::kMidiSegment, segment->GetHandle(), name);
    g_MidiSegments.push_back(segment);
    return segment;
}

void MidiPlay(CMidiSegment* segment) {
    if (!segment) return;
    // Stopping the whole performance first means only one song plays at a time; DMUS_SEGF_BEAT
    // starts the new one on a beat.
    MidiStop();
    segment->Play(DMUS_SEGF_BEAT, nullptr);
    CSoundEngine* engine = Engine();
    // Uses the music channel's volume, or full volume when no engine exists.
    MidiSetVolume(segment, engine ? static_cast<float>(engine->m_volumes[kMusicSound]) : 1.0f);
}

void MidiStop() {
    if (IDirectMusicPerformance8* perf = Performance()) perf->Stop(nullptr, nullptr, 0, 0);
}

LONG MidiVolumeToMillibels(float volume) {
    // Maps the volume linearly, from -3500 mB at 0 to 1000 mB at 1; for example, 0.5 gives -1250,
    // and trunc rounds toward zero.
    double mb = std::trunc(static_cast<double>(volume) * 4500.0 - 3500.0);
    // A volume from a damaged config.ini must not overflow the conversion.
    if (!(mb > INT32_MIN)) return INT32_MIN;
    if (mb > INT32_MAX) return INT32_MAX;
    return static_cast<LONG>(mb);
}

void MidiSetVolume(CMidiSegment* segment, float volume) {
    (void)segment;  // the master volume belongs to the whole performance
    IDirectMusicPerformance8* perf = Performance();
    if (!perf) return;
    LONG mb = MidiVolumeToMillibels(volume);
    perf->SetGlobalParam(GUID_PerfMasterVolume, &mb, sizeof mb);
}

MUSIC_TIME MidiPausePosition(MUSIC_TIME now, MUSIC_TIME startTime, MUSIC_TIME startPoint, MUSIC_TIME loopStart,
                             MUSIC_TIME loopEnd, MUSIC_TIME length, DWORD repeats) {
    auto clamp = [](int64_t v) {
        // Results are kept between 0 and 0x7FFFFFFF.
        return static_cast<MUSIC_TIME>(std::min<int64_t>(0x7FFFFFFF, std::max<int64_t>(0, v)));
    };
    // The position within the segment; for example, start time 1000, start point 0 and now 5000
    // give an offset of 4000.
    int64_t offset = static_cast<int64_t>(now) - (static_cast<int64_t>(startTime) - startPoint);
    // A loop end of 0 means the loop runs to the end of the segment.
    if (loopEnd == 0) loopEnd = length;
    // Without repeats, with an empty loop, or with a loop ending before the start point, the plain
    // offset is the position.
    if (repeats == 0 || loopStart >= loopEnd || loopEnd <= startPoint) return clamp(offset);
    int64_t loop = static_cast<int64_t>(loopEnd) - loopStart;
    // Once every repeat has played, the repeated loop lengths are taken off; for example, with
    // loop start 768, loop 3072, 2 repeats and offset 8000, 8000 > 6912 gives 1856.
    if (repeats != DMUS_SEG_REPEAT_INFINITE && offset > loopStart + static_cast<int64_t>(repeats) * loop)
        return clamp(offset - static_cast<int64_t>(repeats) * loop);
    if (offset < loopStart) return clamp(offset);
    // Inside a looping part the position wraps; for example, offset 4000 with loop 768 to 3840
    // gives 768 + 3232 % 3072 = 928.
    return clamp(loopStart + (offset - loopStart) % loop);
}

void MidiPause(CMidiSegment* segment) {
    IDirectMusicPerformance8* perf = Performance();
    if (!segment || !segment->m_segment || !perf) return;
    MUSIC_TIME now = 0;
    perf->GetTime(nullptr, &now);
    IDirectMusicSegmentState* state = nullptr;
    // Start data comes from the state sounding at now, and loop data from the given segment.
    if (SUCCEEDED(perf->GetSegmentState(&state, now)) && state) {
        MUSIC_TIME startTime = 0, startPoint = 0, loopStart = 0, loopEnd = 0, length = 0;
        DWORD repeats = 0;
        state->GetStartTime(&startTime);
        state->GetStartPoint(&startPoint);
        state->Release();
        segment->m_segment->GetLoopPoints(&loopStart, &loopEnd);
        segment->m_segment->GetLength(&length);
        segment->m_segment->GetRepeats(&repeats);
        g_MidiPausePosition = MidiPausePosition(now, startTime, startPoint, loopStart, loopEnd, length, repeats);
    } else {
        // Nothing sounds yet (the song waits for its first beat) or any more:
        // resuming starts the song from its beginning.
        g_MidiPausePosition = 0;
    }
    MidiStop();
}

void MidiResume(CMidiSegment* segment) {
    IDirectMusicPerformance8* perf = Performance();
    if (!segment || !segment->m_segment || !perf) return;
    // The start point applies to this one PlaySegment and is reset to 0 afterwards, so later plays
    // of the segment start from its beginning.
    segment->m_segment->SetStartPoint(g_MidiPausePosition);
    perf->PlaySegment(segment->m_segment, DMUS_SEGF_BEAT, 0, nullptr);
    segment->m_segment->SetStartPoint(0);
}

// Only S_OK counts as playing; any other result, including S_FALSE, gives false.
bool MidiIsPlaying(CMidiSegment* segment) { return segment && segment->IsPlaying() == S_OK; }

void MidiUnload(CMidiSegment* segment) {
    if (!segment) return;
    auto it = std::find(g_MidiSegments.begin(), g_MidiSegments.end(), segment);
    if (it == g_MidiSegments.end()) return;
    *it = g_MidiSegments.back();
    g_MidiSegments.pop_back();
    delete segment;
}

void MidiShutdown() {
    // The performance is stopped before the segments it may be playing are deleted.
    MidiStop();
    for (CMidiSegment* segment : g_MidiSegments) delete segment;
    g_MidiSegments.clear();
    delete g_MidiManager;
    g_MidiManager = nullptr;
}

CMidiSegment* MidiSegmentFromHandle(DWORD handle) {
    // Handle 0 never matches a segment.
    if (handle == 0) return nullptr;
    for (CMidiSegment* segment : g_MidiSegments)
        if (segment->GetHandle() == handle) return segment;
    return nullptr;
}

const std::vector<CMidiSegment*>& MidiSegments() { return g_MidiSegments; }

MUSIC_TIME MidiRememberedPosition() { return g_MidiPausePosition; }
