// Entry point of the game: checks the options and the display, then runs the
// game from the current folder, or from the program's folder (as started, then
// through links) when the current one is not a game folder. --frames, --key and --capture and the
// KOLVAR_INPUT_SCRIPT file script a run for tests (see --help).
#include "app/InputScript.h"
#include "app/MainLoop.h"
#include "app/Startup.h"
#include "app/WindowProc.h"
#include "engine/GraphicsEngine.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "launcher/ThemeInstall.h"

#include <crt.h>
#include <platform_display.h>
#include <platform_fence.h>
#include <platform_files.h>
#include <platform_paths.h>
#include <platform_signals.h>
#include <testaid.h>
#include <win32.h>
#include <winuser.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Only the game ships this file: a data/ folder alone may be anybody's.
const char kGameMarker[] = "data/kolvar.id";

const char kUsage[] =
    "Usage: kolvar [options]\n"
    "Runs the game from its folder: the current folder when it holds data/kolvar.id\n"
    "(the file that marks a game folder), else the folder the program was started\n"
    "from, else the folder the program really is in. A display is needed.\n"
    "\n"
    "Options:\n"
    "  --frames N            stop after N frames\n"
    "  --key FRAME:CODE      test aid: press the key with DirectInput scan code CODE\n"
    "                        at frame FRAME and release it one frame later (input then\n"
    "                        comes only from such keys)\n"
    "  --capture FRAME:FILE  test aid: write the picture of frame FRAME as a PNG file\n"
    "  --help                show this text\n";

const char kAlreadyRunning[] =
    "The game is already running from this folder.\n Only one copy at a time can use its settings and scores.";

const char kDataNotFound[] =
    "The game's data was not found: none of these folders holds data/kolvar.id, the file that marks a game folder.";

struct ScriptedKey {
    long frame;
    int code;
};
struct Capture {
    long frame;
    std::string file;
};

bool ParseCount(const char* text, long& out) {
    char* end = nullptr;
    errno = 0;
    long n = strtol(text, &end, 10);
    if (!text[0] || !end || *end != '\0' || errno != 0 || n < 0) return false;
    out = n;
    return true;
}

// "FRAME:REST" -> frame and the text after the colon.
bool SplitFrame(const char* text, long& frame, std::string& rest) {
    const char* colon = strchr(text, ':');
    if (!colon || !colon[1]) return false;
    return ParseCount(std::string(text, colon).c_str(), frame) && (rest = colon + 1, true);
}

long g_frameLimit = -1;
long g_framesDrawn = 0;
std::vector<ScriptedKey> g_keys;
std::vector<Capture> g_captures;

// Test aids run between frames: keys pressed and released, pictures written.
void RunTestAids() {
    const long frame = g_framesDrawn;
    for (const ScriptedKey& k : g_keys) {
        if (k.frame == frame) platform::testaid::PressKey(k.code, true);
        if (k.frame + 1 == frame) platform::testaid::PressKey(k.code, false);
    }
    if (g_frameLimit >= 0 && frame >= g_frameLimit) g_bExitRequested = true;
}

void OnFramePresented() {
    CGraphicsEngine* engine = CGraphicsEngine::GetInstancePtr();
    for (const Capture& c : g_captures)
        if (c.frame == g_framesDrawn && engine &&
            !platform::testaid::CaptureBackBuffer(engine->GetDevice(), c.file.c_str()))
            fprintf(stderr, "kolvar: could not capture frame %ld into %s\n", c.frame, c.file.c_str());
    ++g_framesDrawn;
}

// Temporaries that interrupted safe writes left behind: any file's in the
// program folder and in each theme's folder (the theme marker, a theme's
// playlist, whatever is saved there next), and those of the scores file,
// which may lie elsewhere.
void RemoveSaveLeftovers() {
    std::vector<std::string> folders{"."};
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA("themes\\*", &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && entry.cFileName[0] != '.')
                folders.push_back(platform::HostPath((std::string("themes\\") + entry.cFileName).c_str()));
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    for (const std::string& folder : folders)
        for (const std::string& path : platform::RemoveSafeWriteLeftoversIn(folder))
            g_Log.Print("gray", "removed %s, the temporary file of an interrupted save", path.c_str());
    const std::string scores = settings::ReadText(settings::Id::LocalScoresFile);
    for (const std::string& name : {std::string(settings::kConfigFile), std::string("playlist.ini"), scores}) {
        if (name.empty()) continue;
        if (const int removed = platform::RemoveSafeWriteLeftovers(platform::HostPath(name.c_str())))
            g_Log.Print("gray", "removed %d temporary file(s) of an interrupted save of %s", removed, name.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The log opens when the game's work starts: a run that only shows its usage,
    // or a second copy refused by the lock, touches no file.
    g_Log.Hold();
    // The launcher and the game it starts are this one process, so this one lock covers both.
    std::vector<std::string> lookedIn;
    const bool dataFound = platform::EnterProgramFolder(argc > 0 ? argv[0] : nullptr, kGameMarker, &lookedIn);
    int folderLockError = 0;
    const platform::FolderLock folderLock = platform::LockCurrentFolder(&folderLockError);
    // From here a logout or Ctrl+C closes the launcher or the game the normal way.
    platform::CatchQuitSignals();
    crt_use_c_locale();
    long frameLimit = -1;
    std::vector<ScriptedKey> keys;
    std::vector<Capture> captures;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long frame = 0;
        std::string rest;
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            fputs(kUsage, stdout);
            return 0;
        } else if (strcmp(arg, "--frames") == 0 && value && ParseCount(value, frameLimit)) {
            ++i;
        } else if (strcmp(arg, "--key") == 0 && value && SplitFrame(value, frame, rest)) {
            long code = 0;
            if (!ParseCount(rest.c_str(), code) || code > 255) {
                fprintf(stderr, "kolvar: bad key code in '%s' (try --help)\n", value);
                return 2;
            }
            keys.push_back({frame, static_cast<int>(code)});
            ++i;
        } else if (strcmp(arg, "--capture") == 0 && value && SplitFrame(value, frame, rest)) {
            captures.push_back({frame, rest});
            ++i;
        } else {
            fprintf(stderr, "kolvar: unknown option or bad value '%s' (try --help)\n", arg);
            return 2;
        }
    }

    // Not a game folder: nothing is written here, the player learns where the game was looked for.
    if (!dataFound) {
        std::string where;
        for (const std::string& folder : lookedIn) where += "\n" + folder;
        fprintf(stderr, "kolvar: the game's data was not found: no data/kolvar.id in%s\n", where.c_str());
        MessageBoxA(nullptr, (kDataNotFound + ("\n" + where)).c_str(), "Error !", MB_OK | MB_ICONERROR);
        return 1;
    }
    // What is read for a theme stays inside this folder.
    platform::SetGameFolder(".");
    if (folderLock == platform::FolderLock::Busy) {
        MessageBoxA(nullptr, kAlreadyRunning, "Error !", MB_OK | MB_ICONERROR);
        return 1;
    }
    g_Log.Open();
    if (folderLock == platform::FolderLock::Unavailable)
        g_Log.PrintBold("red", "Error, the game folder cannot be locked (%s): another copy started here is not stopped",
                        strerror(folderLockError));

    // Without a display SDL would run the game invisibly; say so and stop.
    if (!platform::HasDisplay()) {
        const std::string reason = platform::DisplayFailureReason();
        fprintf(stderr, "kolvar: no display found (%s); the game needs a graphical session to run.\n", reason.c_str());
        g_Log.PrintBold("red", "Error: no display available.");
        g_Log.PrintReason(reason);
        return 1;
    }
    if (!keys.empty()) platform::testaid::UseInjectedInput();
    g_frameLimit = frameLimit;
    g_keys = keys;
    g_captures = captures;
    if (frameLimit >= 0 || !keys.empty() || !captures.empty()) {
        SetIdlePassHook(RunTestAids);
        SetFramePresentedHook(OnFramePresented);
    }
    if (!StartInputScript(getenv("KOLVAR_INPUT_SCRIPT"))) return 2;
    RemoveSaveLeftovers();
    FinishInterruptedThemeInstalls();

    std::string commandLine;
    for (int i = 1; i < argc; ++i) commandLine += std::string(i > 1 ? " " : "") + argv[i];
    crt_use_c_locale();
    const int result = WinMain(nullptr, nullptr, &commandLine[0], SW_SHOWNORMAL);
    // WinMain says 0 either way; whoever started the game learns that it never ran.
    if (StartupFailed()) return 1;
    return InputScriptExitCode(result);
}
