/*
 * Gives the theme note a text form and a file in the program folder, and wraps the theme scan so
 * the note names each folder before it is read. Parse reads back what Text writes, less the lines
 * and values it drops. ReadThemeNote and WriteThemeNote both check NotAFileProblem first, so
 * something other than a file standing at the note's path stops both. ScanWithNote settles what
 * the last scan left and writes the note only if that changed anything, then has
 * themefolders::Scan call back into it as it enters each folder.
 */
#include "launcher/ThemeNote.h"

#include <platform_files.h>
#include <platform_paths.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/Log.h"

const char* const kThemeNoteFile = "theme_note.txt";

// Each line ends in CRLF; a loading or scanfiles line is written only together with the theme or
// scan line it belongs to, the rule Parse enforces again after reading.
std::string ThemeNote::Text() const {
    std::string text;
    if (!theme.empty()) text += "theme=" + theme + "\r\n";
    if (!theme.empty() && loading) text += "loading=1\r\n";
    if (!scan.empty()) text += "scan=" + scan + "\r\n";
    if (!scan.empty() && !scanFiles.empty()) text += "scanfiles=" + scanFiles + "\r\n";
    for (const std::string& folder : suspects) text += "suspect=" + folder + "\r\n";
    for (const std::string& folder : scanSuspects) text += "scansuspect=" + folder + "\r\n";
    // Its files first: they hold no space, a folder name may.
    for (const auto& out : scanOuts) text += "scanout=" + out.second + " " + out.first + "\r\n";
    return text;
}

// Lines split at CR or LF alike, so the LF of a CRLF gives an empty line with no '=' that is
// skipped. Only the first '=' splits, so a value may hold more. A repeated theme or scan key keeps
// its last value, while repeated suspect lines gather in their sets.
ThemeNote ThemeNote::Parse(const std::string& text) {
    ThemeNote note;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (value.empty() || themefolders::HasControl(value)) continue;
        if (key == "theme") note.theme = value;
        if (key == "loading") note.loading = value == "1";
        if (key == "scan") note.scan = value;
        if (key == "suspect") note.suspects.insert(value);
        if (key == "scanfiles") note.scanFiles = value;
        if (key == "scansuspect") note.scanSuspects.insert(value);
        // A scanout value splits at its first space, files before and folder after: "X my theme"
        // stores folder "my theme" with files "X"; no space, or nothing after it, drops the line.
        const size_t space = value.find(' ');
        if (key == "scanout" && space != std::string::npos && space + 1 < value.size())
            note.scanOuts[value.substr(space + 1)] = value.substr(0, space);
    }
    // Drops a loading or scanfiles line that came without its theme or scan line, in whatever
    // order the lines stood.
    if (note.theme.empty()) note.loading = false;
    if (note.scan.empty()) note.scanFiles.clear();
    return note;
}

std::string ProgramFile(const std::string& programFolder, const char* name) {
    return platform::HostPath((programFolder + "\\" + name).c_str());
}

std::string NotAFileProblem(const std::string& hostPath) {
    const std::string refusal = platform::GameFileRefusal(hostPath);
    // A refusal that comes with errno ENOENT counts as missing, which is no problem for either
    // reading or writing the note.
    return refusal.empty() || errno == ENOENT ? std::string() : refusal;
}

void RemoveIfFile(const std::string& hostPath) {
    // remove() would also take an empty folder of that name, which is the player's.
    if (platform::GameFileRefusal(hostPath).empty()) std::remove(hostPath.c_str());
}

bool ReadThemeNote(const std::string& programFolder, ThemeNote& note, std::string& problem) {
    // Cleared first, so every false return leaves an empty note.
    note = ThemeNote();
    const std::string path = ProgramFile(programFolder, kThemeNoteFile);
    problem = NotAFileProblem(path);
    if (!problem.empty()) return false;
    std::string text;
    if (!platform::ReadGameFile(path, std::string(), 64 * 1024, text, problem)) {
        if (errno != ENOENT) return false;
        problem.clear();  // no note: the last run ended with nothing in use
        return true;
    }
    note = ThemeNote::Parse(text);
    return true;
}

bool WriteThemeNote(const std::string& programFolder, const ThemeNote& note, std::string& problem) {
    const std::string path = ProgramFile(programFolder, kThemeNoteFile);
    problem = NotAFileProblem(path);
    if (!problem.empty()) return false;
    if (note.Empty()) {
        RemoveIfFile(path);
        return true;
    }
    if (platform::WriteFileSafely(path, note.Text(), false)) return true;
    problem = strerror(errno);
    return false;
}

std::map<std::string, std::string> ScanWithNote(ThemeNote& note, std::set<std::string>& passOver,
                                                const std::function<bool()>& writeNote,
                                                const themefolders::ScanHooks& hooks) {
    using themefolders::FolderFiles;
    using themefolders::Printable;
    // A snapshot of the text, so the settling below writes the note only when it changed
    // something.
    const std::string before = note.Text();
    // Worked case: a death while reading "blue" leaves scan=blue, so this start adds blue to
    // scanSuspects and passOver and skips it once; if the next scan dies in blue too, the start
    // after finds it suspect already and moves it to scanOuts with the files noted on entering it
    // (or its files now, if none were noted).
    if (!note.scan.empty()) {
        // A second death reading it with no whole read between is sure; a first passes it over once.
        if (note.scanSuspects.erase(note.scan))
            note.scanOuts[note.scan] = note.scanFiles.empty() ? FolderFiles("themes\\" + note.scan) : note.scanFiles;
        else if (note.scanSuspects.insert(note.scan).second)
            passOver.insert(note.scan);
        note.scan.clear();
        note.scanFiles.clear();
    }
    // A folder the player removed is forgotten.
    auto gone = [](const std::string& folder) {
        return !platform::HostExists(platform::HostPath(("themes\\" + folder).c_str()));
    };
    for (auto it = note.scanSuspects.begin(); it != note.scanSuspects.end();)
        it = gone(*it) ? note.scanSuspects.erase(it) : std::next(it);
    // Folders in scanOuts whose files still match the recorded ones; Scan is handed them to leave
    // out.
    std::set<std::string> keptOut;
    for (auto it = note.scanOuts.begin(); it != note.scanOuts.end();) {
        if (gone(it->first)) {
            it = note.scanOuts.erase(it);
            continue;
        }
        // A changed file list is what releases a kept-out folder: its entry is dropped, so it is
        // read on this scan.
        if (FolderFiles("themes\\" + it->first) == it->second) {
            keptOut.insert((it++)->first);
            continue;
        }
        g_Log.PrintBold("darkblue", "theme folder (%s) is read again: its info.ini or logo changed",
                        Printable(it->first).c_str());
        it = note.scanOuts.erase(it);
    }
    if (note.Text() != before) writeNote();

    // Only entering is wrapped: the note is written before each folder's first file is read, and
    // the caller's own hook still runs afterwards.
    themefolders::ScanHooks noted = hooks;
    std::string reading;  // read whole once the next folder is entered or the scan ends
    noted.entering = [&](const std::string& folder) {
        // Entering a new folder proves the previous one was read whole, so it stops being a
        // suspect.
        if (!reading.empty()) note.scanSuspects.erase(reading);
        reading = folder;
        note.scan = folder;
        note.scanFiles = FolderFiles(folder);
        writeNote();
        if (hooks.entering) hooks.entering(folder);
    };
    std::map<std::string, std::string> themes = themefolders::Scan(passOver, keptOut, noted);
    // The last folder entered is settled here, since no further entering call follows it; when no
    // folder was entered the note is not written again.
    if (!reading.empty()) {
        note.scanSuspects.erase(reading);
        note.scan.clear();
        note.scanFiles.clear();
        writeNote();
    }
    return themes;
}
