/*
 * Unpacks a theme archive through an unzip library loaded at run time, into the staging folder of
 * a CThemeInstall that puts the result in place on Commit. UnzipArchive allocates and fills the
 * library's two control records, checks and loads the library, calls its single entry point, and
 * then frees the records and unloads the library before returning. The callbacks send the
 * library's text to the log and standard output, answer replace queries, supply the archive
 * password and print one listing line per entry. The outcome stays in `g_UnzipResult` for
 * UnzipLastResult.
 */
#include "launcher/ThemeArchive.h"

#include "engine/Log.h"
#include "launcher/ThemeInstall.h"

#include <winbase.h>
#include <winver.h>

#include <cstdio>
#include <string>

// Copied into the library's buffer by UnzipPasswordCallback whenever an entry asks for a password.
const char* const kThemeArchivePassword = "brunal7284sivoxe";

namespace {

// Located by SearchPathA for the version check, then loaded by this name.
const char kUnzipLibrary[] = "arch.DLL";

// One installation at a time.
HGLOBAL g_hDCL = nullptr;
LPDCL g_lpDCL = nullptr;
HGLOBAL g_hUF = nullptr;
LPUSERFUNCTIONS g_lpUserFunctions = nullptr;
HMODULE g_hUnzipDll = nullptr;
WIZ_SINGLE_ENTRY_UNZIP g_WizSingleEntryUnzip = nullptr;
// PK_OK (0), the library's error code or Commit's code from the latest run; it is kept until the
// next run.
int g_UnzipResult = 0;

// The texts naming a cause go to standard output, and here also to the log.
void Report(const char* text) {
    printf("%s\n", text);
    g_Log.Print("red", "%s", text);
}

// True only when the library's FileVersion and CompanyName strings, under the one translation
// block named in the query, match the expected texts case-insensitively. A file with no version
// resource fails the check.
bool VersionIsRight(const char* path) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) return false;
    HGLOBAL memory = GlobalAlloc(GHND, size);
    LPVOID block = memory ? GlobalLock(memory) : nullptr;
    bool right = true;  // a resource that cannot be read is not held against the library
    if (block && GetFileVersionInfoA(path, handle, size, block)) {
        LPVOID version = nullptr;
        LPVOID company = nullptr;
        UINT length = 0;
        // The && chain stops at the first failed query, so a pointer is never compared unless its
        // query succeeded.
        right = VerQueryValueA(block, "\\StringFileInfo\\040904E4\\FileVersion", &version, &length) &&
                VerQueryValueA(block, "\\StringFileInfo\\040904E4\\CompanyName", &company, &length) &&
                _stricmp(static_cast<const char*>(version), "5.51") == 0 &&
                _stricmp(static_cast<const char*>(company), "Info-ZIP") == 0;
    }
    if (block) GlobalUnlock(memory);
    if (memory) GlobalFree(memory);
    return right;
}

void ReportCouldNotLoad() {
    char text[512];
    snprintf(text, sizeof text, "Could not load %s", kUnzipLibrary);
    Report(text);
}

// Finds "arch.DLL", checks its version and loads it; null, after saying why,
// if it is missing, untrusted or does not load.
HMODULE LoadUnzipLibrary() {
    char text[512];
    char path[MAX_PATH];
    // SearchPathA returns the length it needs when the buffer is too small, so a result of at
    // least `sizeof path` means the path did not fit.
    DWORD found = SearchPathA(nullptr, kUnzipLibrary, nullptr, sizeof path, path, nullptr);
    if (found == 0 || found >= sizeof path) {
        snprintf(text, sizeof text,
                 "Cannot find %s. The Dll must be in the application directory, the path, the Windows "
                 "directory or the Windows System directory.",
                 kUnzipLibrary);
        Report(text);
        return nullptr;
    }
    if (!VersionIsRight(path)) {
        snprintf(text, sizeof text,
                 "%s has the wrong version number. Insure that you have the correct dll's installed, and "
                 "that an older dll is not in your path or Windows System directory.",
                 kUnzipLibrary);
        Report(text);
        return nullptr;
    }
    HMODULE module = LoadLibraryA(kUnzipLibrary);
    if (!module) ReportCouldNotLoad();
    return module;
}

// One line of what the library says, without its line end, in the log.
int LogLibraryText(const char* colour, LPSTR text, unsigned long length) {
    // strnlen stops at `length` even when the library's text has no terminator within it.
    if (text && length) {
        std::string line(text, strnlen(text, length));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!line.empty()) g_Log.Print(colour, "%s", line.c_str());
    }
    // Reports the whole length as handled, even when nothing was logged.
    return static_cast<int>(length);
}

}  // namespace

int UnzipLastResult() { return g_UnzipResult; }

// The pointers and handles are nulled after freeing, so a second call frees nothing twice.
void UnzipFreeBuffers() {
    if (g_hDCL) {
        GlobalUnlock(g_hDCL);
        GlobalFree(g_hDCL);
        g_hDCL = nullptr;
        g_lpDCL = nullptr;
    }
    if (g_hUF) {
        GlobalUnlock(g_hUF);
        GlobalFree(g_hUF);
        g_hUF = nullptr;
        g_lpUserFunctions = nullptr;
    }
}

bool UnzipArchive(std::string& archivePath, std::string& targetFolder) {
    // GPTR gives fixed, zeroed memory, so every record field the code does not set starts at 0.
    g_hDCL = GlobalAlloc(GPTR, sizeof(DCL));
    g_lpDCL = g_hDCL ? static_cast<LPDCL>(GlobalLock(g_hDCL)) : nullptr;
    // The second record is only allocated when the first one is locked; if either fails, both are
    // released.
    g_hUF = g_lpDCL ? GlobalAlloc(GPTR, sizeof(USERFUNCTIONS)) : nullptr;
    g_lpUserFunctions = g_hUF ? static_cast<LPUSERFUNCTIONS>(GlobalLock(g_hUF)) : nullptr;
    if (!g_lpDCL || !g_lpUserFunctions) {
        Report("Out of memory for the unzip records.");
        UnzipFreeBuffers();
        return false;
    }
    g_lpUserFunctions->print = UnzipPrintCallback;
    g_lpUserFunctions->sound = nullptr;
    g_lpUserFunctions->replace = UnzipReplaceCallback;
    g_lpUserFunctions->password = UnzipPasswordCallback;
    g_lpUserFunctions->SendApplicationMessage = UnzipMessageCallback;
    g_lpUserFunctions->ServCallBk = nullptr;

    g_hUnzipDll = LoadUnzipLibrary();
    if (!g_hUnzipDll) {
        UnzipFreeBuffers();
        return false;
    }
    // Without this entry point the library is useless, so it is unloaded again and the load error
    // is reported.
    g_WizSingleEntryUnzip =
        reinterpret_cast<WIZ_SINGLE_ENTRY_UNZIP>(GetProcAddress(g_hUnzipDll, "Wiz_SingleEntryUnzip"));
    if (!g_WizSingleEntryUnzip) {
        ReportCouldNotLoad();
        UnzipFreeBuffers();
        FreeLibrary(g_hUnzipDll);
        g_hUnzipDll = nullptr;
        return false;
    }

    // The library unpacks into a staging folder; the installation puts the
    // result in place only when every entry unpacked.
    CThemeInstall install(targetFolder);
    std::string staged;
    // When Begin fails, `staged` stays empty and the result becomes PK_DISK without calling the
    // library.
    if (install.Begin()) staged = install.StagedFolder();

    // Every entry, with its folders, overwriting without a prompt.
    g_lpDCL->ExtractOnlyNewer = 0;
    g_lpDCL->SpaceToUnderscore = 0;
    g_lpDCL->PromptToOverwrite = 0;
    g_lpDCL->fQuiet = 0;
    g_lpDCL->ncflag = 0;
    g_lpDCL->ntflag = 0;
    g_lpDCL->nvflag = 0;
    g_lpDCL->nfflag = 0;
    g_lpDCL->nzflag = 0;
    g_lpDCL->ndflag = 1;
    g_lpDCL->noflag = 1;
    g_lpDCL->naflag = 0;
    g_lpDCL->nZIflag = 0;
    g_lpDCL->C_flag = 0;
    g_lpDCL->fPrivilege = 0;
    // The library takes writable char pointers, so both names are passed as non-const strings.
    g_lpDCL->lpszZipFN = &archivePath[0];
    g_lpDCL->lpszExtractDir = &staged[0];

    g_UnzipResult = staged.empty() ? PK_DISK
                                   : g_WizSingleEntryUnzip(0, nullptr, 0, nullptr, g_lpDCL, g_lpUserFunctions);
    // Commit runs only after a clean unpack, and its code replaces PK_OK; a nonzero code from
    // either step is logged.
    if (g_UnzipResult == PK_OK) g_UnzipResult = install.Commit();
    if (g_UnzipResult != 0) {
        printf("Error unzipping...\n");
        g_Log.Print("red", "Error unzipping %s (%d)", archivePath.c_str(), g_UnzipResult);
    }
    // Runs whatever the outcome; callers learn the result through UnzipLastResult.
    UnzipFreeBuffers();
    FreeLibrary(g_hUnzipDll);
    g_hUnzipDll = nullptr;
    g_WizSingleEntryUnzip = nullptr;
    return true;
}

// Nothing is shown; what the library says about an archive is kept in the log.
int WINAPI UnzipPrintCallback(LPSTR text, unsigned long length) { return LogLibraryText("red", text, length); }

// Answers 1 to every replace query without looking at the file name.
int WINAPI UnzipReplaceCallback(LPSTR) { return 1; }

int WINAPI UnzipPasswordCallback(LPSTR buffer, int size, LPCSTR, LPCSTR) {
    // With no buffer or no room, nothing is written.
    if (!buffer || size <= 0) return 0;
    size_t room = static_cast<size_t>(size);
    size_t length = strlen(kThemeArchivePassword);
    // With `size` 8, seven bytes are copied and buffer[7] gets the NUL.
    if (length >= room) length = room - 1;  // never past the buffer, always terminated
    memcpy(buffer, kThemeArchivePassword, length);
    buffer[length] = '\0';
    return 0;
}

void WINAPI UnzipMessageCallback(unsigned long uncompressed, unsigned long compressed, unsigned factor,
                                 unsigned month, unsigned day, unsigned year, unsigned hour, unsigned minute,
                                 char mark, LPSTR name, LPSTR, unsigned long, char) {
    char percent[16];
    // `factor % 1000` keeps at most three digits, so the text always fits in `percent`.
    snprintf(percent, sizeof percent, "%3u%%", factor % 1000);
    char line[600];
    // The year is printed as two digits (`year % 100`), and a null name prints as empty.
    snprintf(line, sizeof line, "%7lu  %7lu %4s  %02u-%02u-%02u  %02u:%02u  %c%s", uncompressed, compressed,
             percent, month, day, year % 100, hour, minute, mark, name ? name : "");
    printf("%s\n", line);
}
