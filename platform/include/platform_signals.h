// Signals the process gets from outside: a logout, Ctrl+C or kill asks the game
// to close as its close box would, never ends it on the spot.
#pragma once

namespace platform {

// SIGTERM, SIGINT and SIGHUP only set a flag from then on. The message queue
// turns it into a close request of the game window, and a modal dialog closes
// as by its close box.
void CatchQuitSignals();
bool QuitSignalled();

}  // namespace platform
