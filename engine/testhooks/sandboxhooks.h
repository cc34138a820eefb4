#pragma once

// Test-only: how long past its deadline one script call may go on before the
// watchdog ends the process (the game's grace is half a minute).
namespace sandboxhooks {
void SetWatchdogGrace(double seconds);
}
