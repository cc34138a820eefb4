// The log of a test binary that links the engine. ctest runs every case as a
// process of its own, in parallel, and each process's log rotates and truncates
// log.html in the folder it opens in. Tests read their own log lines, so the log
// opens in a folder of the process's own, removed when the tests are done.
#include <gtest/gtest.h>

#include "engine/Log.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

class LogFolder : public testing::Environment {
public:
    void SetUp() override {
        char folder[] = "/tmp/kolvar-log-XXXXXX";
        char start[4096];
        if (!getcwd(start, sizeof start) || !mkdtemp(folder)) return;
        if (chdir(folder) == 0) {
            g_Log.Open();
            m_folder = folder;
        }
        if (chdir(start) != 0) perror("chdir");
    }
    void TearDown() override {
        g_Log.Close();
        std::error_code ec;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
    }

private:
    std::string m_folder;
};

testing::Environment* AddLogFolder() {
    g_Log.Hold();  // lines said before the tests start wait for the folder
    return testing::AddGlobalTestEnvironment(new LogFolder);
}
testing::Environment* const g_LogFolder = AddLogFolder();

}  // namespace
