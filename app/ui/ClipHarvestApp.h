#pragma once

#include <memory>
#include <string>

class CCmdLineParser;
class CMultiLanguage;
class CRequestChannel;

// ClipHarvest's start: reads the command line, settles the settings, the workspace and the
// language, then either becomes the one running instance (the window, or with --headless a
// run without one) or hands its request to the instance that runs and ends. Forwarding
// needs no display: it happens before any Qt application exists.
class CClipHarvestApp {
public:
    // Exit statuses of the program itself (a headless run has its own, see CHeadlessFront).
    enum ExitStatus : int { kOk = 0, kFailed = 1, kUsage = 2 };

    CClipHarvestApp(int argc, char** argv);
    ~CClipHarvestApp();
    int Run();

    // The help text: every switch.
    static std::string HelpText();
    // The program's workspace folder, as start-up settled it.
    static const std::string& Workspace();

private:
    int CheckSwitches(const CCmdLineParser& switches) const;
    int Register(bool unregister) const;
    int RunHeadless(const std::string& taskFile);
    int Forward(CRequestChannel& channel, const CCmdLineParser& switches) const;
    int RunInstance(CRequestChannel* channel, const CCmdLineParser& switches);
    void ChooseLanguage(const CCmdLineParser& switches);

    int m_argc;
    char** m_argv;
    std::string m_executable;
    std::unique_ptr<CMultiLanguage> m_language;
};
