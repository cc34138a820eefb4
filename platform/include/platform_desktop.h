// The desktop's knowledge of the game's files: the theme archive's file type
// and its icon, which SHChangeNotify then makes the desktop read again.
#pragma once

#include <string>

namespace platform {

// Makes files matching `glob` (say "*.kvr", any case) the shared-MIME type
// `mimeType`, described by `comment`, in the user's database ($XDG_DATA_HOME or
// ~/.local/share), and installs `iconFile` (a 32x32 PNG) as the type's icon.
// SHChangeNotify(SHCNE_ASSOCCHANGED) then refreshes the database.
struct DesktopFileType {
    bool homeKnown;  // false: no home folder, nothing written
    bool typeWritten;
    bool iconInstalled;
};
DesktopFileType InstallDesktopFileType(const std::string& mimeType, const std::string& glob,
                                       const std::string& comment, const std::string& iconFile);

}  // namespace platform
