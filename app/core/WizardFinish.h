#pragma once

#include "app/core/WizardOutcome.h"

#include <string>

class CTaskQueue;
class CWorkItemStore;
class IUserMessages;

// What a finished wizard's task becomes: an immediate task's cameras are queued at once;
// any other task is written to a new task file in the workspace folder and scheduled as a
// work item of the user's own account that runs the program with that file. A task that
// cannot be scheduled is shown as such, and leaves no task file behind.
class CWizardFinish {
public:
    enum class Status {
        Queued,       // immediate: the cameras went to the queue (each refusal was shown)
        Scheduled,    // the task file and its work item were written
        AccountError, // the account is not the user's own: message 133 shown
        Failed,       // the task file or the work item could not be written: shown
    };
    struct Outcome {
        Status status = Status::Failed;
        int queued = 0;          // Queued: how many cameras the queue took
        bool showWindow = false; // Queued: the window shows itself (it was started to run a task file)
        std::string taskFile;    // Scheduled: the task file's path
        std::string itemName;    // Scheduled: the work item's name
        std::string error;       // AccountError, Failed: why
    };

    // `program` is the program the work item starts; `workspace` the folder of task files.
    static Outcome Process(const WizardOutcome& wizard, CTaskQueue& queue, const std::string& workspace,
                           const std::string& program, const CWorkItemStore& store, IUserMessages& messages);

private:
    // How often a name taken meanwhile by someone else leads to the next one.
    static constexpr int kClaimAttempts = 10;

    static Outcome Queue(const WizardOutcome& wizard, CTaskQueue& queue);
    // The first free task file name of the workspace, made as an empty file of the user's
    // own; "" with the reason when none can be made.
    static std::string ClaimTaskFileName(const std::string& workspace, const std::string& centerName,
                                         std::string& error);
    static Outcome Schedule(const WizardOutcome& wizard, const std::string& workspace, const std::string& program,
                            const CWorkItemStore& store);
    // Writes the task file of a scheduled task under a new name; false with the reason.
    static bool WriteTaskFile(const WizardOutcome& wizard, const std::string& path, std::string& error);
    static void ShowFailure(const Outcome& outcome, IUserMessages& messages);
};
