/*
 * Runs the launcher's bug-report dialog and mails the report. On Send a wait dialog runs the
 * DirectX diagnostic tool into dxdiag.txt in the current folder; then the typed text is mailed
 * through the Simple MAPI library Mapi32.dll, with dxdiag.txt and whichever log files exist
 * attached. The library is loaded and logged on before each send and logged off and unloaded after
 * it, its handles held in one file-level session. The current folder is saved before the send and
 * put back after it.
 */
#include "launcher/BugReport.h"

#include "launcher/Preloader.h"
#include "engine/Log.h"
#include "engine/Settings.h"

#include <dlgtemplate.h>
#include <platform_files.h>
#include <platform_paths.h>
#include <winbase.h>
#include <winuser.h>

#include <cstdio>

namespace {

// Filled by LoadMapi and reset to empty by UnloadMapi.
CMapiSession g_MapiSession;

using platform::DialogControlClass;

// The edit box has ES_WANTRETURN, so Enter there starts a new line instead of pressing the default
// Send button.
const platform::DialogTemplateRegistrar g_BugReportTemplate({
    kBugReportDialog,
    "Bug report",
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT,
    278,
    161,
    "MS Shell Dlg",
    8,
    {
        {DialogControlClass::Static, kBugReportProblem, "Describe the problem:", WS_CHILD | WS_VISIBLE | SS_LEFT, 17, 9, 233, 8},
        {DialogControlClass::Edit, kBugReportText, "",
         WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN,
         16, 23, 248, 112},
        {DialogControlClass::Button, kBugReportSend, "Send", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 71, 140, 50, 14},
        {DialogControlClass::Button, kBugReportCancel, "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 163, 140, 50,
         14},
    },
});

// Without WS_SYSMENU this dialog has no close box; it ends itself once the tool has finished.
const platform::DialogTemplateRegistrar g_DxDiagWaitTemplate({
    kDxDiagWaitDialog,
    "DirectX Diagnostic Tool",
    WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER | DS_SETFONT,
    128,
    41,
    "MS Shell Dlg",
    8,
    {
        {DialogControlClass::Static, -1, "Please wait...", WS_CHILD | WS_VISIBLE | SS_LEFT, 39, 14, 45, 8},
    },
});

// The title and button texts come from the settings and replace the template's texts.
void InitBugReport(HWND dialog) {
    std::string title = settings::ReadText(settings::Id::BugReportTitle);
    std::string send = settings::ReadText(settings::Id::SendButton);
    std::string cancel = settings::ReadText(settings::Id::CancelButton);
    std::string problem = settings::ReadText(settings::Id::ProblemStatic);
    SetWindowTextA(dialog, title.c_str());
    SetDlgItemTextA(dialog, kBugReportSend, send.c_str());
    SetDlgItemTextA(dialog, kBugReportCancel, cancel.c_str());
    SetDlgItemTextA(dialog, kBugReportProblem, problem.c_str());
}

void Send(HWND dialog) {
    // Modal: this returns only after the wait dialog has run the diagnostic tool, so dxdiag.txt
    // exists before the attachments are gathered.
    DialogBoxParamA(g_hPreloaderInstance, MAKEINTRESOURCEA(kDxDiagWaitDialog), nullptr, DxDiagDlgProc, 0);
    // The body's buffer: longer text is cut to its first 4,999 characters.
    char body[5000] = "";
    GetDlgItemTextA(dialog, kBugReportText, body, sizeof body);
    // A failed send keeps the dialog open for another try.
    if (SendBugReport(dialog, body)) EndDialog(dialog, 0);
}

}  // namespace

bool RunDxDiag(HWND owner) {
    char windows[MAX_PATH];
    char current[MAX_PATH];
    char command[2 * MAX_PATH + 64];
    // Both calls return 0 on failure and a length at least the buffer size when it is too small,
    // which the check below catches.
    UINT windowsLength = GetWindowsDirectoryA(windows, sizeof windows);
    DWORD currentLength = GetCurrentDirectoryA(sizeof current, current);
    // A folder that does not fit would start another program or write elsewhere.
    bool fits = windowsLength > 0 && windowsLength < sizeof windows && currentLength > 0 &&
                currentLength < sizeof current;
    if (fits) snprintf(command, sizeof command, "%s\\system32\\Dxdiag.exe -t %s\\dxdiag.txt", windows, current);

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    // The command buffer is writable as CreateProcessA requires; the launcher waits for the tool
    // to exit before it returns true.
    if (fits && CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        return true;
    }
    g_Log.Print("red", "Couldn't run dxdiag.exe");
    MessageBoxA(owner, "Couldn't run dxdiag.exe", "error", MB_ICONERROR);
    return false;
}

bool FileExists(const char* path) {
    // Only a file that opens without waiting: a FIFO log would hang the send.
    return path && platform::GameFileRefusal(platform::HostPath(path)).empty();
}

void LoadMapi(HWND owner) {
    // Starts from an empty session so nothing from an earlier send survives.
    g_MapiSession = CMapiSession();
    g_MapiSession.m_owner = owner;
    g_MapiSession.m_module = LoadLibraryA("Mapi32.dll");
    if (g_MapiSession.m_module) {
        g_MapiSession.m_sendMail =
            reinterpret_cast<LPMAPISENDMAIL>(GetProcAddress(g_MapiSession.m_module, "MAPISendMail"));
        g_MapiSession.m_logon = reinterpret_cast<LPMAPILOGON>(GetProcAddress(g_MapiSession.m_module, "MAPILogon"));
        g_MapiSession.m_logoff =
            reinterpret_cast<LPMAPILOGOFF>(GetProcAddress(g_MapiSession.m_module, "MAPILogoff"));
    }
    // The result is not checked: a failed logon leaves the session 0.
    if (g_MapiSession.m_module && g_MapiSession.m_logon)
        g_MapiSession.m_logon(reinterpret_cast<ULONG_PTR>(owner), nullptr, nullptr,
                              MAPI_LOGON_UI | MAPI_NEW_SESSION | 0x8000, 0, &g_MapiSession.m_session);
}

namespace {

// Turns a MAPI result into readable text; unknown codes show their number.
std::string MapiErrorText(ULONG code) {
    switch (code) {
        case MAPI_USER_ABORT: return "the mail program was cancelled";
        case MAPI_E_FAILURE: return "the mail program failed or could not be started";
        case MAPI_E_LOGIN_FAILURE: return "the mail program refused the logon";
        case MAPI_E_INSUFFICIENT_MEMORY: return "the mail program ran out of memory";
        case MAPI_E_ATTACHMENT_NOT_FOUND: return "an attachment could not be found";
        case MAPI_E_ATTACHMENT_OPEN_FAILURE: return "an attachment could not be opened";
        case MAPI_E_INVALID_SESSION: return "the mail session was not valid";
        case MAPI_E_INVALID_RECIPS: return "the recipient's address was refused";
        default: return "the mail program returned error " + std::to_string(code);
    }
}

bool RefuseMail(std::string* reason, const std::string& why) {
    // The reason is optional; a null pointer just skips it.
    if (reason) *reason = why;
    return false;
}

}  // namespace

bool SendMapiMail(const std::string& address, const std::string& subject, const std::string& body,
                  const std::vector<std::string>& attachments, std::string* reason) {
    if (!g_MapiSession.m_module) return RefuseMail(reason, "the mail library Mapi32.dll could not be loaded");
    if (!g_MapiSession.m_sendMail) return RefuseMail(reason, "the mail library has no MAPISendMail");
    // MAPI takes writable strings; it gets copies.
    std::string name = address;
    std::string smtp = "SMTP:" + address;
    std::string subjectText = subject;
    std::string note = body;
    std::vector<std::string> paths = attachments;

    MapiRecipDesc recipient;
    ZeroMemory(&recipient, sizeof recipient);
    recipient.ulRecipClass = MAPI_TO;
    // All pointers handed to MAPI point into the local copies, which live until the call returns.
    recipient.lpszName = &name[0];
    recipient.lpszAddress = &smtp[0];

    std::vector<MapiFileDesc> files(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        ZeroMemory(&files[i], sizeof files[i]);
        files[i].nPosition = static_cast<ULONG>(-1);
        files[i].lpszPathName = &paths[i][0];
    }

    MapiMessage message;
    ZeroMemory(&message, sizeof message);
    message.lpszSubject = &subjectText[0];
    message.lpszNoteText = &note[0];
    message.nRecipCount = 1;
    message.lpRecips = &recipient;
    message.nFileCount = static_cast<ULONG>(files.size());
    // With no attachments the file list is null rather than a pointer to an empty vector.
    message.lpFiles = files.empty() ? nullptr : files.data();

    // Flags 0 send without asking the mail program to show the message for editing.
    const ULONG result = g_MapiSession.m_sendMail(
        g_MapiSession.m_session, reinterpret_cast<ULONG_PTR>(g_MapiSession.m_owner), &message, 0, 0);
    if (result != SUCCESS_SUCCESS) return RefuseMail(reason, MapiErrorText(result));
    return true;
}

bool LogoffMapi() {
    // False when the library or its logoff function was never found.
    if (!g_MapiSession.m_module || !g_MapiSession.m_logoff) return false;
    return g_MapiSession.m_logoff(g_MapiSession.m_session, reinterpret_cast<ULONG_PTR>(g_MapiSession.m_owner), 0,
                                  0) == SUCCESS_SUCCESS;
}

void UnloadMapi() {
    // Logs off before the library is freed, since the logoff function lives in it.
    LogoffMapi();
    if (g_MapiSession.m_module) FreeLibrary(g_MapiSession.m_module);
    g_MapiSession = CMapiSession();
}

bool SendBugReport(HWND dialog, const char* problemText) {
    char current[MAX_PATH] = "";
    // Saved before MAPI is loaded and put back at the end.
    GetCurrentDirectoryA(sizeof current, current);
    std::string address = settings::ReadText(settings::Id::BugReportMail);
    std::string subject = settings::ReadText(settings::Id::Title);

    const char* names[] = {"\\dxdiag.txt", "\\log.html", "\\log1.html", "\\log2.html"};
    std::vector<std::string> attachments;
    // The attachment list holds only the files that exist now.
    LoadMapi(dialog);
    for (const char* name : names) {
        std::string path = std::string(current) + name;
        if (FileExists(path.c_str())) attachments.push_back(path);
    }

    char body[5000];
    // The text is copied into a 5000-byte buffer, so at most 4,999 characters are mailed.
    snprintf(body, sizeof body, "%s", problemText ? problemText : "");
    std::string reason;
    bool sent = SendMapiMail(address, subject, body, attachments, &reason);
    if (!sent) {
        // The reason is logged for the maintainer; the message box only tells the user the send
        // failed.
        g_Log.Print("red", "Couldn't send report");
        g_Log.PrintReason(reason);
        MessageBoxA(dialog, "Couldn't send report", "Error", MB_ICONERROR);
    }
    SetCurrentDirectoryA(current);
    UnloadMapi();
    return sent;
}

INT_PTR CALLBACK BugReportDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            InitBugReport(dialog);
            return TRUE;
        case WM_COMMAND:
            // Every command is reported handled, including ones this dialog ignores.
            switch (LOWORD(wParam)) {
                case kBugReportSend: Send(dialog); break;
                case kBugReportCancel: EndDialog(dialog, 0); break;
                default: break;
            }
            return TRUE;
        case WM_CLOSE:
            EndDialog(dialog, 0);
            return FALSE;
        default: return FALSE;
    }
}

INT_PTR CALLBACK DxDiagDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    // All the work happens on WM_INITDIALOG; the dialog closes as soon as the tool has run,
    // successfully or not.
    if (message == WM_INITDIALOG) {
        // Painted once: the launcher's thread blocks until the tool ends.
        ShowWindow(dialog, SW_SHOWNORMAL);
        UpdateWindow(dialog);
        RunDxDiag(dialog);
        EndDialog(dialog, 0);
    }
    return FALSE;
}
