#pragma once

#include "tasks/WizardSchedule.h"
#include "tasks/WorkItemStore.h"

#include <ctime>
#include <string>

// The account a work item runs under, as the user typed it: "DOMAIN\user", or "user" alone
// for the domain given (this host's name). Only the text before the first "\" is the domain.
struct AccountName {
    std::string domain;
    std::string user;
    static AccountName Parse(const std::string& text, const std::string& ownDomain);
};

// Makes the work item of a task file whose schedule is not immediate: this program with
// -file:"TASKFILE" at the schedule's times, stored under "ClipHarvest_HOST@USER[(CENTER)]_(NNN)"
// in the user's store. Items run as the user whose runner finds them, so the only account
// an item can have is the user's own on this host: any other is an account error.
class CScheduleRegistration {
public:
    enum class Status {
        Registered,
        AccountError, // the account is not the user's own: message 133
        NoRunLeft,    // every run of the schedule lies before the current minute
        Failed,       // the schedule or the task file's path is unusable, or the store failed
    };
    struct Outcome {
        Status status = Status::Failed;
        std::string name; // Registered: the item's name
        std::string error;
    };

    // Where the user's work items live: $XDG_DATA_HOME/ClipHarvest/WorkItems, by default
    // under ~/.local/share.
    static std::string StoreFolder();
    // This host's name (up to its first dot): the domain of the user's own account.
    static std::string HostName();
    // The name of the user this process runs as.
    static std::string UserName();
    static bool IsOwnAccount(const AccountName& account);

    // `now` (UTC seconds) decides whether a run is left: the runner takes a new item as
    // checked up to the minute before the current one.
    static Outcome Register(const CWorkItemStore& store, const WizardSchedule& schedule, const std::string& program,
                            const std::string& taskFile, const std::string& centerName, const std::string& account,
                            int64_t now = std::time(nullptr));
};
