#include "platform_loads.h"
#include "win32.h"

namespace {
thread_local DWORD g_lastError = 0;
// Per thread, as the last error is: a loader's caller reads it right after the call.
thread_local std::string g_loadFailure;
}  // namespace

DWORD GetLastError() { return g_lastError; }
void SetLastError(DWORD code) { g_lastError = code; }

std::string platform::LoadFailureReason() { return g_loadFailure; }
void platform::NoteLoadFailure(const std::string& reason) { g_loadFailure = reason; }
