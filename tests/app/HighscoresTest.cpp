// The high-score table: placing scores, the 2600-byte file and its faults,
// and the online page with its encoded data.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <platform_files.h>

#include "app/Highscores.h"
#include "app/MenuText.h"
#include "support/EngineScope.h"
#include "support/EngineSupport.h"
#include "support/TestUtil.h"

namespace {

class HighscoresTest : public testing::Test {
protected:
    // m_cwd is built from m_dir, which works only because m_dir is declared first: members are
    // constructed in declaration order, so swapping the two declarations would read a temporary
    // directory that does not exist yet.
    HighscoresTest() : m_cwd(m_dir.path()) {
        testutil::WriteFile(m_dir.file("config.ini"),
                            "[highscores]\r\nlocal_scores_file=highscores.dat\r\n"
                            "online_scores_html=online_scores.html\r\n"
                            "online_scores_script=http://scores.example.invalid/post\r\n");
        // Tracking comes before the first GetInstance, so the instance fetched below is one the
        // sweep knows about and handles in the destructor.
        m_Singletons.Track<CHighscores>();
        m_table = CHighscores::GetInstance();
    }
    ~HighscoresTest() override {
        // The shell-log variable is cleared here because several tests set it. Leaving it set
        // would let a later test record shell opens into a directory that is already gone.
        m_Singletons.Now();
        unsetenv("KOLVAR_SHELL_LOG");
    }
    // Fills places from 0 upward in list order and leaves names untouched. The list must not hold
    // more than the table's ten places.
    void SetScores(std::initializer_list<int> scores) {
        int i = 0;
        for (int s : scores) m_table->m_entries[i++].score = s;
    }

    testutil::TempDir m_dir;
    testutil::ScopedCwd m_cwd;
    enginescope::Sweep m_Singletons;
    CHighscores* m_table;
};

// AddScore returns the place taken, or -1. On the default table, whose scores are 0, -1 reaches no
// place, while 0 takes place 0 with an empty name. Against 900..50, a 600 takes place 3 because it
// reaches the old 600 there. The old entry, "Bob", moves down to place 4 and 50 drops off, leaving
// 100 at place 9. A second 100 then reaches place 9, and 99 reaches nothing.
TEST_F(HighscoresTest, ScoresTakeTheFirstPlaceTheyReach) {
    EXPECT_STREQ(m_table->m_entries[9].name, "Empty");
    EXPECT_EQ(m_table->AddScore(-1), -1);
    EXPECT_EQ(m_table->AddScore(0), 0);
    EXPECT_STREQ(m_table->m_entries[0].name, "");

    SetScores({900, 800, 700, 600, 500, 400, 300, 200, 100, 50});
    strcpy(m_table->m_entries[3].name, "Bob");
    EXPECT_EQ(m_table->AddScore(600), 3);
    EXPECT_EQ(m_table->m_entries[4].score, 600);
    EXPECT_STREQ(m_table->m_entries[4].name, "Bob");
    EXPECT_EQ(m_table->m_entries[9].score, 100);
    EXPECT_EQ(m_table->AddScore(100), 9);
    EXPECT_EQ(m_table->AddScore(99), -1);
}

// Place i starts at byte 260*i: 256 name bytes, then a 4-byte little-endian score. Place 1's score
// therefore sits at 516, and place 2's score at 776, where -5 is FB FF FF FF in two's complement.
TEST_F(HighscoresTest, SavedFileIsTenEntriesOfNameBytesAndLittleEndianScore) {
    strcpy(m_table->m_entries[1].name, "Ann");
    m_table->m_entries[1].score = 0x01020304;
    m_table->m_entries[2].score = -5;
    m_table->Save();
    std::string bytes = testutil::ReadFile(m_dir.file("highscores.dat"));
    ASSERT_EQ(bytes.size(), 2600u);
    EXPECT_EQ(bytes.substr(260, 4), std::string("Ann\0", 4));
    EXPECT_EQ(bytes.substr(260 + 256, 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(bytes.substr(520 + 256, 4), std::string("\xfb\xff\xff\xff", 4));

    // Clear comes before Load so the checked values can only have come back from the file.
    m_table->Clear();
    m_table->Load();
    EXPECT_STREQ(m_table->m_entries[1].name, "Ann");
    EXPECT_EQ(m_table->m_entries[2].score, -5);
}

TEST_F(HighscoresTest, BadFilesLeaveAUsableTable) {
    // Too short: an empty table and both red lines.
    testutil::WriteFile(m_dir.file("highscores.dat"), std::string(2599, 'x'));
    // The name is changed before Load so the test can see that a short file replaces the whole
    // table with "Empty" entries rather than leaving memory as it was.
    strcpy(m_table->m_entries[0].name, "Kept?");
    testutil::LogTail tail;
    m_table->Load();
    EXPECT_STREQ(m_table->m_entries[0].name, "Empty");
    std::string log = tail.Text();
    EXPECT_NE(log.find("something wrong while read highscore file: highscores.dat"), std::string::npos) << log;
    EXPECT_NE(log.find("highscores is empty now"), std::string::npos);

    // Too large to be a table: nothing read, and the log says why.
    std::filesystem::resize_file(m_dir.file("highscores.dat"), platform::kMaxReadFileSize + 1);
    tail.Mark();
    m_table->Load();
    EXPECT_NE(tail.Text().find("reason: larger than " + std::to_string(platform::kMaxReadFileSize) +
                               " bytes: nothing of it read"),
              std::string::npos)
        << tail.Text();
    EXPECT_STREQ(m_table->m_entries[0].name, "Empty");

    // Missing: logged, the table stays as it was.
    remove(m_dir.file("highscores.dat").c_str());
    strcpy(m_table->m_entries[0].name, "Kept");
    tail.Mark();
    m_table->Load();
    EXPECT_STREQ(m_table->m_entries[0].name, "Kept");
    EXPECT_NE(tail.Text().find("couldn't open highscores file"), std::string::npos);
    // A missing file must not log a reason line, so the expectation looks for the absence of
    // "reason:".
    EXPECT_EQ(tail.Text().find("reason:"), std::string::npos) << "a first run has no file";

    // A FIFO in its place: refused at once, with why.
    ASSERT_EQ(mkfifo(m_dir.file("highscores.dat").c_str(), 0644), 0);
    tail.Mark();
    // Opening a FIFO for reading would block until a writer appears. The alarm ends the process
    // after 20 seconds instead of hanging the run, and alarm(0) cancels it once Load returns.
    alarm(20);
    m_table->Load();
    alarm(0);
    const std::string refused = tail.Text();
    const size_t failed = refused.find("couldn't open highscores file");
    ASSERT_NE(failed, std::string::npos) << refused;
    // The reason is searched only after the failure line, so a reason logged earlier cannot
    // satisfy it.
    EXPECT_NE(refused.find("reason: is a FIFO, not a file", failed), std::string::npos) << refused;
    EXPECT_STREQ(m_table->m_entries[0].name, "Kept");
    remove(m_dir.file("highscores.dat").c_str());
}

// A stored table: place i named names[i] (NUL-terminated) with scores[i].
std::string StoredTable(const char* const names[10], const int scores[10]) {
    std::string bytes;
    for (int i = 0; i < 10; ++i) {
        std::string name(names[i]);
        name.resize(256, '\0');
        bytes += name;
        // The score goes through uint32_t so shifting a negative value is defined: -7 is written
        // as F9 FF FF FF.
        for (int b = 0; b < 4; ++b) bytes += char((uint32_t(scores[i]) >> (8 * b)) & 0xff);
    }
    return bytes;
}

// Place 5 (index 4, bytes 1040..1295) is the one damaged. The other places carry out-of-order
// scores, a negative score and a bell character, to show Load keeps them as stored. Every damaged
// file is copied to highscores.dat.bad by the first save, and an exact file is not.
TEST_F(HighscoresTest, DamagedFilesAreReadDefensivelyAndKeptAside) {
    const char* const names[10] = {"Low", "High", "Neg", "Bell\a", "P5", "P6", "P7", "P8", "P9", "P10"};
    const int scores[10] = {5, 100, -7, 3, 2, 1, 0, 0, 0, 0};
    const std::string good = StoredTable(names, scores);
    std::string unterminated = good;
    unterminated.replace(4 * 260, 256, std::string(256, 'x'));  // place 5: no end to its name
    struct Case {
        const char* name;
        std::string bytes;
        const char* place5;  // the name place 5 reads as
        bool keptAside;      // written to highscores.dat.bad by the first save
        const char* logLine;
    } cases[] = {
        {"exact", good, "P5", false, "Loading highscores file complete"},
        {"unterminated", unterminated, "Empty", true, "highscores place 5 has a name without its end: made Empty"},
        {"short", good.substr(0, 2599), "Empty", true, "something wrong while read highscore file"},
        {"long", good + "tail", "P5", true,
         "highscores file highscores.dat holds 2604 bytes: the first 2600 read, 4 left unread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The .bad copy is removed before each case so a previous case's copy cannot satisfy this
        // one.
        remove(m_dir.file("highscores.dat.bad").c_str());
        testutil::WriteFile(m_dir.file("highscores.dat"), c.bytes);
        const testutil::LogTail tail;
        m_table->Load();
        EXPECT_NE(tail.Text().find(c.logLine), std::string::npos) << tail.Text();
        EXPECT_STREQ(m_table->m_entries[4].name, c.place5);
        if (std::string(c.place5) == "Empty") {
            EXPECT_EQ(m_table->m_entries[4].score, 0);
        }
        // Only files of at least 2600 bytes get past the short-file branch, so only they keep
        // their places. Low (5) before High (100) shows Load does not sort.
        if (c.bytes.size() >= 2600) {
            // Stored order, negative scores and control characters as they were.
            EXPECT_EQ(m_table->m_entries[0].score, 5);
            EXPECT_EQ(m_table->m_entries[1].score, 100);
            EXPECT_EQ(m_table->m_entries[2].score, -7);
            EXPECT_STREQ(m_table->m_entries[3].name, "Bell\a");
        }
        // Saving twice checks that the second save leaves the .bad copy alone. If it did not, the
        // copy would hold the repaired table instead of the damaged bytes compared below.
        m_table->Save();
        m_table->Save();
        EXPECT_EQ(testutil::FileExists(m_dir.file("highscores.dat.bad")), c.keptAside);
        if (c.keptAside) {
            EXPECT_EQ(testutil::ReadFile(m_dir.file("highscores.dat.bad")), c.bytes);
        }
        // Whatever was read, each save writes a full table of exactly 2600 bytes.
        EXPECT_EQ(testutil::ReadFile(m_dir.file("highscores.dat")).size(), 2600u);
    }
}

// After the refused save, the file keeps the old bytes while memory keeps the unsaved 20, so a
// later save can still write it.
TEST_F(HighscoresTest, AFailedSaveKeepsTheOldFileAndTheTable) {
    m_table->m_entries[0].score = 10;
    m_table->Save();
    const std::string old = testutil::ReadFile(m_dir.file("highscores.dat"));
    m_table->m_entries[0].score = 20;
    // A read-only file stops the save even for root, as it would on Windows.
    chmod(m_dir.file("highscores.dat").c_str(), 0444);
    const testutil::LogTail tail;
    m_table->Save();
    EXPECT_NE(tail.Text().find("couldn't open/create highscores file"), std::string::npos);
    EXPECT_EQ(testutil::ReadFile(m_dir.file("highscores.dat")), old);
    EXPECT_EQ(m_table->m_entries[0].score, 20);
}

// The page is built from the table stored on disk. The 77 added after Save does not reach it, and
// the table is reloaded, which takes place 0 back to 0. The page is a fixed head, the encoded data
// (108 characters here) and a fixed tail. Pointing KOLVAR_SHELL_LOG at a file records the shell
// open, so it can be read back.
TEST_F(HighscoresTest, OnlinePageCarriesTheStoredTable) {
    setenv("KOLVAR_SHELL_LOG", m_dir.file("shell.log").c_str(), 1);
    m_table->Save();              // ten "Empty" entries on disk
    m_table->AddScore(77);        // not saved: the page must not show it
    m_table->GotoOnlineScores();

    std::string page = testutil::ReadFile(m_dir.file("online_scores.html"));
    const std::string head =
        "<body style=\"display:none\" onload=\"document.forms(0).submit();\">\r\n"
        "<form action=\"http://scores.example.invalid/post\" method=\"POST\">\r\n"
        "<input type=hidden name=Data value = \"";
    const std::string tail = "\">\r\n</form></body>";
    ASSERT_EQ(page.compare(0, head.size(), head), 0) << page;
    ASSERT_GT(page.size(), head.size() + tail.size());
    EXPECT_EQ(page.substr(page.size() - tail.size()), tail);
    std::string data = page.substr(head.size(), page.size() - head.size() - tail.size());
    EXPECT_EQ(data.size(), 108u);
    EXPECT_EQ(data.substr(0, 12), "FT1AREnaANoV");
    EXPECT_EQ(data.substr(data.size() - 4), "ANo=");
    EXPECT_EQ(m_table->m_entries[0].score, 0) << "the table is reloaded from disk";

    std::string shell = testutil::ReadFile(m_dir.file("shell.log"));
    EXPECT_EQ(shell.rfind("open\tonline_scores.html\t", 0), 0u) << shell;
    EXPECT_EQ(shell.substr(shell.size() - 3), "\t0\n") << shell;
}

TEST_F(HighscoresTest, NegativeScoresAreShiftedByteForByte) {
    // With an empty name, the encoded text begins with the score's line, so the first Base64 group
    // depends only on it.
    m_table->m_entries[0].score = -5;
    strcpy(m_table->m_entries[0].name, "");
    // "\n-5\n" less 0x30 starts DA FD 05, which Base64 writes "2v0F".
    EXPECT_EQ(m_table->EncodeOnlineData().substr(0, 4), "2v0F");
}

// The config is rewritten without online_scores_script after the table exists. GotoOnlineScores
// must therefore read the address when called, and without it neither the page nor a shell open
// appears.
TEST_F(HighscoresTest, NoServerAddressOpensNothing) {
    testutil::WriteFile(m_dir.file("config.ini"), "[highscores]\r\nonline_scores_html=online_scores.html\r\n");
    setenv("KOLVAR_SHELL_LOG", m_dir.file("shell.log").c_str(), 1);
    m_table->GotoOnlineScores();
    EXPECT_FALSE(testutil::FileExists(m_dir.file("online_scores.html")));
    EXPECT_FALSE(testutil::FileExists(m_dir.file("shell.log")));
}

// Control characters stay in the stored name but are not drawn on the page.
TEST_F(HighscoresTest, ThePageSkipsControlCharactersOfNames) {
    // The two texts are built without font or callback, since only their text is read back.
    MenuTextStyle style{};
    CMenuText name(nullptr, &style, &style, "", nullptr, true, nullptr, false);
    CMenuText score(nullptr, &style, &style, "", nullptr, true, nullptr, false);
    g_HighscoreNames[0] = &name;
    g_HighscoreScores[0] = &score;
    strcpy(m_table->m_entries[0].name, "A\tn\x7fn\x01!");
    m_table->m_entries[0].score = -3;
    RefreshHighscoresPage();
    // The globals are cleared before the locals they point to go out of scope, so nothing else can
    // reach them afterwards.
    g_HighscoreNames[0] = g_HighscoreScores[0] = nullptr;
    // Tab, DEL and 0x01 are dropped from the drawn name, while the stored name keeps them.
    EXPECT_STREQ(name.GetText(), "Ann!");
    EXPECT_STREQ(score.GetText(), "-3");
    EXPECT_STREQ(m_table->m_entries[0].name, "A\tn\x7fn\x01!");
}

}  // namespace
