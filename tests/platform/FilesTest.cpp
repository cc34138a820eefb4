/*
 * Tests the layer that serves Win32 file calls from POSIX files. It covers translating Windows
 * paths with case-insensitive lookup, CreateFileA and ReadFile on handles, the current directory
 * and full path names, copying, wildcard search order and attributes, refusal of handles that are
 * not what a call expects, and WriteFileSafely. It also covers the game-folder check in
 * GameFileRefusal, opening game files by descriptor and size-bounded whole-file reads. Each test
 * builds its own tree in a TempDir with mkdir, symlink, mkfifo and chmod, and some move into it
 * with ScopedCwd.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform.h>
#include <win32.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/TestUtil.h"

using testutil::ScopedCwd;
using testutil::TempDir;
using testutil::WriteFile;

namespace {

TEST(Files, WindowsPathsFindFilesInAnyCase) {
    TempDir dir;
    mkdir(dir.file("Data").c_str(), 0755);
    mkdir(dir.file("Data/Textures").c_str(), 0755);
    WriteFile(dir.file("Data/Textures/Block.PNG"), "x");
    // HostPath matches each component against the entries on disk in any case, so
    // data\textures\block.png finds Data/Textures/Block.PNG.
    std::string winPath = dir.path() + "\\data\\textures\\block.png";
    EXPECT_EQ(platform::HostPath(winPath.c_str()), dir.file("Data/Textures/Block.PNG"));
    // Missing tails keep their spelling so that new files can be created there.
    std::string newPath = dir.path() + "\\DATA\\new\\File.txt";
    // The existing DATA becomes Data, while new/File.txt, which does not exist, keeps the spelling
    // it was given.
    EXPECT_EQ(platform::HostPath(newPath.c_str()), dir.file("Data/new/File.txt"));
    // The drive letter is dropped: C:\tmp becomes /tmp.
    EXPECT_EQ(platform::HostPath("C:\\tmp"), "/tmp");

    HANDLE h = CreateFileA(winPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char c = 0;
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(h, &c, 1, &read, nullptr));
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(GetFileSize(h, nullptr), 1u);
    EXPECT_TRUE(CloseHandle(h));
    // h is valid here, so this passes INVALID_HANDLE_VALUE, which CloseHandle must refuse.
    EXPECT_FALSE(CloseHandle(h == INVALID_HANDLE_VALUE ? nullptr : INVALID_HANDLE_VALUE));

    std::string missing = dir.path() + "\\nothing.bin";
    EXPECT_EQ(CreateFileA(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // A missing file sets the Win32 error code, not only the invalid handle.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A folder is not a file.
    EXPECT_EQ(CreateFileA(dir.path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

TEST(Files, CurrentDirectoryAndFullPath) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    char buf[MAX_PATH];
    // The return value is the length without the terminator, and the name comes back in host form,
    // equal to dir.path().
    DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    EXPECT_EQ(std::string(buf, n), dir.path());
    // A buffer too small for the path gets no path; the return value is the size needed, which is
    // larger than the buffer.
    EXPECT_GT(GetCurrentDirectoryA(2, buf), 2u) << "a short buffer reports the size needed";

    char* part = nullptr;
    // The name is joined to the current directory with a backslash, and part points at the file
    // name inside buf.
    n = GetFullPathNameA("mesh.x", sizeof buf, buf, &part);
    EXPECT_EQ(std::string(buf, n), dir.path() + "\\mesh.x");
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, "mesh.x");
    EXPECT_GT(GetFullPathNameA("mesh.x", 4, buf, nullptr), 4u);

    mkdir("sub", 0755);
    // A Windows path with a different case still finds the folder sub.
    EXPECT_TRUE(SetCurrentDirectoryA((dir.path() + "\\SUB").c_str()));
    EXPECT_FALSE(SetCurrentDirectoryA("does-not-exist"));
}

TEST(Files, CopyFindAndAttributes) {
    TempDir dir;
    WriteFile(dir.file("a.txt"), "hello");
    // FALSE allows overwriting; the second copy passes TRUE, so it fails because b.txt now exists.
    EXPECT_TRUE(CopyFileA(dir.file("a.txt").c_str(), dir.file("b.txt").c_str(), FALSE));
    EXPECT_EQ(testutil::ReadFile(dir.file("b.txt")), "hello");
    EXPECT_FALSE(CopyFileA(dir.file("a.txt").c_str(), dir.file("b.txt").c_str(), TRUE));
    // A missing source fails and leaves no destination behind.
    EXPECT_FALSE(CopyFileA(dir.file("none.txt").c_str(), dir.file("c.txt").c_str(), FALSE));
    EXPECT_FALSE(testutil::FileExists(dir.file("c.txt")));

    mkdir(dir.file("folder").c_str(), 0755);
    WIN32_FIND_DATAA data;
    std::set<std::string> names;
    // The pattern matches names in any case: *.TXT finds a.txt and b.txt, and the folder does not
    // match.
    HANDLE f = FindFirstFileA((dir.path() + "\\*.TXT").c_str(), &data);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    do names.insert(data.cFileName);
    while (FindNextFileA(f, &data));
    FindClose(f);
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(FindFirstFileA((dir.path() + "\\*.none").c_str(), &data), INVALID_HANDLE_VALUE);

    EXPECT_EQ(GetFileAttributesA(dir.file("folder").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // A file without write permission reports FILE_ATTRIBUTE_READONLY.
    chmod(dir.file("a.txt").c_str(), 0444);
    EXPECT_NE(GetFileAttributesA(dir.file("a.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(GetFileAttributesA(dir.file("zzz").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The listing order decides which of two same-named themes wins, so it must
// not depend on the file system: case-insensitive, as NTFS lists.
TEST(Files, SearchListsInCaseInsensitiveOrder) {
    TempDir dir;
    for (const char* name : {"b", "_x", "C", "a2", "A", ".h"}) WriteFile(dir.file(name), "x");
    WIN32_FIND_DATAA data;
    std::vector<std::string> names;
    HANDLE f = FindFirstFileA((dir.path() + "\\*").c_str(), &data);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // Skips . and .. but keeps the file named .h.
    do
        if (data.cFileName[0] != '.' || data.cFileName[1] == 'h') names.push_back(data.cFileName);
    while (FindNextFileA(f, &data));
    FindClose(f);
    // The expected order puts _x after C, as comparing upper-cased names does, since '_' is 0x5F
    // and 'C' is 0x43; comparing lower-cased names would put it first. A comes before a2 because
    // it is a prefix of it.
    EXPECT_EQ(names, (std::vector<std::string>{".h", "A", "a2", "b", "C", "_x"}));
}

// Handles are looked up, never read through: a closed one, one of another kind
// and a foreign one-byte block (the size of a process handle) are all refused.
TEST(Files, ClosedAndForeignHandlesAreRefused) {
    TempDir dir;
    WriteFile(dir.file("a.txt"), "x");
    const std::string path = dir.path() + "\\a.txt";
    HANDLE closed = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((dir.path() + "\\*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // A heap block that is not a handle from this layer, used to show that handles are checked
    // before any use.
    std::unique_ptr<char> foreign(new char('F'));
    const struct {
        const char* what;
        HANDLE handle;
    } cases[] = {{"closed file", closed}, {"search", search}, {"foreign", foreign.get()}};
    for (const auto& c : cases) {
        char byte = 0;
        DWORD read = 0;
        // Each kind of bad handle must fail all three calls.
        EXPECT_FALSE(ReadFile(c.handle, &byte, 1, &read, nullptr)) << c.what;
        EXPECT_EQ(GetFileSize(c.handle, nullptr), INVALID_FILE_SIZE) << c.what;
        EXPECT_FALSE(CloseHandle(c.handle)) << c.what;
    }

    // A file handle is not a search handle, so FindNextFileA and FindClose refuse it.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_FALSE(FindNextFileA(file, &data));
    EXPECT_FALSE(FindClose(file));
    EXPECT_FALSE(FindClose(foreign.get()));
    EXPECT_TRUE(CloseHandle(file));
    // A search handle closes once; the second FindClose finds it already gone.
    EXPECT_TRUE(FindClose(search));
    EXPECT_FALSE(FindClose(search));
}

TEST(Files, SafeWriteReplacesWholeFile) {
    TempDir dir;
    std::string f = dir.file("scores.bin");
    // A second write replaces the whole file: "second" leaves nothing of "first".
    ASSERT_TRUE(platform::WriteFileSafely(f, "first"));
    ASSERT_TRUE(platform::WriteFileSafely(f, "second"));
    EXPECT_EQ(testutil::ReadFile(f), "second");
    // Once the file is read-only the write fails and the old contents remain.
    chmod(f.c_str(), 0444);
    EXPECT_FALSE(platform::WriteFileSafely(f, "third"));
    EXPECT_EQ(testutil::ReadFile(f), "second");
    // A folder that does not exist makes the write fail.
    EXPECT_FALSE(platform::WriteFileSafely(dir.file("missing/x"), "y"));
}

}  // namespace

// A game file opens only when it is a regular file inside the game folder (the
// installation's links count as inside, a theme's own do not): the reason
// names what it is instead.
TEST(Files, GameFilesOpenOnlyAsRegularFilesInsideTheGameFolder) {
    TempDir outside, game;
    // The last component of outside's path, used to climb out of the game folder and name outside
    // by a relative path.
    const std::string out = outside.path().substr(outside.path().rfind('/') + 1);
    WriteFile(outside.file("secret.png"), "x");
    mkdir(outside.file("data").c_str(), 0755);
    WriteFile(outside.file("data/kept.png"), "x");
    mkdir(outside.file("private").c_str(), 0755);
    WriteFile(outside.file("private/kept.png"), "x");
    mkdir(game.file("themes").c_str(), 0755);
    mkdir(game.file("themes/t").c_str(), 0755);
    mkdir(game.file("lib").c_str(), 0755);
    WriteFile(game.file("themes/t/art.png"), "x");
    ASSERT_EQ(mkfifo(game.file("themes/t/pipe.png").c_str(), 0644), 0);
    // game/data and game/lib/data are links made by the installation; theme links lie under
    // themes.
    ASSERT_EQ(symlink(outside.file("data").c_str(), game.file("data").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("data").c_str(), game.file("lib/data").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("secret.png").c_str(), game.file("themes/t/link.png").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("data").c_str(), game.file("themes/t/data").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("private").c_str(), game.file("themes/t/private").c_str()), 0);
    ASSERT_EQ(symlink("art.png", game.file("themes/t/inner.png").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", game.file("zero.png").c_str()), 0);
    // A theme the player linked in from a folder of its own.
    mkdir(outside.file("mine").c_str(), 0755);
    WriteFile(outside.file("mine/art.png"), "x");
    ASSERT_EQ(symlink(outside.file("secret.png").c_str(), outside.file("mine/out.png").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("mine").c_str(), game.file("themes/mine").c_str()), 0);
    // GameFileRefusal returns an empty string when the file may open, and otherwise the reason it
    // may not.
    struct Case {
        std::string path;
        const char* reason;  // empty: opens
    } cases[] = {
        {game.file("themes/t/art.png"), ""},
        {game.file("themes/t/inner.png"), ""},
        {game.file("themes/t/../t/art.png"), ""},
        {game.file("data/kept.png"), ""},
        {game.file("themes/t/../../lib/data/kept.png"), ""},
        {game.file("data/../secret.png"), "lies outside the game folder"},
        {game.file("themes/t/../../../") + out + "/secret.png", "lies outside the game folder"},
        {outside.file("secret.png"), "lies outside the game folder"},
        {game.file("themes/t/link.png"), "lies outside the game folder"},
        {game.file("themes/t/data/kept.png"), ""},  // where the installation's own link leads
        {game.file("themes/t/private/kept.png"), "lies outside the game folder"},
        {game.file("themes/mine/art.png"), ""},
        {game.file("themes/t/../mine/art.png"), ""},
        {game.file("themes/mine/out.png"), "lies outside the game folder"},
        {game.file("zero.png"), "is a device, not a file"},
        {game.file("themes/t/pipe.png"), "is a FIFO, not a file"},
        {game.file("themes"), "is a folder, not a file"},
        {game.file("themes/t/missing.png"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // data/../secret.png is refused because .. applies after the data link is followed, which
        // leaves the game folder for outside.
        EXPECT_EQ(platform::GameFileRefusal(c.path, game.path()), c.reason);
    }
    // Without a folder only the kind of file counts.
    EXPECT_EQ(platform::GameFileRefusal(outside.file("secret.png")), "");
    // From inside the linked theme, which knows only its real folder, its own files are inside too.
    testutil::ScopedCwd cwd(game.file("themes/mine"));
    EXPECT_EQ(platform::GameFileRefusal("art.png", game.path()), "");
    // ../secret.png from the linked theme resolves to outside/secret.png, which lies outside.
    EXPECT_EQ(platform::GameFileRefusal("../secret.png", game.path()), "lies outside the game folder");
}

// What opened is what a reader given the open file's name reads, whatever
// becomes of the name it was opened by; the name passes path translation as it is.
TEST(Files, AnOpenFilesNameReadsWhatOpened) {
    TempDir game;
    WriteFile(game.file("art.png"), "checked");
    WriteFile(game.file("other.png"), "swapped");
    // The descriptor pins art.png as it was at opening; the rename then gives the name art.png to
    // the other file.
    const int fd = platform::OpenGameFile(game.file("art.png"), nullptr, game.path());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(rename(game.file("other.png").c_str(), game.file("art.png").c_str()), 0);
    // The name OpenFilePath gives passes HostPath unchanged and still reads "checked", not the
    // contents now under art.png.
    const std::string name = platform::OpenFilePath(fd);
    EXPECT_EQ(platform::HostPath(name.c_str()), name);
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(name, bytes));
    EXPECT_EQ(bytes, "checked");
    // Every descriptor from OpenGameFile is released with CloseGameFile.
    platform::CloseGameFile(fd);
}

TEST(Files, WholeFileReadsTakeRegularFilesWithinTheBoundOnly) {
    testutil::TempDir dir;
    // kMaxReadFileSize is inclusive: edge is exactly that size and reads, while big is one byte
    // more and fails with EFBIG.
    std::string fifo = dir.file("pipe"), big = dir.file("big"), edge = dir.file("edge"), small = dir.file("small");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    testutil::WriteFile(small, "abc");
    testutil::WriteFile(big, "");
    testutil::WriteFile(edge, "");
    ASSERT_EQ(truncate(big.c_str(), off_t(platform::kMaxReadFileSize + 1)), 0);  // sparse: no disk used
    ASSERT_EQ(truncate(edge.c_str(), off_t(platform::kMaxReadFileSize)), 0);
    struct Case {
        std::string path;
        bool ok;
        int error;
    } cases[] = {
        {small, true, 0}, {edge, true, 0}, {big, false, EFBIG}, {fifo, false, EINVAL}, {dir.path(), false, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starting from "stale" shows that a success replaces the string and a failure leaves it
        // empty.
        std::string out = "stale";
        // Cleared so the errno check below sees only what ReadWholeFile set.
        errno = 0;
        EXPECT_EQ(platform::ReadWholeFile(c.path, out), c.ok);  // a FIFO must not block
        if (c.ok) {
            // small reads its 3 bytes, and edge reads all kMaxReadFileSize bytes.
            EXPECT_EQ(out.size(), c.path == small ? 3u : platform::kMaxReadFileSize);
        } else {
            EXPECT_EQ(errno, c.error);
            EXPECT_TRUE(out.empty());
        }
    }
}
