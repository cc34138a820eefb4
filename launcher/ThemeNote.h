// The note in the program folder that outlives any death of the game: it names
// the theme in use (by folder) from before its first file is read until it is
// unloaded cleanly, says whether its load had returned, names the folder the
// theme scan is reading, and keeps the themes that were in use at a death
// nothing recorded (a kill, a power cut) until their next clean end. The
// game's scan and the launcher's themes dialog share it: a folder a scan died
// reading is passed over once; a second death reading it with no clean scan of
// it between keeps it out of every scan until its files change. Every change
// rewrites it whole through the safe write; with nothing to say it goes.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "launcher/ThemeFolders.h"

extern const char* const kThemeNoteFile;

struct ThemeNote {
    std::string theme;                            // the theme in use
    bool loading = false;                         // its load has not returned
    std::string scan;                             // the folder the scan reads
    std::string scanFiles;                        // what its files were then (themefolders::FolderFiles)
    std::set<std::string> suspects;               // in use when the game died unseen; sure if it dies so again
    std::set<std::string> scanSuspects;           // a scan died reading it, none read it whole since
    std::map<std::string, std::string> scanOuts;  // folder -> its files when a scan died reading it twice

    bool Empty() const {
        return theme.empty() && scan.empty() && suspects.empty() && scanSuspects.empty() && scanOuts.empty();
    }
    std::string Text() const;
    // Lines it does not know, and values holding control bytes, are passed over.
    static ThemeNote Parse(const std::string& text);
};

// The note in the folder; a missing one is empty. False with the reason when
// something other than a file stands in its place or it cannot be read.
bool ReadThemeNote(const std::string& programFolder, ThemeNote& note, std::string& problem);
// Writes the note whole, or removes it when it is empty (only a file is
// removed). False with the reason.
bool WriteThemeNote(const std::string& programFolder, const ThemeNote& note, std::string& problem);
// The host path of a file of the program folder.
std::string ProgramFile(const std::string& programFolder, const char* name);
// Why the file of that host path cannot be read as a file ("is a folder, not a
// file"); empty when it is a file or missing.
std::string NotAFileProblem(const std::string& hostPath);
// Removes the file of that host path when it is a regular file.
void RemoveIfFile(const std::string& hostPath);

// The theme scan with its note, for the game's start and the themes dialog.
// Works out once (per start, per dialog) what the last scan left: the folder
// it died reading is passed over this time, or kept out for good when it was
// a suspect already; a kept-out folder whose files changed comes back. Then
// scans, naming in the note each folder before it is read; a folder read
// whole is no longer a suspect. `writeNote` writes it; `passOver` collects
// this start's passed-over folders across scans.
std::map<std::string, std::string> ScanWithNote(ThemeNote& note, std::set<std::string>& passOver,
                                                const std::function<bool()>& writeNote,
                                                const themefolders::ScanHooks& hooks);
