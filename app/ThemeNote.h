// The note in the program folder that outlives any death of the game: it names
// the theme in use (by folder) from before its first file is read until it is
// unloaded cleanly, says whether its load had returned, names the folder the
// theme scan is reading, and keeps the themes that were in use at a death
// nothing recorded (a kill, a power cut) until their next clean end. Every
// change rewrites it whole through the safe write; with nothing to say it goes.
#pragma once

#include <set>
#include <string>

extern const char* const kThemeNoteFile;

struct ThemeNote {
    std::string theme;               // the theme in use
    bool loading = false;            // its load has not returned
    std::string scan;                // the folder the scan reads
    std::set<std::string> suspects;  // in use when the game died unseen; sure if it dies so again

    bool Empty() const { return theme.empty() && scan.empty() && suspects.empty(); }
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
