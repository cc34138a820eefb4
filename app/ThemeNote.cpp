/*
 * Turns the theme note into text and back, and keeps it as a file in the program folder. Text
 * writes one key=value line per field, and Parse reads those lines back. Both reading and writing
 * first ask NotAFileProblem whether something other than a file holds the path. An empty note
 * removes the file rather than writing it.
 */
#include "app/ThemeNote.h"

#include <platform_files.h>
#include <platform_paths.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "launcher/ThemeFolders.h"

const char* const kThemeNoteFile = "theme_note.txt";

std::string ThemeNote::Text() const {
    std::string text;
    if (!theme.empty()) text += "theme=" + theme + "\r\n";
    // Loading is written only beside a theme, and Parse drops it likewise when no theme line came.
    if (!theme.empty() && loading) text += "loading=1\r\n";
    if (!scan.empty()) text += "scan=" + scan + "\r\n";
    for (const std::string& folder : suspects) text += "suspect=" + folder + "\r\n";
    return text;
}

ThemeNote ThemeNote::Parse(const std::string& text) {
    ThemeNote note;
    size_t at = 0;
    while (at < text.size()) {
        // Either line ending ends a line; a CRLF pair leaves an empty line between, which has no
        // '=' and is passed over.
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        // The key ends at the first '=', so "theme=a=b" gives the theme "a=b".
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (value.empty() || themefolders::HasControl(value)) continue;
        if (key == "theme") note.theme = value;
        if (key == "loading") note.loading = value == "1";
        if (key == "scan") note.scan = value;
        // Repeated suspect lines gather in the set, while a repeated theme or scan keeps the last
        // one.
        if (key == "suspect") note.suspects.insert(value);
    }
    if (note.theme.empty()) note.loading = false;
    return note;
}

std::string ProgramFile(const std::string& programFolder, const char* name) {
    return platform::HostPath((programFolder + "\\" + name).c_str());
}

std::string NotAFileProblem(const std::string& hostPath) {
    const std::string refusal = platform::GameFileRefusal(hostPath);
    // A refusal with errno ENOENT counts as a missing file, which is no problem.
    return refusal.empty() || errno == ENOENT ? std::string() : refusal;
}

void RemoveIfFile(const std::string& hostPath) {
    // remove() would also take an empty folder of that name, which is the player's.
    if (platform::GameFileRefusal(hostPath).empty()) std::remove(hostPath.c_str());
}

bool ReadThemeNote(const std::string& programFolder, ThemeNote& note, std::string& problem) {
    note = ThemeNote();
    const std::string path = ProgramFile(programFolder, kThemeNoteFile);
    problem = NotAFileProblem(path);
    if (!problem.empty()) return false;
    std::string text;
    if (!platform::ReadGameFile(path, std::string(), 64 * 1024, text, problem)) {
        // Any read failure but a missing file keeps its problem and answers false.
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
