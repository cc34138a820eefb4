// Window classes and windows over SDL2. Each window keeps the rectangle and
// style Windows would report, and the SDL window follows them: the client area
// becomes the SDL window, a caption a border, a sizing frame a resizable window,
// and a caption-less popup at the desktop origin a desktop full-screen window.
#include "WindowInternal.h"
#include "platform.h"
#include "winuserhooks.h"

#include "platform/image/Png.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

struct HICON__ {
    INT width = 0;
    INT height = 0;
    std::vector<uint32_t> rgba;  // bytes R, G, B, A in memory
};

struct HCURSOR__ {
    SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
    SDL_Cursor* cursor = nullptr;
};

namespace {

// Frame metrics of the classic Windows look, so window and client rectangles
// relate as they did on the original.
const LONG kCaptionHeight = 19;
const LONG kSizingFrame = 4;
const LONG kFixedFrame = 3;
const LONG kThinBorder = 1;
// Without a display there is no desktop to measure; this matches the test X server.
const INT kHeadlessDesktopWidth = 1024;
const INT kHeadlessDesktopHeight = 768;
const WORD kGameIconId = 113;
const int kFocusWaitSteps = 40;
const Uint32 kFocusWaitStepMs = 5;

struct WindowClass {
    std::string name;
    WNDPROC proc = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
};

struct State {
    bool videoTried = false;
    bool videoOk = false;
    std::vector<WindowClass> classes;
    std::vector<HWND> windows;  // alive, in creation order
    HWND focus = nullptr;
    std::string failure;  // why the last window could not be made
    std::string noDisplay;  // why the video subsystem gave no display
    std::string xError;   // the last X error on the window's connection since then
    std::map<WORD, std::unique_ptr<HICON__>> icons;
    HCURSOR__ arrow;
};

State& S() {
    static State state;
    return state;
}

WindowClass* FindClass(const char* name) {
    if (!name) return nullptr;
    for (WindowClass& c : S().classes)
        if (strcasecmp(c.name.c_str(), name) == 0) return &c;
    return nullptr;
}

void FrameInsets(DWORD style, RECT& insets) {
    LONG frame = 0;
    if (style & WS_THICKFRAME)
        frame = kSizingFrame;
    else if (style & WS_DLGFRAME)
        frame = kFixedFrame;
    else if (style & WS_BORDER)
        frame = kThinBorder;
    insets.left = insets.right = insets.bottom = frame;
    insets.top = frame + ((style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0);
}

bool WantsFullScreen(const HWND__& w) {
    return (w.style & WS_POPUP) && (w.style & WS_CAPTION) == 0 && w.outer.left == 0 &&
           w.outer.top == 0;
}

void ClientOf(const HWND__& w, RECT& client) {
    RECT in;
    FrameInsets(w.style, in);
    client.left = w.outer.left + in.left;
    client.top = w.outer.top + in.top;
    client.right = std::max(client.left, w.outer.right - in.right);
    client.bottom = std::max(client.top, w.outer.bottom - in.bottom);
}

// Whether a window manager runs on the window's X server; SDL's full screen is
// a request to it. Other window systems do it themselves.
bool HasWindowManager(SDL_Window* sdl) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data) == Success &&
                       count == 1;
    if (data) XFree(data);
    return found;
}

// Makes the SDL window match the window's style and rectangle.
void ApplyGeometry(HWND__& w) {
    bool full = WantsFullScreen(w);
    if (!w.sdl) {
        w.fullScreen = full;
        return;
    }
    if (full) {
        if (!w.fullScreen && HasWindowManager(w.sdl)) {
            SDL_SetWindowFullscreen(w.sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else if (!w.fullScreen) {
            // Nobody to ask: the window covers the desktop by itself.
            SDL_DisplayMode desktop;
            if (SDL_GetDesktopDisplayMode(SDL_GetWindowDisplayIndex(w.sdl), &desktop) != 0) {
                desktop.w = kHeadlessDesktopWidth;
                desktop.h = kHeadlessDesktopHeight;
            }
            SDL_SetWindowBordered(w.sdl, SDL_FALSE);
            SDL_SetWindowResizable(w.sdl, SDL_FALSE);
            SDL_SetWindowSize(w.sdl, desktop.w, desktop.h);
            SDL_SetWindowPosition(w.sdl, 0, 0);
            w.coversDesktop = true;
        }
    } else {
        if (w.fullScreen && !w.coversDesktop) SDL_SetWindowFullscreen(w.sdl, 0);
        w.coversDesktop = false;
        SDL_SetWindowBordered(w.sdl, (w.style & WS_CAPTION) ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(w.sdl, (w.style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
        RECT c;
        ClientOf(w, c);
        SDL_SetWindowSize(w.sdl, std::max<LONG>(1, c.right - c.left), std::max<LONG>(1, c.bottom - c.top));
        SDL_SetWindowPosition(w.sdl, c.left, c.top);
    }
    w.fullScreen = full;
}

// What the X server named by DISPLAY says to a connection of our own.
std::string XDisplayProblem(const char* name) {
    if (name[0] == ':') {
        // A local display listens on a socket: none there, no server.
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(atoi(name + 1));
        struct stat st;
        if (stat(socket.c_str(), &st) != 0) return "no X server listens on " + socket;
    }
    if (Display* display = XOpenDisplay(name)) {
        XCloseDisplay(display);
        return "the X server accepts a connection now";
    }
    return "the X server refuses connections (its access control, or too many clients)";
}

void MarkShown(HWND w) {
    w->style |= WS_VISIBLE;
    if (!w->shownOnce) {
        w->shownOnce = true;
        winimpl::OnFirstShow(w);
    }
}

// A file of the game folder: the current folder first (the game runs from its
// folder), then the folder the build assembled.
std::string GameFile(const char* relative) {
    std::string rel = platform::HostPath(relative);
    if (platform::HostExists(rel)) return rel;
    const char* env = getenv("KOLVAR_GAME_DIR");
    std::vector<std::string> dirs;
    if (env && *env) dirs.push_back(env);
#ifdef KOLVAR_DEFAULT_GAME_DIR
    dirs.push_back(KOLVAR_DEFAULT_GAME_DIR);
#endif
    for (const std::string& dir : dirs) {
        std::string p = dir + "/" + rel;
        if (platform::HostExists(p)) return p;
    }
    return std::string();
}

std::unique_ptr<HICON__> ReadPngIcon(const std::string& path) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) return nullptr;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    imagefile::RawInfo info;
    if (!imagefile::ReadPng(data, bytes.size(), info, nullptr, nullptr)) return nullptr;
    // Icons are small; a huge image is a broken file, not an icon.
    if (info.width == 0 || info.height == 0 || info.width > 1024 || info.height > 1024) return nullptr;
    imagefile::Image image;
    imagefile::ImageSink sink(image);
    try {
        if (!imagefile::ReadPng(data, bytes.size(), info, &sink, nullptr)) return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    std::unique_ptr<HICON__> icon(new HICON__);
    icon->width = static_cast<INT>(image.width);
    icon->height = static_cast<INT>(image.height);
    icon->rgba.resize(image.texels.size());
    for (size_t i = 0; i < image.texels.size(); ++i) {
        const uint32_t c = image.texels[i];
        const uint8_t rgba[4] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)};
        memcpy(&icon->rgba[i], rgba, 4);
    }
    return icon;
}

void SetSdlIcon(SDL_Window* window, HICON icon) {
    if (!window || !icon || icon->rgba.empty()) return;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon->rgba.data(), icon->width, icon->height, 32,
                                                        icon->width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s) return;
    SDL_SetWindowIcon(window, s);
    SDL_FreeSurface(s);
}

void UseCursor(HCURSOR cursor) {
    if (!cursor || !winimpl::VideoAvailable()) return;
    if (!cursor->cursor) cursor->cursor = SDL_CreateSystemCursor(cursor->id);
    if (cursor->cursor) SDL_SetCursor(cursor->cursor);
}

}  // namespace

namespace {

XErrorHandler g_PreviousXHandler = nullptr;

// Xlib's default handler ends the process on any error, so a GL context the
// server refuses would end the game without a word. Errors on GTK's own
// connection still go to the handler GTK installed; the window's are kept as
// its failure reason and the call that met them fails as usual.
int OnXError(Display* display, XErrorEvent* error) {
    GdkDisplay* gdk = gdk_display_get_default();
    if (g_PreviousXHandler && gdk && GDK_IS_X11_DISPLAY(gdk) && gdk_x11_display_get_xdisplay(gdk) == display)
        return g_PreviousXHandler(display, error);
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    S().xError = std::string(text) + " (request " + std::to_string(int(error->request_code)) + "." +
                 std::to_string(int(error->minor_code)) + ")";
    return 0;
}

// Test fault (KOLVAR_FAULT_WINDOW_X_ERROR): the server refuses the new window's
// GL context with an X error. A real failing request on the window's own
// connection goes through the handler above, and the window is not made.
bool RefusedByXFault(SDL_Window* window) {
    const char* fault = getenv("KOLVAR_FAULT_WINDOW_X_ERROR");
    if (!fault || !*fault) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    XDestroyWindow(info.info.x11.display, 0x3FFFFFF);  // no such window: BadWindow
    XSync(info.info.x11.display, False);
    return true;
}

void CatchXErrors() {
    static bool installed = false;
    if (installed) return;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "x11") != 0) return;
    installed = true;
    g_PreviousXHandler = XSetErrorHandler(OnXError);
}

}  // namespace

namespace winimpl {

bool EnsureVideo() {
    State& s = S();
    if (!s.videoTried) {
        s.videoTried = true;
        s.videoOk = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!s.videoOk) s.noDisplay = SDL_GetError();
        // SDL falls back to drivers that show nothing; those are used only when
        // asked for by name (tests set SDL_VIDEODRIVER=offscreen).
        const char* driver = s.videoOk ? SDL_GetCurrentVideoDriver() : nullptr;
        const char* asked = getenv("SDL_VIDEODRIVER");
        if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) &&
            !(asked && strcasecmp(asked, driver) == 0)) {
            s.noDisplay = std::string("only SDL's ") + driver + " driver started, which shows nothing";
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            s.videoOk = false;
        }
        if (!s.videoOk) {
            // The display it was pointed at tells a wrong or lost session from none.
            const char* x = getenv("DISPLAY");
            const char* wayland = getenv("WAYLAND_DISPLAY");
            s.noDisplay += std::string(" (DISPLAY=") + (x ? x : "unset") + ", WAYLAND_DISPLAY=" +
                           (wayland ? wayland : "unset") + ")";
            if (x && *x) s.noDisplay += "; " + XDisplayProblem(x);
        }
        if (s.videoOk) {
            CatchXErrors();
            SDL_StartTextInput();
        }
    }
    return s.videoOk;
}

bool VideoAvailable() { return S().videoOk; }

}  // namespace winimpl

namespace platform {

bool HasDisplay() { return winimpl::EnsureVideo(); }

std::string DisplayFailureReason() { return S().noDisplay; }

}  // namespace platform

namespace winimpl {

bool IsLiveWindow(HWND window) {
    if (!window) return false;
    const std::vector<HWND>& ws = S().windows;
    return std::find(ws.begin(), ws.end(), window) != ws.end();
}

HWND WindowFromSdlId(uint32_t id) {
    if (id == 0) return nullptr;
    for (HWND w : S().windows)
        if (w->sdlId == id) return w;
    return nullptr;
}

HWND KeyboardWindow() {
    State& s = S();
    if (IsLiveWindow(s.focus)) return s.focus;
    return s.windows.empty() ? nullptr : s.windows.front();
}

}  // namespace winimpl

// ---- Resources ----

HICON LoadIconA(HINSTANCE, LPCSTR name) {
    // The game's one icon resource ships as a PNG file in the data folder.
    if (!name || !IS_INTRESOURCE(name) || static_cast<WORD>(reinterpret_cast<uintptr_t>(name)) != kGameIconId) {
        SetLastError(1813);  // ERROR_RESOURCE_TYPE_NOT_FOUND
        return nullptr;
    }
    State& s = S();
    auto found = s.icons.find(kGameIconId);
    if (found != s.icons.end()) return found->second.get();
    std::string path = GameFile("data\\icon.png");
    std::unique_ptr<HICON__> icon = path.empty() ? nullptr : ReadPngIcon(path);
    if (!icon) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    HICON handle = icon.get();
    s.icons[kGameIconId] = std::move(icon);
    return handle;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    // Only the system arrow is used.
    if (instance || name != IDC_ARROW) {
        SetLastError(1813);
        return nullptr;
    }
    return &S().arrow;
}

// ---- Classes and windows ----

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = S();
    if (FindClass(wc->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    WindowClass c;
    c.name = wc->lpszClassName;
    c.proc = wc->lpfnWndProc;
    c.icon = wc->hIcon;
    c.cursor = wc->hCursor;
    s.classes.push_back(c);
    return static_cast<ATOM>(0xC000 + s.classes.size());
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, INT x, INT y, INT width,
                     INT height, HWND, HMENU, HINSTANCE, LPVOID) {
    std::string& failure = S().failure;
    failure.clear();
    S().xError.clear();
    WindowClass* wc = FindClass(className);
    if (!wc) {
        failure = std::string("no window class \"") + (className ? className : "") + "\"";
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    std::unique_ptr<HWND__> w(new HWND__);
    w->proc = wc->proc;
    w->style = style;
    if (x == CW_USEDEFAULT) x = 0;
    if (y == CW_USEDEFAULT) y = 0;
    if (width == CW_USEDEFAULT || width < 0) width = 0;
    if (height == CW_USEDEFAULT || height < 0) height = 0;
    w->outer = {x, y, x + width, y + height};
    w->fullScreen = WantsFullScreen(*w);

    if (winimpl::EnsureVideo()) {
        RECT c;
        ClientOf(*w, c);
        Uint32 flags = SDL_WINDOW_OPENGL | ((style & WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
        if (w->fullScreen) {
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        } else {
            if (!(style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
            if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
        }
        std::string title = winimpl::Cp1252ToUtf8(windowName ? windowName : "");
        w->sdl = SDL_CreateWindow(title.c_str(), c.left, c.top, std::max<LONG>(1, c.right - c.left),
                                  std::max<LONG>(1, c.bottom - c.top), flags);
        if (!w->sdl) {
            // SDL's words say what failed: no GL driver, no matching visual, a refused mode.
            failure = SDL_GetError();
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (RefusedByXFault(w->sdl)) {
            SDL_DestroyWindow(w->sdl);
            failure = "the X server refused the GL context";
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        w->sdlId = SDL_GetWindowID(w->sdl);
        SetSdlIcon(w->sdl, wc->icon);
        UseCursor(wc->cursor);
    }
    HWND handle = w.release();
    S().windows.push_back(handle);
    if (style & WS_VISIBLE) MarkShown(handle);
    return handle;
}

BOOL DestroyWindow(HWND window) {
    if (!winimpl::IsLiveWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (window->proc) window->proc(window, WM_DESTROY, 0, 0);
    // The procedure may have destroyed it already.
    if (!winimpl::IsLiveWindow(window)) return TRUE;
    State& s = S();
    s.windows.erase(std::find(s.windows.begin(), s.windows.end(), window));
    if (s.focus == window) s.focus = nullptr;
    winimpl::ForgetWindow(window);
    if (window->sdl) SDL_DestroyWindow(window->sdl);
    delete window;
    return TRUE;
}

BOOL ShowWindow(HWND window, INT command) {
    if (winimpl::IsDialogHandle(window)) return winimpl::ShowDialogWindow(window, command);
    if (!winimpl::IsLiveWindow(window)) return FALSE;
    BOOL wasVisible = (window->style & WS_VISIBLE) ? TRUE : FALSE;
    if (command == SW_HIDE) {
        window->style &= ~WS_VISIBLE;
        if (window->sdl) SDL_HideWindow(window->sdl);
        return wasVisible;
    }
    if (window->sdl) {
        SDL_ShowWindow(window->sdl);
        if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED)
            SDL_MinimizeWindow(window->sdl);
        else if (command == SW_SHOWMAXIMIZED)
            SDL_MaximizeWindow(window->sdl);
        else if (command == SW_SHOWNORMAL || command == SW_RESTORE)
            SDL_RestoreWindow(window->sdl);
    }
    MarkShown(window);
    return wasVisible;
}

HWND SetFocus(HWND window) {
    if (winimpl::IsDialogHandle(window)) return winimpl::FocusDialogWindow(window);
    State& s = S();
    HWND previous = winimpl::IsLiveWindow(s.focus) ? s.focus : nullptr;
    if (!window) {
        s.focus = nullptr;
        return previous;
    }
    if (!winimpl::IsLiveWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    s.focus = window;
    if (window->sdl) {
        SDL_RaiseWindow(window->sdl);
        SDL_SetWindowInputFocus(window->sdl);
        // The focus is the window's when SetFocus returns, as the caller (and
        // an input device acquired right after) expects; a window manager may
        // refuse it, so the wait is short.
        for (int i = 0; i < kFocusWaitSteps && SDL_GetKeyboardFocus() != window->sdl; ++i) {
            SDL_PumpEvents();
            if (SDL_GetKeyboardFocus() != window->sdl) SDL_Delay(kFocusWaitStepMs);
        }
    }
    return previous;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD) {
    if (!rect) return FALSE;
    RECT in;
    FrameInsets(style, in);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

LONG SetWindowLongA(HWND window, INT index, LONG value) {
    if (!winimpl::IsLiveWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (index != GWL_STYLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LONG previous = static_cast<LONG>(window->style);
    // Visibility changes through ShowWindow and SetWindowPos only.
    window->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | (window->style & WS_VISIBLE);
    ApplyGeometry(*window);
    SetLastError(0);
    return previous;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, INT x, INT y, INT cx, INT cy, UINT flags) {
    if (!winimpl::IsLiveWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT& r = window->outer;
    LONG w = r.right - r.left, h = r.bottom - r.top;
    if (!(flags & SWP_NOMOVE)) {
        r.left = x;
        r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        w = std::max(0, cx);
        h = std::max(0, cy);
    }
    r.right = r.left + w;
    r.bottom = r.top + h;
    ApplyGeometry(*window);
    if (window->sdl && !(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST)
            SDL_SetWindowAlwaysOnTop(window->sdl, SDL_TRUE);
        else if (insertAfter == HWND_NOTOPMOST)
            SDL_SetWindowAlwaysOnTop(window->sdl, SDL_FALSE);
    }
    if (flags & SWP_HIDEWINDOW) {
        ShowWindow(window, SW_HIDE);
    } else if (flags & SWP_SHOWWINDOW) {
        if (window->sdl) SDL_ShowWindow(window->sdl);
        MarkShown(window);
    }
    return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    if (!winimpl::IsLiveWindow(window) || !rect) return FALSE;
    *rect = window->outer;
    return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
    if (!winimpl::IsLiveWindow(window) || !rect) return FALSE;
    RECT c;
    ClientOf(*window, c);
    *rect = {0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

INT GetSystemMetrics(INT index) {
    if (index == SM_CXICON || index == SM_CYICON) return 32;
    if (index != SM_CXSCREEN && index != SM_CYSCREEN) return 0;
    SDL_DisplayMode mode;
    if (winimpl::EnsureVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0)
        return index == SM_CXSCREEN ? mode.w : mode.h;
    return index == SM_CXSCREEN ? kHeadlessDesktopWidth : kHeadlessDesktopHeight;
}

namespace platform {

void* SdlWindowOf(HWND__* window) {
    return winimpl::IsLiveWindow(window) ? window->sdl : nullptr;
}

std::string WindowFailureReason() {
    const State& s = S();
    if (s.xError.empty()) return s.failure;
    return s.failure + (s.failure.empty() ? "" : "; ") + "X error: " + s.xError;
}
void NoteWindowFailure(const std::string& reason) {
    S().failure = reason;
    // A fresh attempt starts with no X error of its own.
    if (reason.empty()) S().xError.clear();
}

bool IsFullScreenWindow(HWND window) { return winimpl::IsLiveWindow(window) && window->fullScreen; }

bool IconSize(HICON icon, INT* width, INT* height) {
    for (auto& entry : S().icons) {
        if (entry.second.get() != icon) continue;
        if (width) *width = icon->width;
        if (height) *height = icon->height;
        return true;
    }
    return false;
}

}  // namespace platform
