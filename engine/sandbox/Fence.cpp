/*
 * Wraps the platform layer's per-thread file fence. Each FileFence resolves its folder, makes it
 * the innermost fence and puts the hidden one back when destroyed, so fences must end in reverse
 * order. GameFile opens a vetted file once and keeps its path and size, or the refusal and errno.
 */
#include "engine/sandbox/Fence.h"

#include <platform_fence.h>
#include <platform_files.h>
#include <platform_paths.h>

#include <cerrno>

namespace sandbox {

namespace {

// A folder that cannot be resolved fences in nothing.
std::string Fenced(const std::string& resolved) { return resolved.empty() ? "/nonexistent" : resolved; }

}  // namespace

// m_folder is declared before m_outer, so it is built before EnterFence takes its address.
FileFence::FileFence() : m_folder(Fenced(platform::GameFolder())), m_outer(platform::EnterFence(&m_folder)) {}

FileFence::FileFence(const std::string& folder)
    : m_folder(Fenced(platform::ResolvedPath(platform::HostPath(folder.c_str())))),
      m_outer(platform::EnterFence(&m_folder)) {}

FileFence::~FileFence() { platform::LeaveFence(m_outer); }

const std::string* CurrentFence() { return platform::CurrentFence(); }
const std::string* EnterFence(const std::string* folder) { return platform::EnterFence(folder); }
void LeaveFence(const std::string* outer) { platform::LeaveFence(outer); }

GameFile::GameFile(const std::string& hostPath) {
    m_fd = platform::OpenVettedGameFile(hostPath, &m_refusal);
    if (m_fd >= 0) {
        m_path = platform::OpenFilePath(m_fd);
        m_size = platform::FileSize(m_fd);
    } else {
        // errno is read at once, before another call can change it.
        m_error = errno;
    }
}

GameFile::~GameFile() { platform::CloseGameFile(m_fd); }

bool GameFile::Identity(uint64_t& device, uint64_t& inode) const {
    return platform::FileIdentity(m_fd, device, inode);
}

}  // namespace sandbox
