#include "engine/sandbox/Fence.h"

#include <platform.h>

#include <climits>
#include <cstdlib>

namespace sandbox {

namespace {

thread_local const std::string* g_fence = nullptr;

std::string Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

FileFence::FileFence(const std::string& folder) : m_folder(Resolved(platform::HostPath(folder.c_str()))), m_outer(g_fence) {
    // A folder that cannot be resolved fences in nothing.
    if (m_folder.empty()) m_folder = "/nonexistent";
    g_fence = &m_folder;
}

FileFence::~FileFence() { g_fence = m_outer; }

std::string FileRefusal(const std::string& hostPath) {
    if (!g_fence) return std::string();
    return platform::GameFileRefusal(hostPath, *g_fence);
}

}  // namespace sandbox
