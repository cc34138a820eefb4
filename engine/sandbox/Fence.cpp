#include "engine/sandbox/Fence.h"

#include <platform_files.h>
#include <platform_paths.h>

#include <cerrno>

namespace sandbox {

namespace {

thread_local const std::string* g_fence = nullptr;

}  // namespace

FileFence::FileFence(const std::string& folder)
    : m_folder(platform::ResolvedPath(platform::HostPath(folder.c_str()))), m_outer(g_fence) {
    // A folder that cannot be resolved fences in nothing.
    if (m_folder.empty()) m_folder = "/nonexistent";
    g_fence = &m_folder;
}

FileFence::~FileFence() { g_fence = m_outer; }

const std::string* CurrentFence() { return g_fence; }

const std::string* EnterFence(const std::string* folder) {
    const std::string* outer = g_fence;
    g_fence = folder;
    return outer;
}

void LeaveFence(const std::string* outer) { g_fence = outer; }

GameFile::GameFile(const std::string& hostPath) {
    m_fd = platform::OpenGameFile(hostPath, &m_refusal, g_fence ? *g_fence : std::string());
    if (m_fd >= 0)
        m_path = platform::OpenFilePath(m_fd);
    else
        m_error = errno;
}

GameFile::~GameFile() { platform::CloseGameFile(m_fd); }

bool GameFile::Identity(uint64_t& device, uint64_t& inode) const {
    return platform::FileIdentity(m_fd, device, inode);
}

}  // namespace sandbox
