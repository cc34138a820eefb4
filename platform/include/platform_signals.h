// Signals the process gets from outside: a logout, Ctrl+C or kill asks the game
// to close as its close box would, never ends it on the spot; a reader of
// standard output that goes away or stalls never stops the game either.
#pragma once

#include <cstddef>

namespace platform {

// SIGTERM, SIGINT and SIGHUP only set a flag from then on. The message queue
// turns it into a close request of the game window, and a modal dialog closes
// as by its close box.
void CatchQuitSignals();
bool QuitSignalled();

// A reader of standard output that went away is no reason to end the game:
// SIGPIPE is ignored from then on, unless someone already handles it.
void IgnoreBrokenPipes();
// Past a file size limit a write fails, rather than the signal ending the
// process. Uses no static object, so it may run before any is built.
void IgnoreFileSizeLimit();
// Writes what standard output takes at once and drops the rest, so a slow or
// stopped reader never holds the caller. Pieces of PIPE_BUF go whole.
void WriteStandardOutputNow(const char* data, size_t size);

}  // namespace platform
