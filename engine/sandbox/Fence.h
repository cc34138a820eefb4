#pragma once

// The fence around the files the game opens for a script or a theme. Every
// loader a script reaches opens its file once, through GameFile, and reads
// that open file: nothing is checked by name and then opened again, so a name
// swapped in between cannot lead out.

#include <cstdint>
#include <string>

namespace sandbox {

// While one lives (and during every call into a state, with the state's
// folder), the files the game opens for a script or a theme must lie inside
// `folder`. Nested fences: the innermost holds.
class FileFence {
public:
    explicit FileFence(const std::string& folder);
    ~FileFence();
    FileFence(const FileFence&) = delete;
    FileFence& operator=(const FileFence&) = delete;

private:
    std::string m_folder;
    const std::string* m_outer;
};

// The folder of the innermost fence (already resolved), or null when none
// stands. EnterFence makes `folder` the innermost one and returns the one it
// hides, which LeaveFence puts back; a call into a state fences this way.
const std::string* CurrentFence();
const std::string* EnterFence(const std::string* folder);
void LeaveFence(const std::string* outer);

// A file opened for a loader: a regular file, inside the innermost fence when
// one stands. The loader reads it through Descriptor() or, when it takes a
// path, through Path(), which names this open file and no other.
class GameFile {
public:
    explicit GameFile(const std::string& hostPath);
    ~GameFile();
    GameFile(const GameFile&) = delete;
    GameFile& operator=(const GameFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    const std::string& Path() const { return m_path; }
    // Why it did not open, in a few words ("is a FIFO, not a file", "lies
    // outside the game folder"); empty when it did.
    const std::string& Refusal() const { return m_refusal; }
    // errno's value for the refusal: ENOENT for a file that is not there.
    int Error() const { return m_error; }
    // Which file it is: two names of one file give the same pair.
    bool Identity(uint64_t& device, uint64_t& inode) const;

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_refusal;
    int m_error = 0;
};

}  // namespace sandbox
