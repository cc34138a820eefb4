#pragma once

// The game's face of the fence around the files read for a script or a theme
// (its state lives in the platform layer, platform_fence.h). Every loader a
// script reaches opens its file once, through GameFile, and reads that open
// file: nothing is checked by name and then opened again, so a name swapped in
// between cannot lead out.

#include <cstdint>
#include <string>

namespace sandbox {

// While one lives (and during every call into a state, with the state's
// folder), the files the game reads on this thread must lie inside `folder`;
// without one, inside the game folder. Nested fences: the innermost holds.
class FileFence {
public:
    FileFence();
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
// one stands (refused when none does and the read is a theme's). The loader
// reads it through Descriptor() or, when it takes a path, through Path(),
// which names this open file and no other.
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
    // Its size in bytes when it opened; 0 otherwise.
    uint64_t Size() const { return m_size; }

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_refusal;
    int m_error = 0;
    uint64_t m_size = 0;
};

}  // namespace sandbox
