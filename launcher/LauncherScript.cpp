/*
 * Reads a launcher script and turns each line into a queued dialog step or a file-chooser answer,
 * so the launcher's dialogs can be driven without a person. Blank lines and lines whose first word
 * starts with '#' are skipped. Any other line must be one of press, list, combo, close, escape,
 * file or shot with its arguments. Nothing is queued unless the whole file reads and every line is
 * understood; otherwise the error is logged and the result is false.
 */
#include "LauncherScript.h"

#include "engine/Log.h"

#include <dialoghooks.h>

#include <platform_files.h>
#include <platform_paths.h>

#include <string>
#include <sstream>
#include <vector>

bool QueueLauncherScript(const std::string& file) {
    using platform::DialogStep;
    std::string text, reason;
    if (!platform::ReadWholeFile(platform::HostPath(file.c_str()), text, &reason)) {
        g_Log.PrintBold("red", "[PRELOADER] Error: couldn't read launcher script %s", file.c_str());
        g_Log.PrintReason(reason);
        return false;
    }
    std::istringstream in(text);
    std::vector<DialogStep> steps;
    std::vector<std::string> answers;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Scripts with CRLF line ends would otherwise carry a trailing '\r' into the last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string command;
        // Extraction fails on an empty or all-blank line; a comment needs no space after '#', so
        // "#press 5" is skipped too.
        if (!(words >> command) || command[0] == '#') continue;
        int id = 0, index = 0;
        std::string rest;
        bool ok = true;
        // A failed number read (e.g. "press abc") falls through to the error branch, while extra
        // words after the arguments, as in "press 5 junk", are ignored.
        if (command == "press" && (words >> id))
            steps.push_back(DialogStep::Press(id));
        else if (command == "list" && (words >> id >> index))
            steps.push_back(DialogStep::SelectList(id, index));
        else if (command == "combo" && (words >> id >> index))
            steps.push_back(DialogStep::SelectCombo(id, index));
        else if (command == "close")
            steps.push_back(DialogStep::Close());
        else if (command == "escape")
            steps.push_back(DialogStep::Escape());
        else if ((command == "file" || command == "shot") && std::getline(words >> std::ws, rest) && !rest.empty()) {
            // `rest` keeps inner spaces, so "file C:\My Themes\a.zip" is one path; "file cancel"
            // queues an empty answer.
            if (command == "file")
                answers.push_back(rest == "cancel" ? std::string() : rest);
            else
                steps.push_back(DialogStep::Call([rest](HWND dialog) {
                    // The lambda holds its own copy of `rest`, since the step runs later, after
                    // this function has returned.
                    if (!platform::SaveDialogScreenshot(dialog, rest))
                        g_Log.PrintBold("red", "[PRELOADER] Error: couldn't save %s", rest.c_str());
                }));
        } else {
            ok = false;
        }
        if (!ok) {
            g_Log.PrintBold("red", "[PRELOADER] Error: launcher script %s line %d not understood", file.c_str(), number);
            return false;
        }
    }
    // The answers go into their queue before the steps go into theirs.
    for (const std::string& a : answers) platform::QueueFileChooserAnswer(a);
    platform::QueueDialogSteps(steps);
    return true;
}
