// The DirectMusic stand-in: loading standard MIDI files, music time, playing,
// stopping, start points, loops and the master volume, all rendered by hand.
#include <gtest/gtest.h>

#include <dmusic.h>

#include "dmusichooks.h"
#include "support/TestUtil.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// A one-track file: every note is one quarter long at the given division.
struct SmfBuilder {
    // Ticks per quarter note written into the header; FourNotes relies on the default, so each of
    // its 96-tick notes lasts exactly one quarter.
    uint16_t division = 96;
    std::string track;
    // Ticks of silence collected by Rest and added to the next event's delta, because a rest
    // writes no event of its own.
    uint32_t pending = 0;

    // Writes a MIDI variable-length number: seven bits per byte, most significant group first,
    // with 0x80 set on every byte but the last. For example, 768 = 6·128 + 0 is stored as buf
    // {0x00, 0x86} and written reversed as 0x86 0x00.
    void Delta(uint32_t d) {
        d += pending;
        // Cleared here so that a rest is counted once, in the first event after it.
        pending = 0;
        char buf[4];
        int n = 0;
        // The lowest group is stored first but written last, so it is the only byte without the
        // continuation bit.
        buf[n++] = static_cast<char>(d & 0x7F);
        while (d >>= 7) buf[n++] = static_cast<char>(0x80 | (d & 0x7F));
        while (n--) track.push_back(buf[n]);
    }
    void Event(uint32_t delta, std::initializer_list<int> bytes) {
        Delta(delta);
        for (int b : bytes) track.push_back(static_cast<char>(b));
    }
    void Rest(uint32_t ticks) { pending += ticks; }
    // Note-on at velocity 100 on channel 0 right after the previous event, then the matching
    // note-off after the given ticks, so notes follow one another with no gap.
    void Note(int key, uint32_t ticks) {
        Event(0, {0x90, key, 100});
        Event(ticks, {0x80, key, 0});
    }
    // Tempo meta event: microseconds per quarter as three big-endian bytes.
    void Tempo(uint32_t usPerQuarter) {
        Event(0, {0xFF, 0x51, 3, int(usPerQuarter >> 16) & 0xFF, int(usPerQuarter >> 8) & 0xFF, int(usPerQuarter) & 0xFF});
    }
    // Closes the track with an end-of-track meta event, so call it once per builder. The header is
    // length 6, format 0, one track and the division, followed by the track with its big-endian
    // byte length.
    std::string Bytes() {
        Event(0, {0xFF, 0x2F, 0});
        std::string out = "MThd";
        auto be = [&](uint32_t v, int n) {
            for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        be(6, 4);
        be(0, 2);
        be(1, 2);
        be(division, 2);
        out += "MTrk";
        be(static_cast<uint32_t>(track.size()), 4);
        return out + track;
    }
};

// Widens each byte to the wide character of the same value.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Root mean square over the interleaved samples of both channels. An empty buffer gives 0 rather
// than dividing by zero.
double Rms(const std::vector<float>& pcm) {
    double sum = 0;
    for (float v : pcm) sum += double(v) * v;
    return pcm.empty() ? 0 : std::sqrt(sum / pcm.size());
}

class DMusicTest : public ::testing::Test {
protected:
    // The order matters: COM first, then the loader and the performance, then InitAudio with a
    // dynamic stereo path and 128 channels. Last, the loader's search directory is pointed at the
    // temp folder, so Load can pass bare file names.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                                         reinterpret_cast<void**>(&m_loader)));
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC,
                                         IID_IDirectMusicPerformance8, reinterpret_cast<void**>(&m_perf)));
        ASSERT_EQ(S_OK, m_perf->InitAudio(nullptr, nullptr, nullptr, DMUS_APATH_DYNAMIC_STEREO, 128,
                                          DMUS_AUDIOF_ALL, nullptr));
        std::wstring dir = Wide(m_dir.path());
        ASSERT_EQ(S_OK, m_loader->SetSearchDirectory(GUID_DirectMusicAllTypes, dir.c_str(), FALSE));
    }
    // Each segment is dropped from the loader's cache and also released for the reference Load
    // handed out. The performance is closed down before it is released. The null checks cover a
    // SetUp that stopped at a failed ASSERT.
    void TearDown() override {
        for (IDirectMusicSegment8* s : m_segments) {
            m_loader->ReleaseObjectByUnknown(s);
            s->Release();
        }
        if (m_perf) {
            m_perf->CloseDown();
            m_perf->Release();
        }
        if (m_loader) m_loader->Release();
        CoUninitialize();
    }

    // A load failure is only an EXPECT, so the test goes on and gets null back, which callers
    // ASSERT on. Only segments that loaded are kept for TearDown to release.
    IDirectMusicSegment8* Load(const std::string& name, const std::string& bytes) {
        testutil::WriteFile(m_dir.file(name), bytes);
        IDirectMusicSegment8* seg = nullptr;
        std::wstring w = Wide(name);
        HRESULT hr = m_loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, w.c_str(),
                                                  reinterpret_cast<void**>(&seg));
        EXPECT_EQ(S_OK, hr) << name;
        if (seg) m_segments.push_back(seg);
        return seg;
    }
    // Two floats per frame for interleaved stereo. Rendering is what moves the performance's clock
    // forward.
    std::vector<float> Render(int frames) {
        std::vector<float> pcm(2 * static_cast<size_t>(frames), 0.0f);
        EXPECT_TRUE(dmusic::RenderPerformance(m_perf, pcm.data(), frames));
        return pcm;
    }
    MUSIC_TIME Now() {
        // Starts at -1 so that a GetTime that writes nothing is not mistaken for time 0.
        MUSIC_TIME t = -1;
        m_perf->GetTime(nullptr, &t);
        return t;
    }

    testutil::TempDir m_dir;
    IDirectMusicLoader8* m_loader = nullptr;
    IDirectMusicPerformance8* m_perf = nullptr;
    std::vector<IDirectMusicSegment8*> m_segments;
};

// Four back-to-back one-quarter notes with no rests, so the segment is exactly four quarters long.
std::string FourNotes() {
    SmfBuilder b;
    for (int key : {60, 64, 67, 72}) b.Note(key, 96);
    return b.Bytes();
}

}  // namespace

TEST(ComTest, CreationNeedsInitialisationAndKnownClasses) {
    // Set to a non-null value to prove that the failed creation writes null back.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(CO_E_NOTINITIALIZED,
              CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8, &obj));
    EXPECT_EQ(nullptr, obj);
    ASSERT_EQ(S_OK, CoInitialize(nullptr));
    // A second CoInitialize returns S_FALSE but still counts, so it needs its own CoUninitialize.
    EXPECT_EQ(S_FALSE, CoInitialize(nullptr));
    // A GUID that is not a creatable class is rejected as unregistered.
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(GUID_PerfMasterVolume, nullptr, CLSCTX_INPROC, IID_IUnknown, &obj));
    EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC,
                                              IID_IDirectMusicPerformance8, &obj));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8, &obj));
    static_cast<IUnknown*>(obj)->Release();
    CoUninitialize();
    // Balances the S_FALSE initialisation; creation fails again only after both calls.
    CoUninitialize();
    EXPECT_EQ(CO_E_NOTINITIALIZED,
              CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8, &obj));
}

TEST(WideTextTest, CodePage1252Conversion) {
    WCHAR out[8];
    // With length -1 the terminator is converted and counted as well: three characters plus the
    // null give 4.
    EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, "a\x80\xE9", -1, out, 8));
    EXPECT_EQ(L'a', out[0]);
    EXPECT_EQ(0x20AC, static_cast<int>(out[1]));  // euro sign
    EXPECT_EQ(0xE9, static_cast<int>(out[2]));
    EXPECT_EQ(0, static_cast<int>(out[3]));
    // "abcdef" needs 7 wide characters with its terminator, so a 3-character buffer fails as a
    // whole and returns 0.
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, out, 3));  // does not fit
    // A null buffer with size 0 asks only for the needed length.
    EXPECT_EQ(7, MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, nullptr, 0));
}

TEST_F(DMusicTest, LoadsInMusicTimeAndRejectsBadFiles) {
    IDirectMusicSegment8* seg = Load("four.mid", FourNotes());
    ASSERT_NE(nullptr, seg);
    MUSIC_TIME length = 0;
    seg->GetLength(&length);
    EXPECT_EQ(4 * DMUS_PPQ, length);  // 4 quarters at 96 per quarter -> 768 per quarter
    // The flag call that marks a segment as a standard MIDI file must be accepted.
    EXPECT_EQ(S_OK, seg->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, nullptr));
    // Preset to non-null so the test can see that the failing call clears it.
    IUnknown* config = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(DMUS_E_NO_AUDIOPATH_CONFIG, seg->GetAudioPathConfig(&config));
    EXPECT_EQ(nullptr, config);

    // Loading the same file again hands out the cached object.
    IDirectMusicSegment8* again = nullptr;
    // The name is given in a different case from the file that was loaded, yet the cached segment
    // comes back. The Release balances the reference that was added.
    EXPECT_EQ(S_OK, m_loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, L"FOUR.MID",
                                                  reinterpret_cast<void**>(&again)));
    EXPECT_EQ(seg, again);
    again->Release();

    std::string good = FourNotes();
    // Each bad file is built from a good one. One is cut before the track ends. Another overwrites
    // the division field at offset 12. A third replaces the 4-byte track length at offset 18.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"empty.mid", ""},
        {"text.mid", "this is not a MIDI file at all"},
        {"cut.mid", good.substr(0, good.size() - 6)},
        {"smpte.mid", good.substr(0, 12) + "\xE7\x28" + good.substr(14)},
        {"longtrack.mid", good.substr(0, 18) + "\x7F\xFF\xFF\xFF" + good.substr(22)},
    };
    for (const auto& b : bad) {
        testutil::WriteFile(m_dir.file(b.first), b.second);
        // Preset to non-null to check that every rejected file leaves null behind.
        void* obj = reinterpret_cast<void*>(1);
        std::wstring w = Wide(b.first);
        EXPECT_EQ(DMUS_E_UNSUPPORTED_STREAM,
                  m_loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, w.c_str(), &obj))
            << b.first;
        EXPECT_EQ(nullptr, obj);
    }
    void* obj = nullptr;
    // A missing file gives a different error from a file that exists but cannot be parsed.
    EXPECT_EQ(DMUS_E_LOADER_FAILEDOPEN,
              m_loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, L"missing.mid", &obj));
    EXPECT_EQ(DMUS_E_LOADER_BADPATH,
              m_loader->SetSearchDirectory(GUID_DirectMusicAllTypes, L"/no/such/folder", FALSE));
}

TEST_F(DMusicTest, PlaysOnTheNextBeatAndEndsAtItsLength) {
    IDirectMusicSegment8* seg = Load("four.mid", FourNotes());
    ASSERT_NE(nullptr, seg);
    ASSERT_EQ(S_OK, seg->Download(m_perf));
    // 1000 frames do not reach a beat, so the BEAT flag has to wait for the next one.
    Render(1000);  // off the beat
    MUSIC_TIME now = Now();
    // At 120 bpm music time runs at 2 × 768 = 1536 ticks a second; 1000 / 44100 s of that is 34.8,
    // which truncates to 34.
    EXPECT_EQ(static_cast<MUSIC_TIME>(1000 * 768.0 * 2 / 44100), now);  // 120 bpm

    // DMUS_SEGF_BEAT moves the start to the next beat boundary, so a call at time 34 starts at
    // DMUS_PPQ, the second beat.
    ASSERT_EQ(S_OK, m_perf->PlaySegmentEx(seg, nullptr, nullptr, DMUS_SEGF_BEAT, 0, nullptr, nullptr, nullptr));
    IDirectMusicSegmentState* state = nullptr;
    ASSERT_EQ(S_OK, m_perf->GetSegmentState(&state, DMUS_PPQ));
    MUSIC_TIME start = -1, point = -1;
    state->GetStartTime(&start);
    state->GetStartPoint(&point);
    state->Release();
    EXPECT_EQ(DMUS_PPQ, start);
    EXPECT_EQ(0, point);
    // No state covers the current time yet, because the segment starts later.
    EXPECT_EQ(DMUS_E_NOT_FOUND, m_perf->GetSegmentState(&state, now));
    EXPECT_EQ(S_FALSE, m_perf->IsPlaying(seg, nullptr));  // waits for the beat

    // 1000 + 10000 frames is about 0.25 s, still before the beat at 22050 frames (0.5 s).
    EXPECT_LT(Rms(Render(10000)), 1e-4);  // up to the beat: silence
    std::vector<float> music = Render(44100);
    EXPECT_EQ(S_OK, m_perf->IsPlaying(seg, nullptr));
    EXPECT_GT(Rms(music), 1e-3);

    // Four quarters at 120 bpm are two seconds from the beat.
    Render(44100 * 2);
    EXPECT_EQ(S_FALSE, m_perf->IsPlaying(seg, nullptr));
    Render(44100 * 2);  // release tails fade
    EXPECT_LT(Rms(Render(4410)), 1e-4);
}

// Stop with null segment and state and time 0 takes effect at once. IsPlaying and GetSegmentState
// both report it gone with no rendering in between. The silence check comes after another second
// of output.
TEST_F(DMusicTest, StopEndsEverythingAtOnce) {
    IDirectMusicSegment8* seg = Load("four.mid", FourNotes());
    ASSERT_NE(nullptr, seg);
    seg->Download(m_perf);
    m_perf->PlaySegment(seg, DMUS_SEGF_BEAT, 0, nullptr);
    Render(22050);
    ASSERT_EQ(S_OK, m_perf->IsPlaying(seg, nullptr));
    EXPECT_EQ(S_OK, m_perf->Stop(nullptr, nullptr, 0, 0));
    EXPECT_EQ(S_FALSE, m_perf->IsPlaying(seg, nullptr));
    IDirectMusicSegmentState* state = nullptr;
    EXPECT_EQ(DMUS_E_NOT_FOUND, m_perf->GetSegmentState(&state, Now()));
    Render(44100);
    EXPECT_LT(Rms(Render(4410)), 1e-4);
}

// Eight quarters (768 ticks) of rest come before one four-quarter note, so the segment is 12
// quarters long. A start point equal to that length is refused, while the start of the note is
// accepted.
TEST_F(DMusicTest, StartPointSkipsTheBeginningButKeepsInstruments) {
    // Two silent bars, then a note; the program change sits at the very start.
    SmfBuilder b;
    b.Event(0, {0xC0, 40});
    b.Rest(96 * 8);
    b.Note(60, 96 * 4);
    IDirectMusicSegment8* seg = Load("late.mid", b.Bytes());
    ASSERT_NE(nullptr, seg);
    EXPECT_EQ(DMUS_E_OUT_OF_RANGE, seg->SetStartPoint(12 * DMUS_PPQ));
    ASSERT_EQ(S_OK, seg->SetStartPoint(8 * DMUS_PPQ));
    ASSERT_EQ(S_OK, m_perf->PlaySegment(seg, DMUS_SEGF_BEAT, 0, nullptr));
    seg->SetStartPoint(0);  // the state keeps the point it started with
    IDirectMusicSegmentState* state = nullptr;
    // The state is found at time 0, so the BEAT flag on a fresh performance starts the segment
    // straight away.
    ASSERT_EQ(S_OK, m_perf->GetSegmentState(&state, 0));
    MUSIC_TIME point = 0;
    state->GetStartPoint(&point);
    state->Release();
    EXPECT_EQ(8 * DMUS_PPQ, point);
    // Sound in the first half second shows the eight quarters of rest were skipped. Only the
    // four-quarter note, two seconds long, is left, so 2.5 s later it has ended.
    EXPECT_GT(Rms(Render(22050)), 1e-3);  // the note sounds at once
    Render(44100 * 2);
    EXPECT_EQ(S_FALSE, m_perf->IsPlaying(seg, nullptr));
}

TEST_F(DMusicTest, LoopPointsRepeatThePartBetweenThem) {
    IDirectMusicSegment8* seg = Load("four.mid", FourNotes());
    ASSERT_NE(nullptr, seg);
    // Loop points past the four-quarter length are refused.
    EXPECT_EQ(DMUS_E_OUT_OF_RANGE, seg->SetLoopPoints(DMUS_PPQ, 9 * DMUS_PPQ));
    ASSERT_EQ(S_OK, seg->SetLoopPoints(DMUS_PPQ, 3 * DMUS_PPQ));
    ASSERT_EQ(S_OK, seg->SetRepeats(2));
    // Flags 0 start at once. Quarters 1 to 3 repeat twice, which adds four quarters to the four
    // played through.
    m_perf->PlaySegment(seg, 0, 0, nullptr);
    // 4 quarters + 2 x 2 looped quarters = 8 quarters = 4 s at 120 bpm.
    Render(44100 * 39 / 10);
    EXPECT_EQ(S_OK, m_perf->IsPlaying(seg, nullptr));
    // After 3.9 s the segment still plays, and at 4.1 s it has ended, so the end lands within 0.1
    // s of the expected 4 s.
    Render(44100 * 2 / 10);
    EXPECT_EQ(S_FALSE, m_perf->IsPlaying(seg, nullptr));
}

TEST_F(DMusicTest, TempoChangesMoveMusicTimeFaster) {
    SmfBuilder b;
    // 250000 µs per quarter is four quarters a second. The eight-quarter note therefore ends after
    // 2 s, not the 4 s it would take at 120 bpm.
    b.Tempo(250000);  // 240 bpm
    b.Note(60, 96 * 8);
    IDirectMusicSegment8* seg = Load("fast.mid", b.Bytes());
    ASSERT_NE(nullptr, seg);
    m_perf->PlaySegment(seg, 0, 0, nullptr);
    Render(44100);
    // Music time follows the tempo track: after one second it has moved 4 × DMUS_PPQ, within two
    // ticks.
    EXPECT_NEAR(4 * DMUS_PPQ, Now(), 2);  // four beats in one second
    Render(44100 + 100);
    EXPECT_EQ(S_FALSE, m_perf->IsPlaying(seg, nullptr));
}

TEST_F(DMusicTest, MasterVolumeIsInMillibels) {
    SmfBuilder b;
    // A 16-quarter note lasts 8 s, so it sounds through every measurement below.
    b.Note(60, 96 * 16);
    IDirectMusicSegment8* seg = Load("long.mid", b.Bytes());
    ASSERT_NE(nullptr, seg);
    LONG loud = 1000, quiet = -3500;
    // The value must be exactly the size of a LONG; 2 bytes is refused.
    EXPECT_EQ(E_INVALIDARG, m_perf->SetGlobalParam(GUID_PerfMasterVolume, &loud, 2));
    ASSERT_EQ(S_OK, m_perf->SetGlobalParam(GUID_PerfMasterVolume, &loud, sizeof loud));
    m_perf->PlaySegment(seg, 0, 0, nullptr);
    // The first 0.1 s is skipped so the note's attack does not take part in the comparison.
    Render(4410);
    double a = Rms(Render(4410));
    m_perf->SetGlobalParam(GUID_PerfMasterVolume, &quiet, sizeof quiet);
    // 1000 and -3500 millibels are 4500 mB (45 dB) apart, an amplitude ratio of 10^(4500/2000) ≈
    // 178. The tolerance of 40 absorbs the envelope's change between the two windows.
    double b2 = Rms(Render(4410));
    ASSERT_GT(b2, 0.0);
    // 45 dB apart, give or take the note's own envelope.
    EXPECT_NEAR(std::pow(10.0, 4500 / 2000.0), a / b2, 40.0);
}

TEST_F(DMusicTest, InitialisationFailuresAreReported) {
    // A second InitAudio on the fixture's performance, which SetUp already started, is refused.
    EXPECT_EQ(DMUS_E_ALREADY_INITED,
              m_perf->InitAudio(nullptr, nullptr, nullptr, DMUS_APATH_DYNAMIC_STEREO, 128, DMUS_AUDIOF_ALL, nullptr));
    IDirectMusicPerformance8* other = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC,
                                     IID_IDirectMusicPerformance8, reinterpret_cast<void**>(&other)));
    IDirectMusicSegment8* seg = Load("four.mid", FourNotes());
    ASSERT_NE(nullptr, seg);
    // A performance that was never initialised refuses both downloads and playback.
    EXPECT_EQ(DMUS_E_NOT_INIT, seg->Download(other));
    EXPECT_EQ(DMUS_E_NOT_INIT, other->PlaySegment(seg, 0, 0, nullptr));
    // The soundfont path points at a file the test never writes, so initialisation fails with
    // E_FAIL. The variable is unset afterwards so later tests are not affected.
    setenv("KOLVAR_SOUNDFONT", m_dir.file("nothing.sf2").c_str(), 1);
    EXPECT_EQ(E_FAIL, other->InitAudio(nullptr, nullptr, nullptr, DMUS_APATH_DYNAMIC_STEREO, 128, DMUS_AUDIOF_ALL,
                                       nullptr));
    unsetenv("KOLVAR_SOUNDFONT");
    other->Release();
}
