// Test-only: a look into the theme scan, to end the game while it reads a folder.
#pragma once

#include <functional>
#include <string>

namespace themehooks {
// Called with each folder the scan enters, after its note is written; null removes it.
void OnScanEntering(std::function<void(const std::string& folder)> hook);
}  // namespace themehooks
