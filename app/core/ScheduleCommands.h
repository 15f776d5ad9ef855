#pragma once

#include <string>

class CCmdLineParser;
struct WizardSchedule;

// The schedule switches of the program, which need no display:
//   --run-due                  one pass of the runner (CRunDue)
//   --schedule=KIND ... -file:"T.ini"   makes the work item the wizard would make for the
//                              task file (CScheduleSwitches gives the rest of the switches)
//   --schedules [--json]       lists the user's work items (CScheduleListing)
//   --unschedule=NAME          removes one
// Exit statuses: 0 done, 1 failed (the store, a missing item), 2 a bad command line.
class CScheduleCommands {
public:
    enum ExitStatus : int { kOk = 0, kFailed = 1, kUsage = 2 };
    // Each switch of these commands, for the program's list of known switches.
    static constexpr const char* kSwitches[] = {"run-due", "schedule", "at",   "every",     "days",      "weeks",
                                                "months",  "until",    "json", "schedules", "unschedule"};

    // Whether the command line asks for one of these commands (or gives one of their switches).
    static bool Handles(const CCmdLineParser& switches);

    // `program` is the full path of this program: scheduled runs start it.
    CScheduleCommands(const CCmdLineParser& switches, std::string program);
    int Run() const;

private:
    // The command asked for, or "" with the message when the switches do not make one.
    std::string Command(std::string& error) const;
    int Schedule() const;
    int List() const;
    int Unschedule() const;
    // The task file of -file, made absolute; false with the message when it is no task file.
    bool TaskFile(std::string& path, std::string& centerName, std::string& error) const;
    // Whether the schedule has a usable trigger with a run to come; the message names the
    // switch at fault.
    bool CheckRuns(const WizardSchedule& schedule, std::string& error) const;

    const CCmdLineParser& m_switches;
    std::string m_program;
};
