#pragma once

// The fence's policy: every file the game loads for a script or a theme is a
// regular file inside the folder the innermost fence names.

#include <string>

namespace sandbox {

// While one lives (and during every call into a state, with the state's
// folder), the files the game loads for a script or a theme must lie inside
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
// Why a loader must not open this file now: empty when no fence stands or the
// file is a regular file inside the fenced folder.
std::string FileRefusal(const std::string& hostPath);

}  // namespace sandbox
