#pragma once

#include "platform/OleDate.h"
#include "platform/OleDateTime.h"
#include "tasks/TaskTrigger.h"
#include "tasks/WizardSchedule.h"

#include <cstdint>
#include <optional>
#include <string>

// One work item of the scheduler: which program it starts with which command line, under
// which account, and when (the trigger). The password is held only in memory, for the
// account check; it is never part of what gets stored.
class CScheduledTask {
public:
    // Trigger kinds (SetSchedule's kind) and the meaning of the three parameters:
    enum TriggerKind : int32_t {
        Once = 1,           // none
        Daily = 2,          // param1 every N days
        Weekly = 3,         // param1 every N weeks, param3 weekday mask
        MonthlyDate = 4,    // param1 day D (1-31), param2 month mask
        MonthlyWeekday = 5, // param1 week ordinal index (0-4, 4 the last), param2 month mask, param3 weekday mask
    };
    // Weekday masks have bit 0 Monday to bit 6 Sunday; month masks bit 0 January to bit 11 December.

    // Flags.
    static constexpr uint32_t kDeleteWhenDone = 0x2;
    static constexpr uint32_t kDontStartIfOnBatteries = 0x40;
    static constexpr uint32_t kKillIfGoingOnBatteries = 0x80;
    static constexpr uint32_t kRunOnlyIfLoggedOn = 0x2000;
    static constexpr uint32_t kDefaultFlags = kDontStartIfOnBatteries | kKillIfGoingOnBatteries;

    virtual ~CScheduledTask() = default;

    // The work item that runs the task file at the times chosen in the wizard: this program
    // with "-file:"taskFile"", only while the user is logged on; a one-time item deletes
    // itself when done. A recurring schedule starts on the wizard's finish day and ends on
    // its last day when it has one. Nothing for
    // an immediate task, which is not scheduled.
    static std::optional<CScheduledTask> ForWizard(const WizardSchedule& schedule, const std::string& program,
                                                   const std::string& taskFile);
    // The command line that makes the program run a task file: -file:"PATH".
    static std::string TaskFileParameters(const std::string& taskFile);
    // A weekday mask (bit 0 Monday) in the trigger's form (TaskTrigger::kMonday ...).
    static uint16_t TriggerWeekdays(int mask);

    void SetSchedule(int kind, int param1, int param2, int param3);
    // The first run, date and time of day; an invalid value leaves it unchanged.
    void SetStartDateTime(const COleDateTime& start);
    // The last day on which it runs; an invalid value means no last day.
    void SetEndDate(const COleDateTime& end);
    void SetProgram(const std::string& program) { m_program = program; }
    void SetParameters(const std::string& parameters) { m_parameters = parameters; }
    void SetWorkingDirectory(const std::string& folder) { m_workingDirectory = folder; }
    void SetAccount(const std::string& account) { m_account = account; }
    void SetPassword(const std::string& password) { m_password = password; }
    void SetComment(const std::string& comment) { m_comment = comment; }
    void AddFlags(uint32_t mask) { m_flags |= mask; }
    void RemoveFlags(uint32_t mask) { m_flags &= ~mask; }

    // When it runs, in the stored form. Seconds of the start are dropped; the last day is
    // there only when one was set. A kind or parameter out of range gives a trigger that
    // CTriggerSchedule::Problem refuses.
    TaskTrigger Trigger() const;

    const CivilDateTime& Start() const { return m_start; }
    const CivilDateTime& End() const { return m_end; } // year 0: no last day
    int Kind() const { return m_kind; }
    int Param1() const { return m_param1; }
    int Param2() const { return m_param2; }
    int Param3() const { return m_param3; }
    const std::string& Program() const { return m_program; }
    const std::string& Parameters() const { return m_parameters; }
    const std::string& WorkingDirectory() const { return m_workingDirectory; }
    const std::string& Password() const { return m_password; }
    const std::string& Account() const { return m_account; }
    const std::string& Comment() const { return m_comment; }
    uint32_t Flags() const { return m_flags; }

private:
    void SetWizardTrigger(const WizardSchedule& schedule);

    CivilDateTime m_start{0, 0, 0, 0, 0, 0};
    CivilDateTime m_end{0, 0, 0, 0, 0, 0};
    int32_t m_kind = Once;
    int32_t m_param1 = 0;
    int32_t m_param2 = 0;
    int32_t m_param3 = 0;
    std::string m_program;
    std::string m_parameters;
    std::string m_workingDirectory;
    std::string m_password;
    std::string m_account;
    std::string m_comment;
    uint32_t m_flags = kDefaultFlags;
};
