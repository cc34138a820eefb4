// The display the game's window lives on: whether there is one, the SDL window
// behind a window handle, and why the last window or GL context could not be
// made, in the window system's own words.
#pragma once

#include <string>

struct HWND__;

namespace platform {

// True when a real video driver runs (one that shows windows). SDL's offscreen
// and dummy drivers count only when named in SDL_VIDEODRIVER.
bool HasDisplay();
// Why HasDisplay said no, in the display layer's words with the display it
// was given; empty when it said yes or was not asked.
std::string DisplayFailureReason();

// The SDL window behind a window handle made by CreateWindowExA (an SDL_Window*,
// created with SDL_WINDOW_OPENGL so the device can draw into it), or null.
void* SdlWindowOf(HWND__* window);
// Why the last CreateWindowExA call could not make its window, or the last
// device its GL context, in the host window system's words; empty when the
// last of them succeeded.
std::string WindowFailureReason();
void NoteWindowFailure(const std::string& reason);

}  // namespace platform
