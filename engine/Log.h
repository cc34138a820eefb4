#pragma once

#include <cstdarg>
#include <fstream>
#include <string>
#include <vector>

// The HTML log, log.html in the start directory; the two runs before stay as
// log1.html and log2.html. Open() rotates them by renaming and starts the file
// in the current folder (after the last run's lines when they could not be
// moved); a program calls it when its real work starts, so a run that only
// prints its usage or is refused touches no file. Until then lines wait in
// memory (Hold) or, when the program never said either, the first line opens
// the log. Every line reopens the file, so the log is complete on disk even
// when the program dies. A session writes at most kSizeCap bytes:
// past that one line says the log was cut and only the end line follows. A
// write that fails (full disk, file size limit) ends the log for the session.
// The log cannot report on itself: the first failure to open or write the file
// is said once on standard error, and the program goes on.
class CLog {
public:
    static constexpr unsigned long kSizeCap = 8ul * 1024 * 1024;
    // The log's file in the start directory.
    static constexpr const char* kFileName = "log.html";

    CLog();
    ~CLog();

    // Lines wait in memory until Open; a program that never opens its log
    // leaves them on standard error at its end.
    void Hold() { m_Held = true; }
    // Rotates log.html in the current folder, starts it, and writes the lines held so far.
    void Open();
    bool IsOpen() const { return m_Opened; }
    // True while the log is open and every line so far reached the file.
    bool Works() const { return m_Opened && !m_Stopped && !m_Reported; }
    // Writes the end line; nothing is written after it.
    void Close();

    void Print(const char* color, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void PrintBold(const char* color, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Write(const char* text);
    // The line that follows a failure's own line and says why.
    void PrintReason(const std::string& reason) { PrintBold("red", "   reason: %s", reason.c_str()); }

    const char* GetStartDirectory() const { return m_StartDirectory; }

private:
    // Moves log1.html to log2.html and log.html to log1.html; false, said on
    // standard error, when a step failed and log.html must stay as it is.
    bool Rotate();
    void PrintLine(const char* color, bool bold, const char* format, va_list args);
    void Emit(const char* color, bool bold, const char* line);
    // Before Open: holds the line and answers true, or opens the log for it when nothing is held.
    bool Wait(const char* color, bool bold, const char* text, bool raw);
    // The message line of the text with its font tag when the colour changed.
    std::string MessageLine(const char* color, const char* text);
    // Appends the bytes unless the log is cut or stopped; the cut note fits
    // below the cap, the end line (final) always gets its try. False when
    // nothing reached the file.
    bool Append(const std::string& bytes, bool final = false);
    // One line on standard error with the file and the reason, the first time only.
    void ReportFailure(const std::string& reason);

    std::ofstream m_File;
    char* m_NewTag;
    char* m_PrevTag;
    char m_StartDirectory[260];
    unsigned long m_Written = 0;
    bool m_Cut = false;
    bool m_Stopped = false;
    bool m_Reported = false;
    bool m_Opened = false;
    bool m_Held = false;
    // Lines said before Open, as colour, bold and text.
    struct Held {
        std::string color;
        bool bold;
        bool raw;  // markup of Write, not a message
        std::string text;
    };
    std::vector<Held> m_Waiting;
    size_t m_WaitingBytes = 0;
    unsigned long m_Dropped = 0;
};

extern CLog g_Log;
