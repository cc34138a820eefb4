#include "engine/Log.h"

#include <crt.h>
#include <win32.h>

#include <platform_files.h>
#include <platform_paths.h>
#include <platform_signals.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// Built before any other static object, so their constructors may log.
CLog g_Log __attribute__((init_priority(101)));

namespace {
const int kTagSize = 256;
const int kLineSize = 1024;
// Room below the cap for the note that the log was cut.
const unsigned long kCutReserve = 512;
const char* const kLogName = CLog::kFileName;
// Lines held before the log opens; a start says few.
const size_t kWaitCap = 64 * 1024;

// Switches to a directory for the lifetime of the object. The caller's
// directory is saved whatever its length, so logging never leaves the
// program in another directory.
class CDirectorySwitch {
public:
    explicit CDirectorySwitch(const char* dir) {
        DWORD size = GetCurrentDirectoryA(0, nullptr);
        m_Saved.resize(size);
        DWORD length = size ? GetCurrentDirectoryA(size, &m_Saved[0]) : 0;
        m_Saved.resize(length < size ? length : 0);
        SetCurrentDirectoryA(dir);
    }
    ~CDirectorySwitch() {
        if (!m_Saved.empty()) SetCurrentDirectoryA(m_Saved.c_str());
    }

private:
    std::string m_Saved;
};
}  // namespace

CLog::CLog() {
    // Past a file size limit a write fails and the log stops, rather than the signal ending the game.
    platform::IgnoreFileSizeLimit();
    m_StartDirectory[0] = '\0';
    m_NewTag = new char[kTagSize];
    m_PrevTag = new char[kTagSize];
    m_NewTag[0] = '\0';
    m_PrevTag[0] = '\0';
}

void CLog::Open() {
    if (m_Opened) return;
    m_Opened = true;
    GetCurrentDirectoryA(sizeof m_StartDirectory, m_StartDirectory);
    const bool rotated = Rotate();
    // Something else under the name (a FIFO would hang the first write) is no log: nothing goes to it.
    if (platform::HostExists(kLogName) && !platform::IsRegularFile(kLogName)) {
        m_Stopped = true;
        ReportFailure(platform::GameFileRefusal(kLogName));
    } else {
        // A log that could not be moved on is kept whole: this run follows it.
        errno = 0;
        if (!platform::PrepareAppendFile(kLogName, rotated)) ReportFailure(strerror(errno));
    }

    Write("<Title>Log File</Title>");
    Write("<Html> <Body BgColor =  Cornsilk>");
    Write("<B><Font Size = 3 Color = Black Face = Verdana>Log started: </B><BR>");
    std::vector<Held> waiting;
    waiting.swap(m_Waiting);
    m_WaitingBytes = 0;
    for (const Held& line : waiting) {
        if (line.raw)
            Write(line.text.c_str());
        else
            Emit(line.color.c_str(), line.bold, line.text.c_str());
    }
    if (m_Dropped) PrintBold("red", "%lu line(s) said before the log opened were dropped.", m_Dropped);
    m_Dropped = 0;
}

bool CLog::Rotate() {
    // Renames need no room: a full disk never costs the last run's log, as a copy would.
    const struct {
        const char* from;
        const char* to;
    } steps[] = {{"log1.html", "log2.html"}, {kLogName, "log1.html"}};
    // Without a last log the older ones stay where they are.
    if (!platform::IsRegularFile(kLogName)) return true;
    for (const auto& step : steps) {
        // Only a regular file is an old log: a folder or a device under its name is not moved.
        if (!platform::IsRegularFile(step.from)) continue;
        if (rename(step.from, step.to) != 0) {
            // The later steps would overwrite the log this one could not move.
            fprintf(stderr, "log: cannot rename %s to %s in %s: %s; this run's log follows the last one in %s\n",
                    step.from, step.to, m_StartDirectory, strerror(errno), kLogName);
            return false;
        }
    }
    return true;
}

void CLog::Close() {
    if (!m_Opened) return;
    // The end line goes to the start directory, wherever the program left the current one.
    CDirectorySwitch dir(m_StartDirectory);
    Append(std::string("</Font> </P> </Body> </Html>") + "\r\n", true);
    m_Stopped = true;
}

bool CLog::Wait(const char* color, bool bold, const char* text, bool raw) {
    if (m_Opened) return false;
    if (!m_Held) {
        Open();
        return false;
    }
    const size_t size = strlen(text);
    if (m_WaitingBytes + size > kWaitCap) {
        ++m_Dropped;
        return true;
    }
    m_WaitingBytes += size;
    m_Waiting.push_back(Held{color ? color : "", bold, raw, text});
    return true;
}

CLog::~CLog() {
    // A log never opened keeps no file: what it was told goes to standard error.
    for (const Held& line : m_Waiting)
        if (!line.raw) fprintf(stderr, "%s\n", line.text.c_str());
    m_Waiting.clear();
    Close();
    delete[] m_NewTag;
    delete[] m_PrevTag;
    m_NewTag = m_PrevTag = nullptr;
}

bool CLog::Append(const std::string& bytes, bool final) {
    if (m_Stopped || (m_Cut && !final)) return false;
    std::string out = bytes;
    if (!final && m_Written + bytes.size() > kSizeCap - kCutReserve) {
        m_Cut = true;
        char note[160];
        snprintf(note, sizeof note, "The log was cut here: this session reached its limit of %lu bytes.", kSizeCap);
        out = MessageLine("red", note);
    }
    // A failed open loses this piece only; the next one tries again.
    m_File.clear();
    errno = 0;
    m_File.open(kLogName, std::ios::out | std::ios::app | std::ios::binary);
    if (!m_File.is_open()) {
        ReportFailure(strerror(errno));
        return false;
    }
    // Flushed before the close, so errno still holds the write's reason.
    m_File.write(out.data(), static_cast<std::streamsize>(out.size()));
    m_File.flush();
    const int error = m_File.fail() ? errno : 0;
    m_File.close();
    if (m_File.fail()) {
        m_Stopped = true;
        ReportFailure(strerror(error ? error : errno));
        return false;
    }
    m_Written += out.size();
    return true;
}

void CLog::ReportFailure(const std::string& reason) {
    if (m_Reported) return;
    m_Reported = true;
    const std::string path = m_StartDirectory[0] ? std::string(m_StartDirectory) + "/" + kLogName : kLogName;
    fprintf(stderr, "log: cannot write %s: %s; the game goes on without its log\n", path.c_str(),
            reason.empty() ? "unknown error" : reason.c_str());
}

void CLog::Write(const char* text) {
    if (Wait(nullptr, false, text ? text : "", true)) return;
    Append(std::string(text ? text : "") + "\r\n");
}

std::string CLog::MessageLine(const char* color, const char* text) {
    snprintf(m_NewTag, kTagSize, "<Font Size = 2 Color = %s Face = Verdana>", color ? color : "");
    char timeText[25];
    crt_now_text(timeText);
    std::string out;
    if (strcmp(m_NewTag, m_PrevTag) != 0) {
        memcpy(m_PrevTag, m_NewTag, kTagSize);
        out += std::string("</Font>\r\n") + m_NewTag + "\r\n";
    }
    out += std::string("<BR>") + timeText + " ---- " + text + "\r\n";
    return out;
}

void CLog::Print(const char* color, const char* format, ...) {
    if (!format || !m_NewTag) return;
    va_list args;
    va_start(args, format);
    PrintLine(color, false, format, args);
    va_end(args);
}

void CLog::PrintBold(const char* color, const char* format, ...) {
    if (!format || !m_NewTag) return;
    va_list args;
    va_start(args, format);
    PrintLine(color, true, format, args);
    va_end(args);
}

void CLog::PrintLine(const char* color, bool bold, const char* format, va_list args) {
    // Longer messages are cut to the line buffer.
    char line[kLineSize];
    vsnprintf(line, sizeof line, format, args);
    if (Wait(color, bold, line, false)) return;
    Emit(color, bold, line);
}

void CLog::Emit(const char* color, bool bold, const char* line) {
    CDirectorySwitch dir(m_StartDirectory);
    // The text is written unchanged but for the markup characters, so a
    // percent sign in a value is never read as a format and a file name cannot
    // add markup to the page.
    std::string text;
    for (const char* c = line; *c; ++c) {
        switch (*c) {
            case '<': text += "&lt;"; break;
            case '>': text += "&gt;"; break;
            case '&': text += "&amp;"; break;
            default: text += *c;
        }
    }
    // One piece, so the cap never leaves a bold marker without its end.
    const std::string saved(m_PrevTag);
    std::string piece = MessageLine(color, text.c_str());
    if (bold) piece = "<B>\r\n" + piece + "</B>\r\n";
    // A line that was not written leaves the previous tag as the file has it.
    if (!Append(piece)) snprintf(m_PrevTag, kTagSize, "%s", saved.c_str());
}
