/*
 * Builds audio test inputs and observes output. Little-endian writers produce 16-bit WAV files,
 * and a byte-level builder writes a four-channel module; a MIDI file is built in memory.
 * DiskCapture points SDL's disk audio driver at a file through environment variables held for its
 * lifetime, and Read decodes that file as raw floats. FrameCounter registers a mixer source whose
 * callback counts mixed frames. Bass loads sound.dll and resolves each entry point by name,
 * leaving any missing one null.
 */
#include "support/AudioFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <unistd.h>

#include <filesystem>

#include "support/TestUtil.h"

namespace audiotest {

namespace {

// Low byte first; Put32 writes the low half first, so 0x12345678 becomes 78 56 34 12.
void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// GetProcAddress gives null for a name the module lacks, so that entry stays null.
template <class T>
void Resolve(HMODULE module, const char* name, T& entry) {
    entry = reinterpret_cast<T>(GetProcAddress(module, name));
}

}  // namespace

// Checks every 5 ms, at most maxMs / 5 times (600 for 3000). Below 5 ms done() is never called.
// Nothing is returned, so callers re-check their condition.
void WaitFor(const std::function<bool()>& done, int maxMs) {
    for (int i = 0; i < maxMs / 5 && !done(); ++i) usleep(5000);
}

// Each beat is note-on (delta 0, status 0x90, velocity 100), then note-off 0x60 = 96 ticks later,
// which is one quarter at 96 ticks per quarter. Keys climb through 12 semitones from key and
// repeat.
std::string MidiBeats(int count, int key) {
    std::string track;
    for (int i = 0; i < count; ++i) {
        // The explicit length keeps the leading zero byte in the string.
        track += std::string("\x00\x90", 2) + char(key + i % 12) + char(100);
        track += std::string("\x60\x80", 2) + char(key + i % 12) + char(0);
    }
    track += std::string("\x00\xFF\x2F\x00", 4);
    // 18 bytes: MThd, length 6, format 0, one track, division 0x0060 = 96, then the MTrk tag; the
    // track length follows big-endian.
    std::string out("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk", 18);
    uint32_t n = static_cast<uint32_t>(track.size());
    out += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return out + track;
}

double Rms(const std::vector<float>& pcm, size_t from, size_t to) {
    double sum = 0;
    to = std::min(to, pcm.size());
    for (size_t i = from; i < to; ++i) sum += double(pcm[i]) * pcm[i];
    // An empty range, or from at or past the clamped end, gives 0.
    return to > from ? std::sqrt(sum / (to - from)) : 0.0;
}

void WriteWav(const std::string& path, const std::vector<float>& samples, int channels, int rate) {
    std::string out = "RIFF";
    // Two bytes per sample; samples counts every channel's values, not frames.
    uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    // RIFF size is 36 + data: "WAVE" (4), the fmt chunk with its header (24) and the data header
    // (8).
    Put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(channels));
    Put32(out, static_cast<uint32_t>(rate));
    Put32(out, static_cast<uint32_t>(rate * channels * 2));
    Put16(out, static_cast<uint32_t>(channels * 2));
    Put16(out, 16);
    out += "data";
    Put32(out, dataBytes);
    for (float v : samples) {
        // +1.0 scales to 32768, which the next line clamps to 32767; -1.0 maps to -32768.
        long s = std::lround(std::max(-1.0f, std::min(1.0f, v)) * 32768.0f);
        s = std::max(-32768L, std::min(32767L, s));
        Put16(out, static_cast<uint16_t>(static_cast<int16_t>(s)));
    }
    testutil::WriteFile(path, out);
}

void WriteConstantWav(const std::string& path, float value, int frames, int rate) {
    WriteWav(path, std::vector<float>(static_cast<size_t>(frames), value), 1, rate);
}

// Writes the 31-sample, four-channel layout: a 20-byte title, 30-byte sample headers with
// big-endian word counts, song length, restart byte, a 128-entry order table, "M.K.", one
// 1024-byte pattern (64 rows × 4 channels × 4 bytes), then the sample bytes.
void WriteTinyModule(const std::string& path) {
    std::string mod(20, '\0');
    memcpy(&mod[0], "tiny", 4);
    // Sample 1: 64 words of square wave, looped; the other 30 are empty.
    for (int s = 0; s < 31; ++s) {
        std::string header(30, '\0');
        if (s == 0) {
            memcpy(&header[0], "square", 6);
            header[22] = 0;
            header[23] = 32;  // length in words
            header[24] = 0;   // finetune
            header[25] = 64;  // volume
            header[26] = 0;
            header[27] = 0;  // loop start
            header[28] = 0;
            header[29] = 32;  // loop length in words
        }
        mod += header;
    }
    mod.push_back(1);     // song length: one order
    mod.push_back(127);
    // Every order entry is 0, so the single order plays pattern 0.
    std::string orders(128, '\0');
    mod += orders;
    mod += "M.K.";
    std::string pattern(64 * 4 * 4, '\0');
    // Row 0, channel 0: sample 1 at period 428 (C-2), effect F01 (speed 1).
    pattern[0] = static_cast<char>(0x00 | (428 >> 8));
    pattern[1] = static_cast<char>(428 & 0xFF);
    pattern[2] = static_cast<char>(0x10 | 0x0F);
    pattern[3] = 0x01;
    // Row 3, channel 0: pattern break D00, which ends the one-order song.
    size_t row3 = 3 * 16;
    pattern[row3 + 2] = 0x0D;
    pattern[row3 + 3] = 0x00;
    mod += pattern;
    // 32 words = 64 bytes: 32 of +96 (0x60) then 32 of -96 (0xA0 as signed 8-bit), one square
    // period looped.
    for (int i = 0; i < 64; ++i) mod.push_back(static_cast<char>(i < 32 ? 0x60 : 0xA0));
    testutil::WriteFile(path, mod);
}

DiskCapture::DiskCapture(const std::string& file)
    : m_File(file),
      m_Driver("SDL_AUDIODRIVER", "disk"),
      m_Path("SDL_DISKAUDIOFILE", file.c_str()),
      // A block every 5 ms instead of every 23: faster than real time, still paced.
      m_Delay("SDL_DISKAUDIODELAY", "5") {}

// Drops any trailing partial float through integer division and takes the bytes as native floats.
std::vector<float> DiskCapture::Read() const {
    std::string bytes = testutil::ReadFile(m_File);
    std::vector<float> out(bytes.size() / sizeof(float));
    memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// Even indices are left samples. Output starts at the first left sample louder than the threshold,
// and every later one is kept, quiet or not. An odd trailing value is ignored.
std::vector<float> LeftFromFirstSound(const std::vector<float>& stereo, float threshold) {
    std::vector<float> left;
    bool started = false;
    for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
        if (!started && std::fabs(stereo[i]) <= threshold) continue;
        started = true;
        left.push_back(stereo[i]);
    }
    return left;
}

// Registers Count with this as user data, so the object must stay put while registered; the atomic
// member already makes it neither copyable nor movable. Without the add entry m_id stays 0 and
// nothing is counted.
FrameCounter::FrameCounter(HMODULE library) {
    PFN_MIXER_ADDSOURCE add = reinterpret_cast<PFN_MIXER_ADDSOURCE>(GetProcAddress(library, MIXER_ADDSOURCE_NAME));
    m_remove = reinterpret_cast<PFN_MIXER_REMOVESOURCE>(GetProcAddress(library, MIXER_REMOVESOURCE_NAME));
    if (add) m_id = add(&FrameCounter::Count, this);
}

FrameCounter::~FrameCounter() {
    // Unregisters before the callback's target goes away, and only when both the id and the remove
    // entry exist.
    if (m_id && m_remove) m_remove(m_id);
}

// Leaves the buffer untouched and only adds the frame count, as one atomic add.
void FrameCounter::Count(float*, int frames, void* user) {
    static_cast<FrameCounter*>(user)->m_frames += static_cast<uint64_t>(frames);
}

uint64_t FrameCounter::Frames() const { return m_frames; }

// The target is taken from the current count: at 1000 frames, asking for 441 waits for 1441. Polls
// each 1 ms, at most maxMs times.
bool FrameCounter::WaitMore(uint64_t frames, int maxMs) const {
    uint64_t target = m_frames + frames;
    for (int i = 0; i < maxMs && m_frames < target; ++i) usleep(1000);
    return m_frames >= target;
}

size_t FileSize(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    // The error_code overload reports a missing file without throwing; an empty file also gives 0.
    return ec ? 0 : static_cast<size_t>(size);
}

// If the library does not load, every entry stays null and Loaded() is false. Otherwise each entry
// is resolved on its own, so callers check the pointers they use.
Bass::Bass() {
    module = LoadLibraryA("sound.dll");
    if (!module) return;
    Resolve(module, "BASS_ErrorGetCode", ErrorGetCode);
    Resolve(module, "BASS_Init", Init);
    Resolve(module, "BASS_Free", Free);
    Resolve(module, "BASS_Start", Start);
    Resolve(module, "BASS_Pause", Pause);
    Resolve(module, "BASS_GetConfig", GetConfig);
    Resolve(module, "BASS_SetConfig", SetConfig);
    Resolve(module, "BASS_SampleLoad", SampleLoad);
    Resolve(module, "BASS_SamplePlayEx", SamplePlayEx);
    Resolve(module, "BASS_SampleStop", SampleStop);
    Resolve(module, "BASS_SampleFree", SampleFree);
    Resolve(module, "BASS_StreamCreateFile", StreamCreateFile);
    Resolve(module, "BASS_StreamPlay", StreamPlay);
    Resolve(module, "BASS_StreamFree", StreamFree);
    Resolve(module, "BASS_MusicLoad", MusicLoad);
    Resolve(module, "BASS_MusicPlay", MusicPlay);
    Resolve(module, "BASS_MusicFree", MusicFree);
    Resolve(module, "BASS_ChannelIsActive", ChannelIsActive);
    Resolve(module, "BASS_ChannelSetAttributes", ChannelSetAttributes);
    Resolve(module, "BASS_ChannelStop", ChannelStop);
    Resolve(module, "BASS_ChannelSetPosition", ChannelSetPosition);
    Resolve(module, "BASS_ChannelSetSync", ChannelSetSync);
    Resolve(module, MIXER_ADDSOURCE_NAME, AddSource);
    Resolve(module, MIXER_REMOVESOURCE_NAME, RemoveSource);
}

Bass::~Bass() {
    // A device left open by a failed test must not outlive the module's code.
    if (Free) Free();
    if (module) FreeLibrary(module);
}

}  // namespace audiotest
