// What the game and the launcher's themes dialog agree on about the theme
// folders: which folders are themes (the same rules for both scans), how a
// logo is sized and bounded, and the list of themes kept out of the random
// choice. A theme is known by its folder; its display name is for people.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace themefolders {

// The folder of the default theme.
extern const char* const kDefaultFolder;
// In the program folder: the folders of themes that ended the game, one a
// line. The random choice at start-up passes them over until the player
// chooses one by hand (the game's theme page, the launcher's themes dialog).
extern const char* const kKeptOutFile;

// A byte below 0x20 or 0x7F.
bool HasControl(const std::string& text);
// The text as log.html shows it: control bytes, backslashes and bytes that are
// not UTF-8 written as \xHH, so a name shows what it holds.
std::string Printable(const std::string& text);

struct ScanHooks {
    // Before any file of the folder is read.
    std::function<void(const std::string& folder)> entering;
    // A folder listed as a theme; the current folder is "themes".
    std::function<void(const std::string& name, const std::string& folder)> listed;
};
// Lists the themes of the folder "themes" under the current folder: display
// name -> folder. The default folder is looked at first, so it keeps its name;
// otherwise the first folder found with a name keeps it. A folder in `passOver`
// (this time) or `keptOut` (until its files change), one whose name or display
// name holds a control byte, and one whose display name is taken are left out
// with a log line. The current folder is kept.
std::map<std::string, std::string> Scan(const std::set<std::string>& passOver, const std::set<std::string>& keptOut,
                                        const ScanHooks& hooks);
// What the files a scan reads in a theme folder are (info.ini, logo.png,
// logo.bmp: device, inode, size, modification time; "-" for one missing), the
// folder's path given from the current folder. Replacing or repairing any of
// them changes it. Holds no space or control byte.
std::string FolderFiles(const std::string& folderPath);

// Logos are drawn at most this many texels a side (the game's theme page at
// 0.9 of that on an 800 x 600 screen); a larger one is decoded down to it.
constexpr uint32_t kLogoSide = 256;
// A logo's own bounds: the file's bytes, and the texels its picture holds (at
// four bytes each) before it is brought down to kLogoSide.
constexpr uint64_t kLogoFileBytes = uint64_t(4) << 20;
constexpr uint64_t kLogoPictureBytes = uint64_t(16) << 20;
// The size a picture of width x height is drawn at within a box: its own size
// when it fits, else scaled down to fit, keeping its shape (at least 1 x 1).
void FitInBox(uint32_t width, uint32_t height, uint32_t boxWidth, uint32_t boxHeight, uint32_t& outWidth,
              uint32_t& outHeight);
// Reads a logo's header through the fence that stands (a regular file inside
// it), within the bounds above; with bitmapOnly only a bitmap file passes.
// False with the reason when it is refused.
bool ReadLogoSize(const std::string& hostPath, bool bitmapOnly, uint32_t& width, uint32_t& height,
                  std::string& reason);

// The kept-out list (folders), read from and written to the current folder.
std::set<std::string> ReadKeptOut();
bool WriteKeptOut(const std::set<std::string>& folders);
// The player chose this theme by hand: it may be picked at random again.
void ChosenByHand(const std::string& folder);

}  // namespace themefolders
