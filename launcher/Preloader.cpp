/*
 * Builds the launcher's main dialog from an in-memory template, labels its buttons from the
 * settings, and routes each button press to a nested dialog, an opened file or a hook. Start ends
 * the dialog with 1 and closing the window ends it with 0. RunPreloader shows the dialog unless
 * the environment or the display says not to, and returns true when the game should start. The
 * logo bitmap in `g_Logo` is loaded in InitDialog and freed by RunPreloader once the dialog has
 * returned.
 */
#include "Preloader.h"

#include "LauncherHooks.h"
#include "LauncherScript.h"
#include "SetupDialog.h"
#include "ThemesDialog.h"
#include "launcher/BugReport.h"
#include "audio/SoundEngine.h"
#include "engine/Log.h"
#include "engine/Settings.h"

#include <dlgtemplate.h>
#include <platform_display.h>
#include <shellapi.h>
#include <wingdi.h>
#include <winuser.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Set by RunPreloader before any dialog opens; ShowNested loads the nested templates from it.
HINSTANCE g_hPreloaderInstance = nullptr;

namespace {

using platform::DialogControlClass;

// The resource id under which the template below is registered; RunPreloader opens the dialog by
// it.
const WORD kPreloaderDialog = 9;
const DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// Coordinates are dialog units. Because the logo static has SS_BITMAP, its small size here is
// replaced by the bitmap's own size once an image is set.
const platform::DialogTemplateRegistrar g_PreloaderTemplate({
    kPreloaderDialog,
    "Kolvar",
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT,
    235,
    156,
    "MS Shell Dlg",
    8,
    {
        {DialogControlClass::Static, kPreloaderLogo, "", WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_SUNKEN | WS_BORDER, 0, 1, 17, 15},
        {DialogControlClass::Button, kPreloaderStart, "Start", kButton, 163, 7, 70, 16},
        {DialogControlClass::Button, kPreloaderThemes, "Themes", kButton, 163, 24, 70, 16},
        {DialogControlClass::Button, kPreloaderSetup, "Setup", kButton, 163, 41, 70, 16},
        {DialogControlClass::Button, kPreloaderScores, "Online scores", kButton, 163, 64, 70, 16},
        {DialogControlClass::Button, kPreloaderWeb, "Web", kButton, 163, 81, 70, 16},
        {DialogControlClass::Button, kPreloaderHistory, "History", kButton, 163, 98, 70, 16},
        {DialogControlClass::Button, kPreloaderTell, "Tell a friend", kButton, 49, 118, 90, 16},
        {DialogControlClass::Button, kPreloaderBugReport, "Bug report", kButton, 152, 118, 82, 16},
    },
});

// Stays null until SetOnlineScoresHook is called; until then the Scores button only writes a log
// line.
void (*g_OnlineScoresHook)() = nullptr;
// The static control shows the logo but does not own it.
HANDLE g_Logo = nullptr;

// Read at every press: the file may have been changed meanwhile.
void OpenFromConfig(settings::Id file) {
    // The setting holds a path or address; ShellExecute opens it with whatever program is
    // associated with it, and its result is not checked.
    std::string target = settings::ReadText(file);
    ShellExecuteA(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void ShowNested(WORD id, DLGPROC proc) {
    // Runs the nested dialog modally and returns only when it closes, so the launcher's handler
    // waits for it.
    DialogBoxParamA(g_hPreloaderInstance, MAKEINTRESOURCEA(id), nullptr, proc, 0);
}

// Also runs on WM_INITDIALOG, reading every label afresh, so text changed in Setup or Themes shows
// the next time the launcher opens.
void InitDialog(HWND dialog) {
    RegisterThemeFileIcon();
    std::string logoFile = settings::ReadText(settings::Id::LogoFile);
    std::string start = settings::ReadText(settings::Id::StartButton);
    std::string themes = settings::ReadText(settings::Id::ThemesButton);
    std::string web = settings::ReadText(settings::Id::WebButton);
    std::string setup = settings::ReadText(settings::Id::SetupButton);
    std::string history = settings::ReadText(settings::Id::HistoryButton);
    std::string title = settings::ReadText(settings::Id::Title);
    std::string scores = settings::ReadText(settings::Id::ScoresButton);
    std::string bugReport = settings::ReadText(settings::Id::BugReportButton);
    int onlineScores = settings::ReadInt(settings::Id::EnableOnlineHighscores);

    // Any bitmap left from an earlier open is freed first, so only one is held at a time.
    if (g_Logo) DeleteObject(g_Logo);
    // The path is relative to the current folder; a missing file or one that is not a bitmap gives
    // null, and the static then stays blank.
    g_Logo = LoadImageA(nullptr, logoFile.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    if (g_Logo) SendDlgItemMessageA(dialog, kPreloaderLogo, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(g_Logo));

    SetDlgItemTextA(dialog, kPreloaderBugReport, bugReport.c_str());
    SetDlgItemTextA(dialog, kPreloaderTell, settings::ReadText(settings::Id::TellButton).c_str());
    SetDlgItemTextA(dialog, kPreloaderStart, start.c_str());
    SetDlgItemTextA(dialog, kPreloaderWeb, web.c_str());
    SetDlgItemTextA(dialog, kPreloaderSetup, setup.c_str());
    SetDlgItemTextA(dialog, kPreloaderThemes, themes.c_str());
    SetDlgItemTextA(dialog, kPreloaderHistory, history.c_str());
    SetDlgItemTextA(dialog, kPreloaderScores, scores.c_str());
    SetWindowTextA(dialog, title.c_str());
    // Only an exact 0 hides the button; any other value keeps it shown.
    if (onlineScores == 0) ShowWindow(GetDlgItem(dialog, kPreloaderScores), SW_HIDE);
}

}  // namespace

void SetOnlineScoresHook(void (*openOnlineScores)()) { g_OnlineScoresHook = openOnlineScores; }

INT_PTR CALLBACK PreloaderDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            InitDialog(dialog);
            // TRUE lets the system give focus to the first tab stop.
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                // This 1 is what DialogBoxParamA returns to RunPreloader, which then reports that
                // the game should start.
                case kPreloaderStart: EndDialog(dialog, 1); break;
                case kPreloaderThemes: ShowNested(kThemesDialog, ThemesDlgProc); break;
                case kPreloaderSetup: ShowNested(kSetupDialog, SetupDlgProc); break;
                case kPreloaderScores:
                    if (g_OnlineScoresHook)
                        g_OnlineScoresHook();
                    else
                        g_Log.Print("gray", "[PRELOADER] online scores are not available");
                    break;
                case kPreloaderWeb: OpenFromConfig(settings::Id::WebFile); break;
                case kPreloaderHistory: OpenFromConfig(settings::Id::HistoryFile); break;
                case kPreloaderTell: ShellExecuteA(nullptr, "open", "tell.exe", nullptr, nullptr, SW_SHOWNORMAL); break;
                case kPreloaderBugReport: ShowNested(kBugReportDialog, BugReportDlgProc); break;
                default: break;
            }
            // Every command, known or not, counts as handled.
            return TRUE;
        case WM_CLOSE:
            // A 0 result makes RunPreloader return false, so closing the window does not start the
            // game.
            EndDialog(dialog, 0);
            return FALSE;
        default: return FALSE;
    }
}

bool RunPreloader(HINSTANCE instance) {
    g_hPreloaderInstance = instance;
    // Scripted runs and machines without a desktop never wait for a person.
    const char* mode = getenv("KOLVAR_LAUNCHER");
    const char* inputScript = getenv("KOLVAR_INPUT_SCRIPT");
    // Mode "start", a non-empty input script or no display skip the dialog and return true, so the
    // game starts at once.
    if ((mode && strcmp(mode, "start") == 0) || (inputScript && *inputScript) || !platform::HasDisplay()) return true;
    if (mode && strncmp(mode, "script:", 7) == 0 && !QueueLauncherScript(mode + 7)) return true;
    g_Log.Print("gray", "[PRELOADER] launcher open");
    INT_PTR result = DialogBoxParamA(instance, MAKEINTRESOURCEA(kPreloaderDialog), nullptr, PreloaderDlgProc, 0);
    if (g_Logo) DeleteObject(g_Logo);
    g_Logo = nullptr;
    // Frees the pictures the themes dialog loaded, now that no dialog can show them.
    ThemesDlg_ReleasePictures();
    // A song previewed in the setup left the sound engine running; without a game nobody would stop it.
    if (result == 0 && CSoundEngine::HasInstance()) delete CSoundEngine::GetInstancePtr();
    return result != 0;
}
