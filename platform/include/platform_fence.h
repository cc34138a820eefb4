// The fence around what the game reads on a theme's behalf. Themes are
// downloads from strangers: while a fence stands on a thread, every file the
// layer opens for reading there (OpenGameFile without a folder of its own, and
// so ReadWholeFile, the INI reader and the sound and music loaders) must lie
// inside it, and a read on a theme's behalf with no fence standing is refused.
#pragma once

#include <string>

namespace platform {

// The game folder, set once at start (tests set their own); a fence that names
// no folder stands around it. Empty until set.
void SetGameFolder(const std::string& hostFolder);
std::string GameFolder();

// The innermost fence of this thread, resolved, or null when none stands.
// EnterFence makes `folder` (resolved already) the innermost one and returns
// the one it hides, which LeaveFence puts back.
const std::string* CurrentFence();
const std::string* EnterFence(const std::string* folder);
void LeaveFence(const std::string* outer);

// While one lives, reads on this thread are a theme's: with no fence standing
// they are refused instead of let through.
class ThemeReads {
public:
    ThemeReads();
    ~ThemeReads();
    ThemeReads(const ThemeReads&) = delete;
    ThemeReads& operator=(const ThemeReads&) = delete;

private:
    bool m_outer;
};
bool ReadingForTheme();

// Why a theme's read with no fence standing is refused.
extern const char* const kNoFenceRefusal;

}  // namespace platform
