#include "app/Shutdown.h"

#include <platform_files.h>
#include <win32.h>

#include <cstring>
#include <set>
#include <string>

#include "app/GameFlow.h"
#include "app/NameEntry.h"
#include "app/ThemeManager.h"
#include "engine/GraphicsEngine.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "game/GameLoop.h"
#include "game/GameSettings.h"

bool g_bShutdownDone = false;

namespace {
// The files whose failed save the player was told of this session.
std::set<std::string> g_toldFiles;
}  // namespace

void ReportFailedSaves(bool tellPlayer) {
    for (const platform::WriteFailure& failure : platform::TakeWriteFailures()) {
        const std::string& reason = failure.reason;
        g_Log.PrintBold("red", "Error, couldn't save %s: %s", failure.hostPath.c_str(), reason.c_str());
        // Once a file: a folder that cannot be written fails every save of it alike.
        if (!tellPlayer || !g_toldFiles.insert(failure.hostPath).second) continue;
        std::string text = "Couldn't save " + failure.hostPath + ": " + reason + ".\n The game goes on; ";
        // The log is named only where it can be read; without it later failures are told nowhere.
        if (g_Log.Works())
            text += "later failures of this file are only logged.\n See log.html for detail.";
        else
            text += "later failures of this file are not told, and log.html cannot be written either.";
        CGraphicsEngine* engine = CGraphicsEngine::GetInstancePtr();
        MessageBoxA(engine ? engine->GetWindow() : nullptr, text.c_str(), "Error !", MB_OK | MB_ICONERROR);
    }
}

void ShutdownApplication() {
    if (g_bShutdownDone) return;
    g_bShutdownDone = true;
    // A quit during the name entry keeps the score, under the name typed so far as Enter would.
    if (g_bNameEntry) EndNameEntry();

    settings::WriteInt(settings::Id::FrameType, g_FrameType);
    settings::WriteFloat(settings::Id::FrameOpacity, g_FrameOpacity);

    gameloop::Teardown(g_bUserPlaylist);
    // The writes above (and the music player's) are logged, never boxed.
    ReportFailedSaves(false);
}
