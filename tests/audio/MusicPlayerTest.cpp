// The music player on the real sound engine (SDL's dummy or disk driver): the
// playlist file, song kinds, stepping and wrapping, the position written back,
// the end of a song, the grace period of MIDI songs, pause and resume, bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include <sys/stat.h>

#include "AudioTestUtil.h"
#include "dmusichooks.h"
#include "audio/MidiManager.h"
#include "audio/MusicPlayer.h"
#include "audio/SoundEngine.h"
#include "engine/Ini.h"
#include "engine/Loading.h"
#include "support/EngineScope.h"
#include "support/TestUtil.h"

using namespace audiotest;

namespace {

// The clock the player reads through ms_engineTime while a test runs. Each fixture moves it 1000
// on, and the grace test sets it directly, so a test decides when Update sees how much time has
// passed.
float g_testTime = 0.0f;
// Installed as CMusicPlayer::ms_engineTime by the constructor, so the player's notion of now is
// whatever g_testTime holds.
float TestTime() { return g_testTime; }

// A sine wave at amplitude 0.3 with 44100 samples per second of length, so Tone(0.5) gives 22050
// samples and Tone(0.1) gives 4410. The fixed step per sample keeps every tone alike.
std::vector<float> Tone(double seconds) {
    std::vector<float> wave(static_cast<size_t>(seconds * 44100));
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = 0.3f * static_cast<float>(std::sin(i * 0.0627));
    return wave;
}

class MusicPlayerTest : public FolderTest {
protected:
    MusicPlayerTest() {
        // Far past any grace period a previous test started.
        g_testTime += 1000.0f;
        // The hook in place before the test is kept so the destructor can put it back once the
        // singletons are gone.
        m_savedTime = CMusicPlayer::ms_engineTime;
        CMusicPlayer::ms_engineTime = TestTime;
        testutil::WriteFile(m_dir.file("a.mid"), MidiBeats(64));
        WriteTinyModule(m_dir.file("b.mod"));
        // Six seconds keeps c.wav active through the stepping tests, unlike short.wav, which is
        // made to end within an Update or two.
        WriteWav(m_dir.file("c.wav"), Tone(6.0), 1);
    }
    ~MusicPlayerTest() override {
        // The singletons are swept first, while TestTime is still the installed hook, and only
        // then is the old hook restored.
        m_Singletons.Now();
        CMusicPlayer::ms_engineTime = m_savedTime;
    }

    // Returns the running engine, or starts one. The config is written only when no engine exists
    // yet, so a started engine keeps its volumes. The first start here uses 1.0 for all three,
    // unlike FolderTest::MakeEngine's default kVolumes.
    CSoundEngine* Engine() {
        if (!CSoundEngine::GetInstancePtr())
            testutil::WriteFile(m_dir.file("config.ini"),
                                "[sound]\r\nbackground_volume=1.0\r\ngame_volume=1.0\r\nmusic_volume=1.0\r\n");
        return CSoundEngine::GetInstance();
    }
    // A player on playlist.ini made from the given text, handed to the engine, its list loaded.
    CMusicPlayer* Player(const std::string& playlist) {
        // The engine must exist before its m_musicPlayer is swapped.
        CSoundEngine* engine = Engine();
        testutil::WriteFile(m_dir.file("playlist.ini"), playlist);
        // Any earlier player is destroyed first, so at most one player belongs to the engine at a
        // time.
        delete engine->m_musicPlayer;
        // The relative name resolves against the test folder, which ScopedCwd made current.
        engine->m_musicPlayer = new CMusicPlayer("playlist.ini");
        // Loading is a separate call: the constructor only takes the file name, and the songs and
        // m_current are filled here.
        engine->m_musicPlayer->LoadPlaylist();
        return engine->m_musicPlayer;
    }
    void DeletePlayer() {
        // Destroying the player is what writes its position back to playlist.ini, as
        // WrittenCurrent checks after this call.
        delete Engine()->m_musicPlayer;
        // Cleared so that a later Player() call or the engine's shutdown finds no player to delete
        // again.
        Engine()->m_musicPlayer = nullptr;
    }
    // Player() as a theme's list: the engine records each load.
    CMusicPlayer* ThemePlayer(const std::string& playlist) {
        // Between BeginSoundList and EndSoundList the engine appends a CSoundRecord to m_records
        // for each load, which RecordedOnce and the theme tests read.
        Engine()->BeginSoundList();
        CMusicPlayer* player = Player(playlist);
        Engine()->EndSoundList();
        return player;
    }
    // The engine's recorded loads, each expected once; a load is its kind and handle.
    std::set<std::pair<DWORD, DWORD>> RecordedOnce() {
        // Records with a zero handle are left out, so only successful loads count. A (kind,
        // handle) pair seen twice fails the EXPECT and names the record. For example, 4000 entries
        // cycling over eight names give a set of size 3.
        std::set<std::pair<DWORD, DWORD>> loads;
        for (const CSoundRecord& record : Engine()->m_records)
            if (record.m_handle) {
                EXPECT_TRUE(loads.insert({record.m_kind, record.m_handle}).second) << record.m_name;
            }
        return loads;
    }
    // Works on the handles of stream and module songs; MIDI songs are checked through
    // MidiIsPlaying on their segment instead.
    bool Active(const CSoundRecord& song) { return Engine()->BASS_ChannelIsActive(song.m_handle) != 0; }
    // The file stores the position counted from one: m_current 1 is read back as 2, and -1 as 0.
    int WrittenCurrent() { return ReadIniInt("playlist.ini", "playlist", "current"); }

    // The hook that was in place before this test, put back in the destructor.
    float (*m_savedTime)();
};

}  // namespace

// Seven entries, three of which load. The kind comes from the extension regardless of case.
// notes.txt and noextension are no kind, while missing.ogg and broken.mid name no file and fail in
// their loaders.
TEST_F(MusicPlayerTest, LoadsEachKindByItsExtensionAndLogsTheOutcome) {
    LogTail log;
    CMusicPlayer* player = Player(
        "[playlist]\r\nnum=7\r\ncurrent=2\r\nsong1=a.mid\r\nsong2=b.MOD\r\nsong3=c.WAV\r\nsong4=notes.txt\r\n"
        "song5=noextension\r\nsong6=missing.ogg\r\nsong7=broken.mid\r\n");
    ASSERT_EQ(3u, player->m_songs.size());
    EXPECT_EQ(CSoundRecord::kMidiSegment, player->m_songs[0].m_kind);
    EXPECT_EQ(CSoundRecord::kModMusic, player->m_songs[1].m_kind);
    EXPECT_EQ(CSoundRecord::kStream, player->m_songs[2].m_kind);
    // The name is kept as written, with its upper-case extension.
    EXPECT_EQ("b.MOD", player->m_songs[1].m_name);
    // A MIDI song's handle resolves to a segment through MidiSegmentFromHandle.
    EXPECT_NE(nullptr, MidiSegmentFromHandle(player->m_songs[0].m_handle));
    // current=2 in the file becomes index 1: the file counts from one, m_current from zero.
    EXPECT_EQ(1, player->m_current);
    EXPECT_FALSE(player->m_paused);

    std::string text = log.Text();
    for (const char* line : {"Loading playlist:", "Loading midi music: (a.mid) complete.",
                             "Loading mod music: (b.MOD) complete.", "Loading stream music: (c.WAV) complete.",
                             "Loading stream music: (missing.ogg) failed.", "Loading midi music: (broken.mid) failed.",
                             "complete:"})
        EXPECT_NE(std::string::npos, text.find(line)) << line;
    // The "Loading playlist:" header comes before the first song line in the log.
    EXPECT_LT(text.find("Loading playlist:"), text.find("Loading midi music"));
}

TEST_F(MusicPlayerTest, ANameWithoutADotIsItsOwnExtension) {
    // A file named just "mid" has no dot, so its whole name is taken as its extension and it loads
    // as MIDI.
    testutil::WriteFile(m_dir.file("mid"), MidiBeats(4));
    std::filesystem::create_directories(m_dir.file("x.wav"));
    // The folder "x.wav" holds a file "song". The entry x.wav\song then has a dot only in its
    // folder part, so "song" counts as having no extension.
    WriteWav(m_dir.file("x.wav/song"), Tone(0.5), 1);
    LogTail log;
    CMusicPlayer* player = Player("[playlist]\r\nnum=3\r\nsong1=mid\r\nsong2=x.wav\\song\r\nsong3=wav\r\n");
    // "mid" is a MIDI song; a dot in the folder is no extension; "wav" is a stream that is missing.
    ASSERT_EQ(1u, player->m_songs.size());
    EXPECT_EQ(CSoundRecord::kMidiSegment, player->m_songs[0].m_kind);
    EXPECT_EQ("mid", player->m_songs[0].m_name);
    EXPECT_NE(std::string::npos, log.Text().find("Loading midi music: (mid) complete."));
    EXPECT_NE(std::string::npos, log.Text().find("Loading stream music: (wav) failed."));
    // The file inside x.wav is never loaded, although it is a valid wave.
    EXPECT_EQ(std::string::npos, log.Text().find("song) complete"));
}

// Every entry that brings no song says which and why, right below it.
TEST_F(MusicPlayerTest, EveryEntryLeftOutIsLoggedWithItsReason) {
    std::filesystem::create_directories(m_dir.file("music"));
    std::filesystem::create_directories(m_dir.file("folder.ogg"));
    testutil::WriteFile(m_dir.file("notes.txt"), "words");
    testutil::WriteFile(m_dir.file("fake.wav"), "words, not a sound");
    testutil::WriteFile(m_dir.file("fake.mid"), "words, not a tune");
    // Larger than the game reads of any file, without taking the disk.
    testutil::WriteFile(m_dir.file("huge.ogg"), "OggS");
    // 300 << 20 is 314572800 bytes (300 MiB), past the 64 MiB named in the expected reason.
    std::filesystem::resize_file(m_dir.file("huge.ogg"), uint64_t(300) << 20);
    // Each case pairs a log line with the start of the reason that must follow it.
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"Loading stream music: (missing.ogg) failed.", "No such file or directory"},
        {"Loading stream music: (folder.ogg) failed.", "is a folder, not a file"},
        {"Loading music: (music) skipped.", "is a folder, not a file"},
        {"Loading music: (notes.txt) skipped.", "not a song: the game plays files ending in .mid"},
        {"Loading stream music: (fake.wav) failed.", "not a sound file the game can read"},
        {"Loading midi music: (fake.mid) failed.", "the MIDI player could not read it"},
        {"Loading stream music: (huge.ogg) failed.", "larger than 64 MiB"},
    };
    LogTail log;
    CMusicPlayer* player = Player(
        "[playlist]\r\nnum=7\r\nsong1=missing.ogg\r\nsong2=folder.ogg\r\nsong3=music\r\nsong4=notes.txt\r\n"
        "song5=fake.wav\r\nsong6=fake.mid\r\nsong7=huge.ogg\r\n");
    EXPECT_TRUE(player->m_songs.empty());
    const std::string text = log.Text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t at = text.find(c.line);
        ASSERT_NE(at, std::string::npos) << text;
        // The reason searched for is the first one after that entry's line, so each entry is tied
        // to its own reason.
        const size_t reason = text.find("reason: ", at);
        ASSERT_NE(reason, std::string::npos) << text;
        // The offset 8 skips the "reason: " prefix, and only the first strlen(c.reason) characters
        // after it are compared.
        EXPECT_EQ(text.compare(reason + 8, strlen(c.reason), c.reason), 0) << text.substr(reason, 120);
    }
}

TEST_F(MusicPlayerTest, NextAndPreviousWrapAndThePositionIsWrittenBackFromOne) {
    // current=3 becomes index 2, the last of the three songs.
    CMusicPlayer* player = Player("[playlist]\r\nnum=3\r\ncurrent=3\r\nsong1=a.mid\r\nsong2=b.mod\r\nsong3=c.wav\r\n");
    ASSERT_EQ(3u, player->m_songs.size());
    ASSERT_EQ(2, player->m_current);
    // Play starts the song at m_current.
    player->Play();
    EXPECT_TRUE(Active(player->m_songs[2]));
    player->NextSong();  // last -> first
    EXPECT_EQ(0, player->m_current);
    // Stepping away stops the song that was playing.
    EXPECT_FALSE(Active(player->m_songs[2]));
    player->PreviousSong();  // first -> last
    EXPECT_EQ(2, player->m_current);
    // Stepping back to the last song starts c.wav again.
    EXPECT_TRUE(Active(player->m_songs[2]));
    player->PreviousSong();
    EXPECT_EQ(1, player->m_current);
    EXPECT_FALSE(Active(player->m_songs[2]));
    DeletePlayer();
    // Index 1 is written back as 2.
    EXPECT_EQ(2, WrittenCurrent());
}

TEST_F(MusicPlayerTest, WithoutCurrentNothingPlaysUntilAStep) {
    CMusicPlayer* player = Player("[playlist]\r\nnum=2\r\nsong1=c.wav\r\nsong2=b.mod\r\n");
    // With no current key, m_current is -1 and no song is chosen.
    ASSERT_EQ(-1, player->m_current);
    player->Play();
    // With no song chosen, neither Play nor Update starts one.
    player->Update();
    EXPECT_FALSE(Active(player->m_songs[0]));
    EXPECT_EQ(-1, player->m_current);
    // From -1, NextSong goes to the first song and starts it.
    player->NextSong();
    EXPECT_EQ(0, player->m_current);
    EXPECT_TRUE(Active(player->m_songs[0]));
    // A fresh player, also at -1, shows that PreviousSong from there goes to the last song, index
    // 1 of 2.
    player = Player("[playlist]\r\nnum=2\r\nsong1=c.wav\r\nsong2=b.mod\r\n");
    player->PreviousSong();
    EXPECT_EQ(1, player->m_current);
}

TEST_F(MusicPlayerTest, EmptyMissingAndAllFailingPlaylistsDoNothing) {
    // An empty file, a list whose entries all name missing files, and a negative count: each
    // yields no songs.
    for (const char* text : {"", "[playlist]\r\nnum=3\r\ncurrent=1\r\nsong1=x.ogg\r\nsong2=y.mid\r\nsong3=z.xm\r\n",
                             "[playlist]\r\nnum=-5\r\n"}) {
        CMusicPlayer* player = Player(text);
        EXPECT_TRUE(player->m_songs.empty());
        // None of these calls may start anything or move m_current off -1 when there are no songs;
        // only the final PreviousSong is checked for it.
        for (int i = 0; i < 100; ++i) player->Update();
        player->SetVolume(0.5f);
        player->Pause();
        player->Resume();
        player->PreviousSong();
        EXPECT_EQ(-1, player->m_current);
        DeletePlayer();
        // -1 is written back as 0.
        EXPECT_EQ(0, WrittenCurrent());
        player = Player(text);
        // On an empty list NextSong still sets m_current to 0, which is written back as 1.
        player->NextSong();
        EXPECT_EQ(0, player->m_current);
        DeletePlayer();
        EXPECT_EQ(1, WrittenCurrent());
    }
    testutil::WriteFile(m_dir.file("playlist.ini"), "");
    // Written and then removed, so no playlist.ini exists for the player below.
    std::filesystem::remove(m_dir.file("playlist.ini"));
    CMusicPlayer missing("playlist.ini");
    missing.LoadPlaylist();
    EXPECT_TRUE(missing.m_songs.empty());
    // A missing file gives the same state as an empty one: no songs and m_current at -1.
    EXPECT_EQ(-1, missing.m_current);
}

TEST_F(MusicPlayerTest, APlaylistThatIsNoFileIsToldInTheLogWithItsReason) {
    struct Case {
        const char* what;
        void (*make)(const std::string&);
        const char* reason;
    } cases[] = {
        {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "is a FIFO, not a file"},
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "is a folder, not a file"},
    };
    Engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_dir.file("odd.ini");
        c.make(path);
        LogTail log;
        {
            CMusicPlayer player("odd.ini");
            player.LoadPlaylist();
            EXPECT_TRUE(player.m_songs.empty());
        }
        EXPECT_TRUE(log.Contains("Playlist odd.ini: couldn't be read.")) << log.Text();
        EXPECT_TRUE(log.Contains(c.reason)) << log.Text();
        // remove_all clears the pipe or folder, so the next case can create odd.ini again and the
        // last check below meets a missing file.
        std::filesystem::remove_all(path);
    }
    // A missing list is only empty.
    LogTail log;
    CMusicPlayer("odd.ini").LoadPlaylist();
    EXPECT_FALSE(log.Contains("couldn't be read")) << log.Text();
}

TEST_F(MusicPlayerTest, LongPathsAreSkippedAndFullPathsLoadFromTheirFolder) {
    std::filesystem::create_directories(m_dir.file("sub"));
    testutil::WriteFile(m_dir.file("sub/d.mid"), MidiBeats(4));
    WriteWav(m_dir.file("sub/e.wav"), Tone(0.5), 1);
    // A drive-letter path with backslashes to the sub folder, which must still load from that
    // folder.
    std::string windowsDir = "C:" + m_dir.path() + "/sub";
    for (char& c : windowsDir)
        if (c == '/') c = '\\';
    // 300 characters plus ".ogg" makes 304, longer than the INI reader returns.
    std::string longName = std::string(300, 'n') + ".ogg";
    LogTail log;
    CMusicPlayer* player = Player("[playlist]\r\nnum=3\r\nsong1=" + longName + "\r\nsong2=" + windowsDir +
                                  "\\d.mid\r\nsong3=" + m_dir.path() + "/sub/e.wav\r\n");
    ASSERT_EQ(2u, player->m_songs.size());
    EXPECT_EQ("d.mid", player->m_songs[0].m_name);
    EXPECT_EQ("e.wav", player->m_songs[1].m_name);
    // The INI reader stops at 254 characters: the cut name has no extension left and is skipped.
    EXPECT_NE(std::string::npos, log.Text().find("Loading music: (" + longName.substr(0, 254) + ") skipped."));
    // Handed over whole, the name is refused rather than cut.
    player->LoadSong(longName);
    // A 304-character MIDI name passed directly is refused in the same way.
    player->LoadSong(std::string(300, 'm') + ".mid");
    // Neither direct call adds a song.
    EXPECT_EQ(2u, player->m_songs.size());
    EXPECT_NE(std::string::npos, log.Text().find("Loading stream music: (" + longName + ") failed."));
    EXPECT_NE(std::string::npos, log.Text().find("Loading midi music: (" + std::string(300, 'm') + ".mid) failed."));
    EXPECT_NE(std::string::npos, log.Text().find("Loading midi music: (d.mid) complete."));
    // Loading from full paths must leave the current folder where the test set it.
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    EXPECT_EQ(std::filesystem::canonical(m_dir.path()), std::filesystem::canonical(cwd));
}

TEST_F(MusicPlayerTest, EverySongOfAKnownKindCountsForTheLoadingScreen) {
    Engine();
    // g_LoadedResources is global, so the difference is measured from this value.
    const int before = g_LoadedResources;
    // Loaded, failed in its loader, refused for its length, refused for a missing
    // folder; the text file is no song and counts nothing.
    Player("[playlist]\r\nnum=5\r\nsong1=a.mid\r\nsong2=missing.xm\r\nsong3=notes.txt\r\nsong4=" +
           m_dir.path() + "/nowhere/x.wav\r\nsong5=c.wav\r\n");
    CMusicPlayer* player = Engine()->m_musicPlayer;
    // A name refused for its length still counts as one resource.
    player->LoadSong(std::string(300, 'n') + ".ogg");
    EXPECT_EQ(2u, player->m_songs.size());
    // The five counted are a.mid, missing.xm, nowhere/x.wav, c.wav and the long .ogg; only a.mid
    // and c.wav become songs.
    EXPECT_EQ(5, g_LoadedResources - before);
}

TEST_F(MusicPlayerTest, AFullPathSongComesBackToALongCurrentDirectory) {
    Engine();
    std::filesystem::create_directories(m_dir.file("sub"));
    WriteWav(m_dir.file("sub/e.wav"), Tone(0.5), 1);
    std::string deep = m_dir.path();
    // Six levels of 60 characters add 366 characters to the test folder, longer than MAX_PATH.
    for (int i = 0; i < 6; ++i) deep += "/" + std::string(60, 'd');
    std::filesystem::create_directories(deep);
    testutil::ScopedCwd cwd(deep);
    // The default-constructed player has no playlist file, as in the preview test below.
    CMusicPlayer player;
    player.LoadSong(m_dir.path() + "/sub/e.wav");
    EXPECT_EQ(1u, player.m_songs.size());
    // After loading from a full path the player returns to the long current folder, not to a cut
    // version of it.
    EXPECT_EQ(std::filesystem::canonical(deep), std::filesystem::current_path());
}

TEST_F(MusicPlayerTest, ADriveWithoutAFolderLoadsFromTheCurrentFolder) {
    Engine();
    LogTail log;
    CMusicPlayer player;
    // The drive letter with no folder after it is dropped, so the file is looked up in the current
    // folder and stored under its bare name.
    player.LoadSong("C:a.mid");
    player.LoadSong("d:B.MOD");
    ASSERT_EQ(2u, player.m_songs.size());
    EXPECT_EQ("a.mid", player.m_songs[0].m_name);
    EXPECT_EQ("B.MOD", player.m_songs[1].m_name);
    EXPECT_NE(std::string::npos, log.Text().find("Loading midi music: (a.mid) complete."));
}

TEST_F(MusicPlayerTest, ASongThatEndsMovesThePlayerToTheNext) {
    // 0.1 seconds, so the stream ends soon after Play.
    WriteWav(m_dir.file("short.wav"), Tone(0.1), 1);
    CMusicPlayer* player = Player("[playlist]\r\nnum=3\r\ncurrent=1\r\nsong1=short.wav\r\nsong2=b.mod\r\nsong3=c.wav\r\n");
    ASSERT_EQ(3u, player->m_songs.size());
    player->Play();
    player->Update();
    EXPECT_EQ(0, player->m_current);  // still playing
    // The end is polled, since the stream stops on the mixer's time rather than the test clock.
    WaitFor([&] { return !Active(player->m_songs[0]); });
    // Update notices the stopped stream, advances m_current and starts the next song.
    player->Update();
    EXPECT_EQ(1, player->m_current);
    EXPECT_TRUE(Active(player->m_songs[1]));
    WaitFor([&] { return !Active(player->m_songs[1]); });  // the tiny module ends after a few rows
    player->Update();
    EXPECT_EQ(2, player->m_current);
    EXPECT_TRUE(Active(player->m_songs[2]));
}

TEST_F(MusicPlayerTest, AMidiSongIsNotAskedForItsEndDuringItsFirstFiveSeconds) {
    CMusicPlayer* player = Player("[playlist]\r\nnum=2\r\ncurrent=1\r\nsong1=a.mid\r\nsong2=c.wav\r\n");
    ASSERT_EQ(2u, player->m_songs.size());
    // The song playing that long after from: still the first, or on to the second.
    auto at = [&](float from, float seconds, int current) {
        // Moves the test clock to `seconds` after `from` before each Update, so the grace window
        // is measured on g_testTime.
        g_testTime = from + seconds;
        player->Update();
        EXPECT_EQ(current, player->m_current) << seconds;
    };
    const float start = g_testTime;
    player->Play();
    // Stops the segment at once, so from then on each Update that asks would find the song ended.
    MidiStop();  // as if the song had ended at once
    // At 4.9 seconds Update does not ask whether the MIDI song ended; at 5.0 it does and moves to
    // c.wav.
    at(start, 4.9f, 0);
    at(start, 5.0f, 1);

    // The same after a resume.
    player->PreviousSong();
    // Ten seconds on, so the window checked below can only come from the resume.
    g_testTime += 10.0f;
    player->Pause();
    player->Resume();
    MidiStop();
    const float resumed = g_testTime;
    // Resume starts a new five-second window: 4.99 seconds after it the song is kept, and 5.01
    // seconds after it the player moves on.
    at(resumed, 4.99f, 0);
    at(resumed, 5.01f, 1);
}

TEST_F(MusicPlayerTest, PauseStopsAMidiSongAndResumePlaysItAgain) {
    CMusicPlayer* player = Player("[playlist]\r\nnum=1\r\ncurrent=1\r\nsong1=a.mid\r\n");
    ASSERT_EQ(1u, player->m_songs.size());
    CMidiSegment* segment = MidiSegmentFromHandle(player->m_songs[0].m_handle);
    // Resume on a player that is not paused starts nothing.
    player->Resume();  // not paused: nothing
    EXPECT_FALSE(MidiIsPlaying(segment));
    player->Play();
    // Playback of the segment can begin after Play returns, so it is polled.
    WaitFor([&] { return MidiIsPlaying(segment); });
    ASSERT_TRUE(MidiIsPlaying(segment));
    player->Pause();
    EXPECT_TRUE(player->m_paused);
    // Pausing a MIDI song stops its segment rather than leaving it playing.
    EXPECT_FALSE(MidiIsPlaying(segment));
    player->Resume();
    EXPECT_FALSE(player->m_paused);
    WaitFor([&] { return MidiIsPlaying(segment); });
    EXPECT_TRUE(MidiIsPlaying(segment));
}

TEST_F(MusicPlayerTest, TheSynthesizerIsFreedWhileAStreamPlaysAndAMidiSongAfterItPlays) {
    CMusicPlayer* player = Player("[playlist]\r\nnum=2\r\ncurrent=1\r\nsong1=a.mid\r\nsong2=c.wav\r\n");
    ASSERT_EQ(2u, player->m_songs.size());
    ASSERT_NE(nullptr, g_MidiManager);
    // The performance of the global MIDI manager, whose hold on the synthesizer the dmusic hooks
    // report.
    IDirectMusicPerformance8* performance = g_MidiManager->m_performance;
    CMidiSegment* segment = MidiSegmentFromHandle(player->m_songs[0].m_handle);
    player->Play();
    WaitFor([&] { return MidiIsPlaying(segment); });
    ASSERT_TRUE(MidiIsPlaying(segment));
    EXPECT_TRUE(dmusic::HoldsSynthesizer(performance));
    player->NextSong();
    ASSERT_TRUE(Active(player->m_songs[1]));
    // The synthesizer is released some time after the switch to the stream, so the release is
    // polled.
    WaitFor([&] { return !dmusic::HoldsSynthesizer(performance); });
    EXPECT_FALSE(dmusic::HoldsSynthesizer(performance));
    EXPECT_TRUE(Active(player->m_songs[1]));
    player->NextSong();
    EXPECT_EQ(0, player->m_current);
    WaitFor([&] { return MidiIsPlaying(segment); });
    EXPECT_TRUE(MidiIsPlaying(segment));
    // Returning to the MIDI song takes the synthesizer again.
    EXPECT_TRUE(dmusic::HoldsSynthesizer(performance));
}

TEST_F(MusicPlayerTest, ThemeSongsAreRecordedAndUnloadedWithTheTheme) {
    CSoundEngine* engine = Engine();
    CMusicPlayer* player = ThemePlayer("[playlist]\r\nnum=2\r\nsong1=a.mid\r\nsong2=c.wav\r\n");
    ASSERT_EQ(2u, player->m_songs.size());
    // One record per loaded song.
    ASSERT_EQ(2u, engine->m_records.size());
    EXPECT_EQ(CSoundRecord::kMidiSegment, engine->m_records[0].m_kind);
    EXPECT_EQ(player->m_songs[0].m_handle, engine->m_records[0].m_handle);
    EXPECT_EQ("a.mid", engine->m_records[0].m_name);
    DWORD midi = player->m_songs[0].m_handle;
    DeletePlayer();
    // Only UnloadAll, after the player is gone, frees the segment, so the saved handle then
    // resolves to nothing.
    engine->UnloadAll();
    EXPECT_EQ(nullptr, MidiSegmentFromHandle(midi));
}

TEST_F(MusicPlayerTest, EntriesNamingALoadedFileShareItsHandleAndAreFreedOnce) {
    // One file under several names, a missing one and a broken one, thousands of times.
    std::filesystem::create_directories(m_dir.file("sub"));
    testutil::WriteFile(m_dir.file("broken.xm"), "not a module");
    // Four names for b.mod, then c.wav, a.mid, a missing file and a broken module. Each group of
    // eight entries therefore gives six songs and two failures.
    const char* const names[] = {"b.mod", "./b.mod", "sub/../b.mod", "B.MOD", "c.wav", "a.mid", "gone.ogg", "broken.xm"};
    const int kEntries = 4000;
    std::string text = "[playlist]\r\nnum=" + std::to_string(kEntries) + "\r\n";
    for (int i = 0; i < kEntries; ++i) text += "song" + std::to_string(i + 1) + "=" + names[i % 8] + "\r\n";
    CSoundEngine* engine = Engine();
    CMusicPlayer* player = ThemePlayer(text);

    // 4000 / 8 * 6 = 3000 songs.
    ASSERT_EQ(size_t(kEntries / 8 * 6), player->m_songs.size());
    for (size_t i = 0; i < player->m_songs.size(); ++i)
        EXPECT_EQ(player->m_songs[i % 6].m_handle, player->m_songs[i].m_handle) << i;
    // Three distinct loads in total, so the four names of b.mod share a single handle.
    EXPECT_EQ(3u, RecordedOnce().size());
    DWORD midi = player->m_songs[5].m_handle;
    DeletePlayer();
    engine->UnloadAll();
    EXPECT_EQ(nullptr, MidiSegmentFromHandle(midi));

    // A file that failed is not tried again under another name, even once it would load.
    player = Player("[playlist]\r\nnum=1\r\nsong1=broken.xm\r\n");
    WriteTinyModule(m_dir.file("broken.xm"));
    // The file is now a valid module, yet this player, having seen it fail, loads nothing under
    // the new name.
    player->LoadSong("./broken.xm");
    EXPECT_TRUE(player->m_songs.empty());
}

TEST_F(MusicPlayerTest, LoadingStopsOnceTheSongsHoldTheBound) {
    // Distinct modules: each one loaded costs memory for as long as the player lives.
    const int kFiles = 300;
    // The comma expression writes the tiny module, then reads its bytes back to copy into each
    // numbered file.
    std::string module = (WriteTinyModule(m_dir.file("b.mod")), testutil::ReadFile(m_dir.file("b.mod")));
    std::string text = "[playlist]\r\nnum=" + std::to_string(kFiles) + "\r\n";
    for (int i = 1; i <= kFiles; ++i) {
        // Separate files, so each loads on its own instead of sharing a handle.
        testutil::WriteFile(m_dir.file("m" + std::to_string(i) + ".mod"), module);
        text += "song" + std::to_string(i) + "=m" + std::to_string(i) + ".mod\r\n";
    }
    LogTail log;
    CMusicPlayer* player = Player(text);
    EXPECT_LT(player->m_songs.size(), size_t(kFiles));
    EXPECT_GT(player->m_songs.size(), 0u);
    // A single log line names the first song left out and the last entry. For example, if 200
    // songs loaded, it reads "songs 201 to 300 are left out."
    EXPECT_EQ(1, log.Count("the songs loaded hold more than 256 MiB, songs " + std::to_string(player->m_songs.size() + 1) +
                           " to " + std::to_string(kFiles) + " are left out."));
}

TEST_F(MusicPlayerTest, CorpusPlaylistsLoadAsAThemesListAndFreeEachSongOnce) {
    std::filesystem::create_directories(m_dir.file("sub"));
    CSoundEngine* engine = Engine();
    for (const std::string& path : testutil::CorpusFiles("playlist")) {
        SCOPED_TRACE(path);
        CMusicPlayer* player = ThemePlayer(testutil::ReadFile(path));
        // testutil::ShouldLoad tells, for each corpus file, whether at least one song is expected.
        EXPECT_EQ(player->m_songs.empty(), !testutil::ShouldLoad(path));
        const std::set<std::pair<DWORD, DWORD>> loads = RecordedOnce();
        // Each song of the player must appear once among the theme's recorded loads.
        for (const CSoundRecord& song : player->m_songs) EXPECT_EQ(loads.count({song.m_kind, song.m_handle}), 1u);
        EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(m_dir.path()));
        DeletePlayer();
        // Deleting the player, then unloading the theme, leaves the engine empty for the next
        // corpus file.
        engine->UnloadAll();
    }
}

TEST_F(MusicPlayerTest, ThePreviewPlayerHasNoFileToWrite) {
    // Removed first, so if the file exists at the end it was written by this player.
    std::filesystem::remove(m_dir.file("playlist.ini"));
    CSoundEngine* engine = Engine();
    engine->m_musicPlayer = new CMusicPlayer();
    // The default-constructed player starts at 0, not the -1 of a playlist with no current key.
    EXPECT_EQ(0, engine->m_musicPlayer->m_current);
    engine->m_musicPlayer->LoadSong(m_dir.path() + "/c.wav");
    engine->m_musicPlayer->Play();
    EXPECT_TRUE(Active(engine->m_musicPlayer->m_songs[0]));
    engine->m_musicPlayer->SetVolume(0.2f);
    DeletePlayer();
    // Destroying a player that has no playlist file writes none.
    EXPECT_FALSE(testutil::FileExists(m_dir.file("playlist.ini")));
}

TEST_F(MusicPlayerTest, TheDefaultSongsAreAudibleOnTheDiskDriver) {
    // The folder with the game's data, from the environment, which holds the three default songs.
    const char* game = getenv("KOLVAR_GAME_DIR");
    ASSERT_NE(game, nullptr);
    for (const char* song : {"morning.mid", "circuit.mod", "evening.ogg"})
        std::filesystem::copy_file(std::string(game) + "/data/music/" + song, m_dir.file(song));
    std::string capture = m_dir.file("capture.raw");
    // Each window is the capture file's size before and after a stretch of mixing.
    std::vector<std::pair<uintmax_t, uintmax_t>> windows;  // byte ranges of the capture
    {
        DiskCapture disk(capture);
        CMusicPlayer* player =
            Player("[playlist]\r\nnum=3\r\ncurrent=1\r\nsong1=morning.mid\r\nsong2=circuit.mod\r\nsong3=evening.ogg\r\n");
        ASSERT_EQ(3u, player->m_songs.size());
        // Paced by the sound mixed, in milliseconds of it, not by the clock.
        FrameCounter mixed(Engine()->m_library);
        // Zero until the capture file first appears.
        auto size = [&] { return testutil::FileExists(capture) ? std::filesystem::file_size(capture) : 0; };
        // Milliseconds become frames at 44100 per second, so 700 ms waits for 30870 more frames.
        auto skip = [&](int ms) { ASSERT_TRUE(mixed.WaitMore(44100 * ms / 1000)) << ms; };
        auto window = [&](int ms) {
            uintmax_t from = size();
            skip(ms);
            windows.push_back({from, size()});
        };
        player->Play();
        skip(700);    // MIDI starts on the next beat
        window(500);  // MIDI
        player->Pause();
        skip(1000);   // release tails
        window(300);  // paused
        player->Resume();
        skip(700);
        window(500);  // MIDI again
        player->NextSong();
        skip(50);
        window(500);  // module
        player->NextSong();
        skip(50);
        window(500);  // stream
        DeletePlayer();
        // The singletons are swept while the capture is still open, and the capture object ends
        // with this scope before its file is read back.
        m_Singletons.Now();
    }
    std::vector<float> pcm = DiskCapture(capture).Read();
    const char* names[] = {"midi", "paused", "midi resumed", "module", "stream"};
    for (size_t i = 0; i < windows.size(); ++i) {
        // The byte offsets become float sample indices into the read capture.
        size_t from = windows[i].first / sizeof(float), to = windows[i].second / sizeof(float);
        // Each window must hold more than 4410 samples to be measured.
        ASSERT_GT(to, from + 4410) << names[i];
        double rms = Rms(pcm, from, to);
        // The paused window must be near silent, with an RMS under 1e-4; the other four must carry
        // sound, with an RMS above 0.01.
        if (i == 1)
            EXPECT_LT(rms, 1e-4) << names[i];
        else
            EXPECT_GT(rms, 0.01) << names[i];
    }
}
