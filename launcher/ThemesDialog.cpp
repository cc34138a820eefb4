/*
 * Runs the modal themes dialog: a list of the themes a scan finds, the selected one's logo, a
 * random-theme checkbox and buttons to add, remove and download themes. The name-to-folder map,
 * the name-to-logo map and the selection index are shared globals; the list box has no LBS_SORT
 * and is filled in map order, so a list index is also a map position. Every fill scans through
 * ScanWithNote with the game's note and a file fence on the current folder, and loads each logo as
 * the scan lists its theme.
 */
#include "ThemesDialog.h"

#include "ThemeArchive.h"
#include "ThemeFolders.h"
#include "ThemeNote.h"
#include "engine/Ini.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/sandbox/Fence.h"

#include <commdlg.h>
#include <dlgtemplate.h>
#include <platform_loads.h>
#include <platform_paths.h>
#include <shellapi.h>
#include <winuser.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

// Listed theme name, which is also what settings store, to its folder under themes.
std::map<std::string, std::string> g_ThemesDlgFolders;
std::map<std::string, HBITMAP> g_ThemesDlgPictures;
// A position in g_ThemesDlgFolders; it outlives the dialog, so a later opening may find it past
// the end.
int g_ThemesDlgSelection = 0;

namespace {

using platform::DialogControlClass;

const DWORD kChild = WS_CHILD | WS_VISIBLE;
const DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;

const platform::DialogTemplateRegistrar g_ThemesTemplate({
    kThemesDialog,
    "Themes",
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT,
    300,
    180,
    "MS Shell Dlg",
    8,
    {
        {DialogControlClass::Button, kThemesListGroup, "Themes", kChild | BS_GROUPBOX, 7, 5, 140, 132},
        {DialogControlClass::ListBox, kThemesList, "", kChild | WS_TABSTOP | LBS_NOTIFY | WS_VSCROLL | WS_BORDER, 14,
         17, 126, 113},
        {DialogControlClass::Button, kThemesPictureGroup, "Picture", kChild | BS_GROUPBOX, 153, 5, 140, 132},
        {DialogControlClass::Static, kThemesPicture, "", kChild | SS_BITMAP | SS_CENTERIMAGE, 160, 17, 126, 113},
        {DialogControlClass::Button, kThemesRandom, "Random", kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 9, 142, 284, 10},
        {DialogControlClass::Button, kThemesAdd, "Add", kButton, 7, 159, 60, 14},
        {DialogControlClass::Button, kThemesRemove, "Remove", kButton, 72, 159, 60, 14},
        {DialogControlClass::Button, kThemesDownload, "Download", kButton, 137, 159, 80, 14},
        {DialogControlClass::Button, kThemesClose, "Close", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 233, 159, 60, 14},
    },
});

// Logos of an earlier fill, freed once the picture control no longer shows them.
std::vector<HBITMAP> g_RetiredPictures;
// The picture control's inside, which a logo is brought down to.
uint32_t g_PictureWidth = themefolders::kLogoSide, g_PictureHeight = themefolders::kLogoSide;
// The selection was the player's own since the dialog opened or refilled.
bool g_PlayerSelected = false;
// Folders this opening's scans pass over: a scan before it died reading them.
std::set<std::string> g_ScanPassOver;

// A theme's logo within its bounds, decoded to the size the picture shows it;
// null (logged) when there is none or it is refused.
HBITMAP LoadLogo(const std::string& folder) {
    const std::string logo = folder + "\\logo.bmp";
    uint32_t width = 0, height = 0, shownWidth = 0, shownHeight = 0;
    std::string reason;
    HANDLE bitmap = nullptr;
    // Only a logo whose size ReadLogoSize accepts is opened, and FitInBox brings that size within
    // the picture control's inside.
    if (themefolders::ReadLogoSize(platform::HostPath(logo.c_str()), true, width, height, reason)) {
        themefolders::FitInBox(width, height, g_PictureWidth, g_PictureHeight, shownWidth, shownHeight);
        // When FitInBox left the size as it was, LoadImageA gets 0, 0 and keeps the file's own
        // size; otherwise it is given the fitted size to scale to.
        const bool own = shownWidth == width && shownHeight == height;
        // Read from the file the fence let through.
        sandbox::GameFile file(platform::HostPath(logo.c_str()));
        bitmap = file.IsOpen() ? LoadImageA(nullptr, file.Path().c_str(), IMAGE_BITMAP, own ? 0 : INT(shownWidth),
                                            own ? 0 : INT(shownHeight), LR_LOADFROMFILE)
                               : nullptr;
        // Set even on success, but printed only when no bitmap came back; when the size check
        // failed, that check's reason is the one printed.
        reason = file.IsOpen() ? platform::LoadFailureReason() : file.Refusal();
    }
    if (!bitmap) {
        g_Log.Print("red", "failed to load logo file(%s\\logo.bmp)", themefolders::Printable(folder).c_str());
        g_Log.PrintReason(reason);
    }
    return static_cast<HBITMAP>(bitmap);
}

// The entry at the selection index, or the end when the index is outside the
// map (a shorter list than at an earlier opening).
std::map<std::string, std::string>::const_iterator SelectedEntry() {
    // Walks the map from its start; a negative or too large index, such as 5 with 3 themes, gives
    // end().
    if (g_ThemesDlgSelection < 0 || static_cast<size_t>(g_ThemesDlgSelection) >= g_ThemesDlgFolders.size())
        return g_ThemesDlgFolders.end();
    auto it = g_ThemesDlgFolders.begin();
    std::advance(it, g_ThemesDlgSelection);
    return it;
}

void RefillAndSelectFirst(HWND dialog) {
    ThemesDlg_FillThemeList(GetDlgItem(dialog, kThemesList));
    // After an add or remove the lines may have shifted, so the first one is shown and not counted
    // as the player's choice.
    g_ThemesDlgSelection = 0;
    g_PlayerSelected = false;
    ThemesDlg_UpdateSelection(dialog);
}

void InitDialog(HWND dialog) {
    using settings::Id;
    // texts[0] titles the dialog and texts[1] to texts[7] go in order to the seven controls in
    // ids, so both arrays must keep the same order.
    const Id keys[] = {Id::ThemesTitle,  Id::ChooseThemeText, Id::ScreenshotText, Id::AddButton,
                       Id::RemoveButton, Id::DownloadButton,  Id::RandomButton,   Id::CloseButton};
    std::string texts[8];
    for (int i = 0; i < 8; ++i) texts[i] = settings::ReadText(keys[i]);
    SetWindowTextA(dialog, texts[0].c_str());
    const INT ids[] = {kThemesListGroup, kThemesPictureGroup, kThemesAdd,   kThemesRemove,
                       kThemesDownload,  kThemesRandom,       kThemesClose};
    for (int i = 0; i < 7; ++i) SetDlgItemTextA(dialog, ids[i], texts[i + 1].c_str());
    RECT inside{};
    // Measured before the fill below, because the logos are decoded to the size set here; a failed
    // or zero size keeps the previous one.
    if (GetClientRect(GetDlgItem(dialog, kThemesPicture), &inside) && inside.right > 0 && inside.bottom > 0) {
        g_PictureWidth = static_cast<uint32_t>(inside.right);
        g_PictureHeight = static_cast<uint32_t>(inside.bottom);
    }
    g_PlayerSelected = false;
    // passOver carries folders only across this opening's scans: its first fill and any refill
    // after Add or Remove.
    g_ScanPassOver.clear();

    ThemesDlg_FillThemeList(GetDlgItem(dialog, kThemesList));
    std::string stored = settings::ReadText(settings::Id::Theme);
    // When the stored theme is not listed, the index keeps its earlier value, which SelectedEntry
    // treats as no selection if it is out of range.
    int position = 0;
    for (const auto& entry : g_ThemesDlgFolders) {
        if (entry.first == stored) {
            g_ThemesDlgSelection = position;
            break;
        }
        ++position;
    }
    int random = settings::ReadInt(settings::Id::RandomTheme);
    SendDlgItemMessageA(dialog, kThemesRandom, BM_SETCHECK, random != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
    ThemesDlg_UpdateSelection(dialog);
}

}  // namespace

void ThemesDlg_FillThemeList(HWND list) {
    g_ThemesDlgFolders.clear();
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    // Not freed here, since the picture control may still show one of them; they wait until
    // UpdateSelection has given it another image.
    for (const auto& picture : g_ThemesDlgPictures) g_RetiredPictures.push_back(picture.second);
    g_ThemesDlgPictures.clear();

    char current[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof current, current);
    // The logos are read for the game, never from outside its folder.
    sandbox::FileFence fence(current);
    themefolders::ScanHooks hooks;
    hooks.listed = [](const std::string& name, const std::string& folder) {
        if (HBITMAP bitmap = LoadLogo(folder)) g_ThemesDlgPictures.insert({name, bitmap});
    };
    // The game's note: this scan names in it the folder it reads, as the game's does.
    ThemeNote note;
    std::string problem;
    // An unreadable note is logged here, and said starts true in that case, so writeNote's
    // failures add no second message.
    const bool readable = ReadThemeNote(current, note, problem);
    if (!readable)
        g_Log.PrintBold("red", "Error, %s %s: the folder a theme scan reads cannot be noted", kThemeNoteFile,
                        problem.c_str());
    bool said = !readable;
    // Returns false without writing when the note could not be read, and logs only its first write
    // failure per fill.
    auto writeNote = [&] {
        // An unread note is not written over: the game's own lines are in it.
        if (readable && WriteThemeNote(current, note, problem)) return true;
        if (!said) g_Log.PrintBold("red", "Error, couldn't write %s: %s", kThemeNoteFile, problem.c_str());
        said = true;
        return false;
    };
    g_ThemesDlgFolders = ScanWithNote(note, g_ScanPassOver, writeNote, hooks);

    for (const auto& entry : g_ThemesDlgFolders)
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.first.c_str()));
}

void ThemesDlg_UpdateSelection(HWND dialog) {
    HWND list = GetDlgItem(dialog, kThemesList);
    SetFocus(list);
    auto selected = SelectedEntry();
    // An index outside the map clears the list's selection (-1) instead of pointing at nothing.
    SendMessageA(list, LB_SETCURSEL, selected == g_ThemesDlgFolders.end() ? static_cast<WPARAM>(-1)
                                                                           : static_cast<WPARAM>(g_ThemesDlgSelection),
                 0);

    HBITMAP picture = nullptr;
    if (selected != g_ThemesDlgFolders.end()) {
        auto found = g_ThemesDlgPictures.find(selected->first);
        if (found != g_ThemesDlgPictures.end()) picture = found->second;
    }
    SendDlgItemMessageA(dialog, kThemesPicture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
    // Freed only after STM_SETIMAGE has put another image, or none, in the control.
    for (HBITMAP old : g_RetiredPictures) DeleteObject(old);
    g_RetiredPictures.clear();

    // The theme whose folder is "simple" cannot be removed: Remove is disabled while it is
    // selected.
    bool simple = selected != g_ThemesDlgFolders.end() && selected->second == "simple";
    EnableWindow(GetDlgItem(dialog, kThemesRemove), !simple);
}

void ThemesDlg_OnSelChange(HWND dialog) {
    LRESULT selection = SendDlgItemMessageA(dialog, kThemesList, LB_GETCURSEL, 0, 0);
    // ThemesDlgProc calls this for every message, so only a list selection that differs from the
    // stored index counts; once UpdateSelection sets the list to that index, later calls return
    // here, and only the player's own change sets g_PlayerSelected.
    if (selection == LB_ERR || selection == g_ThemesDlgSelection) return;
    g_ThemesDlgSelection = static_cast<int>(selection);
    g_PlayerSelected = true;
    ThemesDlg_UpdateSelection(dialog);
}

void ThemesDlg_AddTheme(HWND dialog) {
    char current[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof current, current);
    char file[MAX_PATH] = "";
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    // Filter strings come in nul-separated pairs, and the whole list ends in a double nul.
    ofn.lpstrFilter = "Theme file(*.kvr)\0*.kvr\0All files(*.*)\0*.*\0\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrDefExt = "KVR";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileNameA(&ofn)) return;

    // The file dialog may leave another current folder behind; the themes path below and later
    // scans rely on this one.
    SetCurrentDirectoryA(current);
    std::string archive = file;
    std::string target = std::string(current) + "\\themes";
    // A failed unpack is only reported; the list is refilled either way.
    if (!UnzipArchive(archive, target)) MessageBoxA(dialog, "Error !", "Error", MB_ICONERROR);
    RefillAndSelectFirst(dialog);
}

void ThemesDlg_RemoveTheme(HWND dialog) {
    // With nothing listed the path would name the themes folder itself.
    auto selected = SelectedEntry();
    if (selected == g_ThemesDlgFolders.end()) return;
    std::string question = settings::ReadText(settings::Id::AreYouSure);
    if (MessageBoxA(dialog, question.c_str(), "Warning !", MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL) return;

    char current[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof current, current);
    // The folder is deleted, not the listed name.
    std::string path = std::string(current) + "\\themes\\" + selected->second;
    path.push_back('\0');  // the list of paths ends with a second zero
    SHFILEOPSTRUCTA operation;
    memset(&operation, 0, sizeof operation);
    operation.hwnd = dialog;
    operation.wFunc = FO_DELETE;
    operation.pFrom = path.c_str();
    // The question above is the only confirmation; the result is not checked, and the refill shows
    // what is left.
    operation.fFlags = FOF_NOCONFIRMATION;
    SHFileOperationA(&operation);
    RefillAndSelectFirst(dialog);
}

void ThemesDlg_OnRandom(HWND dialog) {
    bool on = SendDlgItemMessageA(dialog, kThemesRandom, BM_GETCHECK, 0, 0) == BST_CHECKED;
    settings::WriteInt(settings::Id::RandomTheme, on ? 1 : 0);
}

void ThemesDlg_OpenDownloadPage(HWND dialog) {
    std::string url = settings::ReadText(settings::Id::DownloadUrl);
    ShellExecuteA(dialog, "open", url.c_str(), nullptr, nullptr, 0);
}

void ThemesDlg_SaveChoice(HWND) {
    auto selected = SelectedEntry();
    if (selected == g_ThemesDlgFolders.end()) return;
    // The name is stored, not the folder; InitDialog matches it against the listed names on the
    // next opening.
    settings::WriteText(settings::Id::Theme, selected->first);
    // Only the player's own selection is a choice of that theme, not the line the dialog opened on.
    if (g_PlayerSelected) themefolders::ChosenByHand(selected->second);
}

void ThemesDlg_ReleasePictures() {
    // Frees the current fill's logos and any retired ones, and empties both containers so nothing
    // is freed twice.
    for (const auto& picture : g_ThemesDlgPictures) DeleteObject(picture.second);
    g_ThemesDlgPictures.clear();
    for (HBITMAP old : g_RetiredPictures) DeleteObject(old);
    g_RetiredPictures.clear();
}

INT_PTR CALLBACK ThemesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    // Runs before every message, WM_INITDIALOG included; at that point the list has no selection,
    // LB_GETCURSEL gives LB_ERR and nothing changes.
    ThemesDlg_OnSelChange(dialog);
    switch (message) {
        case WM_INITDIALOG:
            InitDialog(dialog);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case kThemesClose:
                    ThemesDlg_SaveChoice(dialog);
                    EndDialog(dialog, 0);
                    break;
                case kThemesRemove: ThemesDlg_RemoveTheme(dialog); break;
                case kThemesAdd: ThemesDlg_AddTheme(dialog); break;
                case kThemesDownload: ThemesDlg_OpenDownloadPage(dialog); break;
                case kThemesRandom: ThemesDlg_OnRandom(dialog); break;
                default: break;
            }
            return TRUE;
        // Closing from the caption saves the selection just as the Close button does.
        case WM_CLOSE:
            ThemesDlg_SaveChoice(dialog);
            EndDialog(dialog, 0);
            return FALSE;
        default: return FALSE;
    }
}
