// The open-file dialog over GtkFileChooserDialog, with the caller's Windows
// filter string turned into case-insensitive GTK filters.
#include "DialogInternal.h"

#include "commdlg.h"
#include "dialoghooks.h"
#include "platform_paths.h"
#include "platform_signals.h"

#include <fnmatch.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Holds the code CommDlgExtendedError reports; GetOpenFileNameA clears it on entry and only Fail
// sets it, so a successful or cancelled call reports 0.
DWORD g_LastError = 0;
const gint kHookAccept = 100;

// Strips everything up to the last '/', converts the rest from UTF-8 and tests it against the
// filter. For example "/home/u/Report.TXT" is tested as "Report.TXT" and matches "*.txt". The data
// pointer points into GetOpenFileNameA's filters vector, which must outlive the chooser.
gboolean MatchesCustom(const GtkFileFilterInfo* info, gpointer data) {
    const platform::FileFilter* filter = static_cast<const platform::FileFilter*>(data);
    const char* name = info->display_name ? info->display_name : info->filename;
    if (!name) return FALSE;
    std::string base = name;
    size_t slash = base.rfind('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    return platform::FileFilterMatches(*filter, dlgimpl::FromUtf8(base.c_str()));
}

// Shared by OnResponse, WatchChooser and GetOpenFileNameA for one modal run, and lives on the
// caller's stack. done ends RunModalLoop. watching stays true until the timeout source removes
// itself, so the caller removes it at most once.
struct ChooserRun {
    GtkWidget* chooser = nullptr;
    bool done = false;
    gint response = GTK_RESPONSE_CANCEL;
    bool answered = false;
    bool watching = true;
    std::string answer;
};

// Records the response and sets done, which RunModalLoop watches through the pointer it was given.
void OnResponse(GtkDialog*, gint response, gpointer data) {
    ChooserRun* run = static_cast<ChooserRun*>(data);
    run->response = response;
    run->done = true;
}

// Answers queued by tests, and the quit flag the message boxes watch too.
gboolean WatchChooser(gpointer data) {
    ChooserRun* run = static_cast<ChooserRun*>(data);
    if (run->done) {
        run->watching = false;
        return G_SOURCE_REMOVE;
    }
    // A quit signal closes the chooser as Cancel would; the dialog below then closes as its close box would.
    if (platform::QuitSignalled()) {
        run->watching = false;
        gtk_dialog_response(GTK_DIALOG(run->chooser), GTK_RESPONSE_CANCEL);
        return G_SOURCE_REMOVE;
    }
    if (!dlgimpl::TakeFileChooserAnswer(run->answer)) return G_SOURCE_CONTINUE;
    run->answered = true;
    run->watching = false;
    // The chooser would swallow an accept with nothing selected in it; the answer has its own id.
    gtk_dialog_response(GTK_DIALOG(run->chooser), run->answer.empty() ? GTK_RESPONSE_CANCEL : kHookAccept);
    return G_SOURCE_REMOVE;
}

bool Fail(DWORD code) {
    g_LastError = code;
    return false;
}

bool FileExists(const std::string& host) { return access(host.c_str(), F_OK) == 0; }

}  // namespace

namespace platform {

// Reads the Windows layout of NUL-terminated label and pattern strings ending in an empty string.
// For example "Text\0*.txt; *.log\0\0" yields label "Text" with patterns {"*.txt", "*.log"}.
std::vector<FileFilter> ParseFileFilters(const char* filter) {
    std::vector<FileFilter> out;
    if (!filter) return out;
    const char* p = filter;
    while (*p) {
        FileFilter f;
        f.label = p;
        p += f.label.size() + 1;
        std::string patterns = p;
        // Skips the patterns' NUL only when patterns is non-empty, so p never steps past the final
        // terminator.
        p += patterns.size() + (*p ? 1 : 0);
        size_t start = 0;
        // The "<=" lets the segment after the last ';' be read; empty segments such as the middle
        // of "a;;b" are dropped below.
        while (start <= patterns.size()) {
            size_t end = patterns.find(';', start);
            if (end == std::string::npos) end = patterns.size();
            std::string one = patterns.substr(start, end - start);
            while (!one.empty() && one.front() == ' ') one.erase(0, 1);
            while (!one.empty() && one.back() == ' ') one.pop_back();
            if (!one.empty()) f.patterns.push_back(one);
            start = end + 1;
        }
        out.push_back(f);
        if (patterns.empty()) break;  // a label without patterns ends the list
    }
    return out;
}

bool FileFilterMatches(const FileFilter& filter, const std::string& fileName) {
    for (const std::string& pattern : filter.patterns) {
        // "*.*" means every file on Windows, with or without a dot.
        if (pattern == "*.*" || pattern == "*") return true;
        // FNM_CASEFOLD makes "*.TXT" and "*.txt" equivalent, matching Windows behaviour.
        if (fnmatch(pattern.c_str(), fileName.c_str(), FNM_CASEFOLD) == 0) return true;
    }
    return false;
}

}  // namespace platform

DWORD CommDlgExtendedError() { return g_LastError; }

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
    g_LastError = 0;
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return Fail(CDERR_DIALOGFAILURE);
    if (!dlgimpl::EnsureGtk()) return Fail(CDERR_DIALOGFAILURE);
    // The working folder is saved here and restored after the chooser closes.
    char saved[4096];
    bool haveSaved = getcwd(saved, sizeof saved) != nullptr;

    GtkWindow* parent = dlgimpl::TopGtkWindow();
    std::string title = ofn->lpstrTitle ? dlgimpl::ToUtf8(ofn->lpstrTitle) : std::string("Open");
    GtkWidget* chooser = gtk_file_chooser_dialog_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                     GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    g_object_ref_sink(chooser);
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
    if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir)
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser),
                                            platform::HostPath(ofn->lpstrInitialDir).c_str());

    std::vector<platform::FileFilter> filters = platform::ParseFileFilters(ofn->lpstrFilter);
    // nFilterIndex counts from 1, and 0 also selects the first filter. An index of 2 selects
    // filters[1]. An index past the end sets no filter here.
    DWORD chosen = ofn->nFilterIndex ? ofn->nFilterIndex - 1 : 0;
    for (size_t i = 0; i < filters.size(); ++i) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, dlgimpl::ToUtf8(filters[i].label.c_str()).c_str());
        // The filters vector is not resized after this loop, so each &filters[i] stays valid while
        // the chooser exists.
        gtk_file_filter_add_custom(f, GTK_FILE_FILTER_DISPLAY_NAME, MatchesCustom, &filters[i], nullptr);
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), f);
        if (i == chosen) gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), f);
    }

    ChooserRun run;
    run.chooser = chooser;
    g_signal_connect(chooser, "response", G_CALLBACK(OnResponse), &run);
    // Polls every 20 ms for a quit signal or a queued test answer until the dialog responds.
    guint watch = g_timeout_add(20, WatchChooser, &run);
    gtk_widget_show(chooser);
    dlgimpl::RunModalLoop(chooser, &run.done);
    // If WatchChooser already returned G_SOURCE_REMOVE, removing the source again would act on an
    // id that no longer exists.
    if (run.watching) g_source_remove(watch);

    std::string path;
    if (run.response == kHookAccept) {
        path = run.answer;
    } else if (run.response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            path = name;
            g_free(name);
        }
    }
    // Destroying the dialog and then unreffing it drops the reference taken by g_object_ref_sink
    // above.
    gtk_widget_destroy(chooser);
    g_object_unref(chooser);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    // The chooser never moves the program's folder; keep it so whatever happened.
    if (haveSaved && chdir(saved) != 0) perror("chdir");

    if (path.empty()) return FALSE;  // cancelled
    // With no '/', rfind gives npos and npos + 1 wraps to 0, so base is the whole path.
    std::string base = path.substr(path.rfind('/') + 1);
    // The default extension is added only to a dotless name that does not exist as typed. For
    // example "notes" with "txt" becomes "notes.txt".
    if (ofn->lpstrDefExt && *ofn->lpstrDefExt && base.find('.') == std::string::npos && !FileExists(path)) {
        path += std::string(".") + ofn->lpstrDefExt;
        base += std::string(".") + ofn->lpstrDefExt;
    }
    if ((ofn->Flags & OFN_FILEMUSTEXIST) && !FileExists(path)) {
        fprintf(stderr, "[file dialog] \"%s\" does not exist\n", path.c_str());
        return Fail(CDERR_DIALOGFAILURE);
    }
    // Both the full path and the title are converted out of UTF-8 before their sizes are checked
    // against the caller's buffers.
    std::string file = dlgimpl::FromUtf8(path.c_str());
    std::string title8 = dlgimpl::FromUtf8(base.c_str());
    // A path cut short would name another file: refuse it instead.
    if (file.size() + 1 > ofn->nMaxFile || (ofn->lpstrFileTitle && title8.size() + 1 > ofn->nMaxFileTitle)) {
        fprintf(stderr, "[file dialog] path of %zu characters does not fit its buffer\n", file.size());
        return Fail(FNERR_BUFFERTOOSMALL);
    }
    memcpy(ofn->lpstrFile, file.c_str(), file.size() + 1);
    if (ofn->lpstrFileTitle) memcpy(ofn->lpstrFileTitle, title8.c_str(), title8.size() + 1);
    // For file "/tmp/a.txt" (10 bytes) and title "a.txt" (5 bytes), the offset is 5.
    ofn->nFileOffset = static_cast<WORD>(file.size() - title8.size());
    size_t dot = title8.rfind('.');
    // For the same file, the dot is at 1, so this gives 5 + 1 + 1 = 7, pointing at "txt". A title
    // with no dot gives file.size(), pointing at the terminating NUL.
    ofn->nFileExtension = static_cast<WORD>(dot == std::string::npos ? file.size() : ofn->nFileOffset + dot + 1);
    return TRUE;
}
