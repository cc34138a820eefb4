/*
 * Decides which sub-folders of "themes" are themes and keeps the list of folders that the random
 * theme choice skips. Scan enters "themes" and lists the candidate folders with the default first.
 * It drops a folder for a control byte, for being in either skip set, for an empty info.ini name
 * or for a name already taken, then returns display name -> folder and goes back to the starting
 * folder. FolderFiles fingerprints a theme's files, while ReadLogoSize and FitInBox bound and size
 * logos. ReadKeptOut, WriteKeptOut and ChosenByHand share the file kKeptOutFile, located through
 * platform::HostPath.
 */
#include "launcher/ThemeFolders.h"

#include <d3dx9tex.h>
#include <platform_files.h>
#include <platform_loads.h>
#include <platform_paths.h>
#include <win32.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/Ini.h"
#include "engine/Log.h"
#include "engine/sandbox/Fence.h"
#include "launcher/themehooks.h"

namespace {
// Set by themehooks::OnScanEntering and shared by every Scan call; it is empty until set, and each
// call replaces it.
std::function<void(const std::string&)> g_enteringHook;
}  // namespace

namespace themehooks {
void OnScanEntering(std::function<void(const std::string& folder)> hook) { g_enteringHook = std::move(hook); }
}  // namespace themehooks

namespace themefolders {

const char* const kDefaultFolder = "simple";
const char* const kKeptOutFile = "themes_kept_out.txt";

bool HasControl(const std::string& text) {
    // Bytes are compared as unsigned, so UTF-8 bytes of 0x80 and above, which are negative as
    // signed char, never count as control bytes.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

namespace {

// Length of the UTF-8 sequence at text[i], or 0 when none starts there.
size_t Utf8Length(const std::string& text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Bare continuation bytes 0x80 to 0xBF, the overlong leads 0xC0 and 0xC1, and leads of 0xF5
    // and above give 0; for example, 0xE2 gives 3.
    size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    // For lengths of 2 or more, the second byte exists by the checks above; the guard keeps the
    // read in range when a one-byte character ends the text, and in that case d is not used.
    const unsigned char d = static_cast<unsigned char>(text[i + 1 < text.size() ? i + 1 : i]);
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F))
        return 0;
    return n;
}

}  // namespace

std::string Printable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = Utf8Length(text, i);
        // Backslashes are escaped too, so a name that literally holds "\x41" shows as "\x5Cx41"
        // and cannot be mistaken for an escape.
        if (n == 0 || c < 0x20 || c == 0x7F || c == '\\') {
            char hex[5];
            // Five bytes fit "\xHH" and its terminator.
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

namespace {

std::string CurrentFolder() {
    char buffer[260] = "";
    const DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    // GetCurrentDirectoryA returns 0 on failure and the needed size when the buffer is too small;
    // both cases give ".".
    return n > 0 && n < sizeof buffer ? std::string(buffer) : std::string(".");
}

// The sub-folders of the current folder that may be themes, the default first.
std::vector<std::string> CandidateFolders() {
    std::vector<std::string> folders;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA("*", &data);
    if (find == INVALID_HANDLE_VALUE) return folders;
    do {
        // Skipping names that start with '.' also drops "." and "..".
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && data.cFileName[0] != '.')
            folders.push_back(data.cFileName);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    // The order in which folders were found is kept, and only the default folder moves to the
    // front, so it claims its display name before any other folder.
    std::stable_partition(folders.begin(), folders.end(), [](const std::string& f) { return f == kDefaultFolder; });
    return folders;
}

}  // namespace

std::map<std::string, std::string> Scan(const std::set<std::string>& passOver, const std::set<std::string>& keptOut,
                                        const ScanHooks& hooks) {
    std::map<std::string, std::string> themes;
    const std::string program = CurrentFolder();
    g_Log.PrintBold("blue", "Scan for themes:");
    // Without a themes folder the search would list the program folder instead.
    if (!SetCurrentDirectoryA("themes")) return themes;
    for (const std::string& folder : CandidateFolders()) {
        // The checks run in a fixed order, and each skip logs its reason.
        if (HasControl(folder)) {
            g_Log.PrintBold("red", "theme folder (%s) is left out: its name holds a control character",
                            Printable(folder).c_str());
            continue;
        }
        if (passOver.count(folder)) {
            g_Log.PrintBold("red", "theme folder (%s) is left out this start: the last start ended while reading it",
                            Printable(folder).c_str());
            continue;
        }
        if (keptOut.count(folder)) {
            g_Log.PrintBold("red",
                            "theme folder (%s) is left out: the game ended twice while the scan read it; it is read "
                            "again once its info.ini or logo changes",
                            Printable(folder).c_str());
            continue;
        }
        // Both hooks run before info.ini is read, the per-call hook first.
        if (hooks.entering) hooks.entering(folder);
        if (g_enteringHook) g_enteringHook(folder);
        const std::string name = ReadIniString(folder + "\\info.ini", "general", "name");
        // An empty display name leaves the folder out without a log line.
        if (name.empty()) continue;
        g_Log.PrintBold("darkblue", "-= %s =-", Printable(name).c_str());
        if (HasControl(name)) {
            g_Log.PrintBold("red", "theme folder (%s) is left out: its name holds a control character",
                            Printable(folder).c_str());
            continue;
        }
        // The first folder keeps the name: if "simple" and "blue" are both called "Simple",
        // "simple" is listed and "blue" is logged as left out.
        auto taken = themes.find(name);
        if (taken != themes.end()) {
            g_Log.PrintBold("red", "theme folder (%s) is left out: folder (%s) keeps the name", Printable(folder).c_str(),
                            Printable(taken->second).c_str());
            continue;
        }
        themes.emplace(name, folder);
        if (hooks.listed) hooks.listed(name, folder);
    }
    // Only this path changes the folder back; the early return above never left it.
    SetCurrentDirectoryA(program.c_str());
    return themes;
}

std::string FolderFiles(const std::string& folderPath) {
    std::string files;
    // The three parts are joined with commas in a fixed order; info.ini and logo.bmp present with
    // no PNG give "d:i:s:t,-,d:i:s:t".
    for (const char* name : {"info.ini", "logo.png", "logo.bmp"}) {
        if (!files.empty()) files += ',';
        const std::string path = platform::HostPath((folderPath + "\\" + name).c_str());
        uint64_t device = 0, inode = 0;
        if (!platform::FileIdentity(path, device, inode)) {
            files += '-';
            continue;
        }
        std::error_code sizeError, timeError;
        // The error_code overloads do not throw; a size or time that cannot be read is recorded as
        // 0.
        const uintmax_t size = std::filesystem::file_size(path, sizeError);
        const auto time = std::filesystem::last_write_time(path, timeError).time_since_epoch().count();
        files += std::to_string(device) + ':' + std::to_string(inode) + ':' +
                 std::to_string(sizeError ? 0 : size) + ':' + std::to_string(timeError ? 0 : time);
    }
    return files;
}

void FitInBox(uint32_t width, uint32_t height, uint32_t boxWidth, uint32_t boxHeight, uint32_t& outWidth,
              uint32_t& outHeight) {
    // A zero side counts as 1, so the divisions below never divide by zero.
    outWidth = std::max<uint32_t>(width, 1);
    outHeight = std::max<uint32_t>(height, 1);
    if (outWidth <= boxWidth && outHeight <= boxHeight) return;
    // The side that overshoots more sets the scale.
    const double scale = std::min(double(boxWidth) / outWidth, double(boxHeight) / outHeight);
    outWidth = std::max<uint32_t>(1, static_cast<uint32_t>(outWidth * scale + 0.5));
    outHeight = std::max<uint32_t>(1, static_cast<uint32_t>(outHeight * scale + 0.5));
    // Clamped so that rounding, or the minimum of 1, never leaves a side outside the box.
    outWidth = std::min(outWidth, boxWidth);
    outHeight = std::min(outHeight, boxHeight);
}

bool ReadLogoSize(const std::string& hostPath, bool bitmapOnly, uint32_t& width, uint32_t& height,
                  std::string& reason) {
    sandbox::GameFile file(hostPath);
    if (!file.IsOpen()) {
        reason = file.Refusal();
        return false;
    }
    // Its bytes first, bounded, from the file that opened: nothing larger is read.
    std::string bytes;
    if (!platform::ReadGameFile(file.Path(), std::string(), kLogoFileBytes, bytes, reason)) return false;
    // A file shorter than two bytes does not compare equal to "BM" and is refused as well.
    if (bitmapOnly && bytes.compare(0, 2, "BM") != 0) {
        reason = "not a bitmap file";
        return false;
    }
    // Swapping with an empty string releases the buffer of up to 4 MiB before decoding; clear()
    // would keep the capacity.
    std::string().swap(bytes);
    D3DXIMAGE_INFO info{};
    if (FAILED(D3DXGetImageInfoFromFileA(file.Path().c_str(), &info))) {
        reason = platform::LoadFailureReason();
        return false;
    }
    // Computed in 64 bits so the product cannot overflow: 2048 x 2048 x 4 is exactly 16 MiB and
    // passes, while 2049 x 2048 does not.
    if (uint64_t(info.Width) * info.Height * 4 > kLogoPictureBytes) {
        reason = "the picture is too large for a logo (" + std::to_string(info.Width) + " x " +
                 std::to_string(info.Height) + ", at most " + std::to_string(kLogoPictureBytes >> 20) +
                 " MiB of texels)";
        return false;
    }
    width = info.Width;
    height = info.Height;
    return true;
}

std::set<std::string> ReadKeptOut() {
    std::set<std::string> folders;
    std::string text;
    if (!platform::ReadWholeFile(platform::HostPath(kKeptOutFile), text)) return folders;
    size_t at = 0;
    while (at < text.size()) {
        // Lines split on CR or LF; a CRLF pair leaves an empty piece between them, which the check
        // below drops.
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string folder = text.substr(at, end - at);
        if (!folder.empty() && !HasControl(folder)) folders.insert(folder);
        // Stepping past the separator can move beyond the end of the text, which ends the loop.
        at = end + 1;
    }
    return folders;
}

bool WriteKeptOut(const std::set<std::string>& folders) {
    const std::string path = platform::HostPath(kKeptOutFile);
    if (folders.empty()) {
        // Only a file goes: a folder of that name is the player's.
        if (platform::GameFileRefusal(path).empty()) std::remove(path.c_str());
        // An empty list counts as written even when no file was removed.
        return true;
    }
    std::string text;
    // Every line ends in CRLF, which ReadKeptOut splits back apart.
    for (const std::string& folder : folders) text += folder + "\r\n";
    if (platform::WriteFileSafely(path, text, false)) return true;
    g_Log.PrintBold("red", "couldn't write %s: %s", kKeptOutFile, strerror(errno));
    return false;
}

void ChosenByHand(const std::string& folder) {
    std::set<std::string> folders = ReadKeptOut();
    // The file is rewritten only when the folder was on the list, so choosing a theme that was not
    // kept out leaves the file untouched.
    if (folders.erase(folder)) WriteKeptOut(folders);
}

}  // namespace themefolders
