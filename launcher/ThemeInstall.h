#pragma once

#include <string>

// One theme installation as a transaction on the themes folder: the archive is
// unpacked whole into a locked staging folder inside it, each folder it shares
// with the themes folder is completed there with the files the archive lacks,
// and only then is each top-level entry swapped in by two renames (the old one
// aside, the new one in). A failing archive leaves the themes folder as it
// was; a killed one leaves every theme old or new, never mixed, and the next
// start finishes or undoes it (FinishInterruptedThemeInstalls).
class CThemeInstall {
public:
    // targetFolder: the themes folder, as the launcher forms it.
    explicit CThemeInstall(const std::string& targetFolder);
    // Removes the staging folder unless it holds the only copy of something.
    ~CThemeInstall();
    CThemeInstall(const CThemeInstall&) = delete;
    CThemeInstall& operator=(const CThemeInstall&) = delete;

    // Makes the staging folder; false, after logging why, when it cannot.
    bool Begin();
    // Where the archive is to be unpacked.
    const std::string& StagedFolder() const { return m_stagedFolder; }
    // Checks the unpacked entries against the themes folder and swaps them in:
    // PK_OK, or the unzip result code that says why nothing was installed.
    int Commit();

private:
    bool CheckAgainstTarget(int stagedDir, int targetDir, const std::string& prefix);
    bool CompleteFolders();
    bool CopyMissing(int from, int to, const std::string& prefix);
    bool MergeFolder(int fromParent, int toParent, const char* leaf, unsigned mode, const std::string& path);
    bool CannotCopy(const std::string& path);
    bool SwapIntoTarget();
    void Refuse(const std::string& name, const char* why);
    void Worsen(int code);

    std::string m_target;
    std::string m_stagingName;  // its name in the themes folder
    std::string m_staging;
    std::string m_stagedFolder;
    int m_targetFd = -1;
    int m_stagingFd = -1;  // held locked while in use
    int m_newFd = -1;
    int m_oldFd = -1;
    bool m_keepStaging = false;  // it holds what could not be put back
    int m_result = 0;
};

// Finishes or undoes the installations into targetFolder that a crash or a
// kill interrupted, so each theme they touched is whole, and removes what they
// left behind; run once at every start. Plain file operations only, so
// nothing is loaded when there is nothing to do. Returns how many it dealt with.
int FinishInterruptedThemeInstalls(const char* targetFolder = "themes");
