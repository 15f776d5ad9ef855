/*
 * Turns a finished wizard into queued downloads or a scheduled task. An immediate schedule goes
 * straight to the queue. Any other schedule claims a task file name, writes the file and then
 * registers the work item, and removes the file when a later step fails. Outcome carries the
 * status and, depending on it, the count, the window flag, the paths or the error; Process shows
 * failures through the user messages.
 */
#include "app/core/WizardFinish.h"

#include "app/core/ScheduleRegistration.h"
#include "app/core/StringTable.h"
#include "app/core/TaskQueue.h"
#include "app/core/UserMessages.h"
#include "resources/StringIds.h"
#include "tasks/DownloadIni.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

CWizardFinish::Outcome CWizardFinish::Process(const WizardOutcome& wizard, CTaskQueue& queue,
                                              const std::string& workspace, const std::string& program,
                                              const CWorkItemStore& store, IUserMessages& messages)
{
    // The queue path returns without ShowFailure; only scheduling failures are shown from here.
    if (wizard.schedule.kind == WizardSchedule::Immediate)
        return Queue(wizard, queue);
    Outcome outcome = Schedule(wizard, workspace, program, store);
    ShowFailure(outcome, messages);
    return outcome;
}

CWizardFinish::Outcome CWizardFinish::Queue(const WizardOutcome& wizard, CTaskQueue& queue)
{
    Outcome outcome;
    outcome.status = Status::Queued;
    for (const CCameras& camera : wizard.cameras) {
        // Only cameras the queue accepts are counted, so queued can be below the number of
        // cameras.
        if (queue.AddDownload(camera, wizard.from, wizard.to, wizard.options))
            ++outcome.queued;
    }
    // As for a task file: a window started to run one shows itself.
    outcome.showWindow = queue.ShowFlag();
    return outcome;
}

CWizardFinish::Outcome CWizardFinish::Schedule(const WizardOutcome& wizard, const std::string& workspace,
                                               const std::string& program, const CWorkItemStore& store)
{
    Outcome outcome;
    // On failure the outcome keeps its default Failed status with the error set, which ShowFailure
    // then reports.
    const std::string path = ClaimTaskFileName(workspace, wizard.options.CenterName, outcome.error);
    if (path.empty())
        return outcome;
    // The file is written whole or not at all.
    if (!WriteTaskFile(wizard, path, outcome.error)) {
        std::remove(path.c_str());
        return outcome;
    }
    // Registration gets the task file's path so the work item runs the program with it.
    const CScheduleRegistration::Outcome registered = CScheduleRegistration::Register(
        store, wizard.schedule, program, path, wizard.options.CenterName, wizard.account);
    if (registered.status != CScheduleRegistration::Status::Registered) {
        // No task file without the work item that runs it.
        std::remove(path.c_str());
        // Only AccountError keeps its own status; every other refusal, a one-time run whose time
        // has passed included, becomes Failed.
        outcome.status = registered.status == CScheduleRegistration::Status::AccountError ? Status::AccountError
                                                                                          : Status::Failed;
        // The time chosen went by while the wizard was open.
        outcome.error = registered.status == CScheduleRegistration::Status::NoRunLeft
                            ? CStringTable::Load(StringId::OnceTimePassed)
                            : registered.error;
        return outcome;
    }
    outcome.status = Status::Scheduled;
    outcome.taskFile = path;
    outcome.itemName = registered.name;
    return outcome;
}

std::string CWizardFinish::ClaimTaskFileName(const std::string& workspace, const std::string& centerName,
                                             std::string& error)
{
    // Another wizard, or another program, may take the free name first: the name is
    // claimed by making the file, and the next free one is tried when that fails.
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        const std::string path = CDownloadIni::MakeTaskFileName(workspace, centerName);
        if (path.empty()) {
            error = "no free task file name in " + workspace;
            return {};
        }
        // O_EXCL makes the creation fail with EEXIST when the name exists, so the claim is atomic;
        // mode 0600 keeps the file to the user.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Any error other than a taken name ends the search at once with its reason.
        if (errno != EEXIST) {
            error = path + ": " + std::strerror(errno);
            return {};
        }
    }
    // Reached after kClaimAttempts names were each taken between being proposed and being created.
    error = "no free task file name in " + workspace;
    return {};
}

bool CWizardFinish::WriteTaskFile(const WizardOutcome& wizard, const std::string& path, std::string& error)
{
    CDownloadIni file;
    file.Open(path);
    file.m_from = wizard.from;
    file.m_to = wizard.to;
    file.m_cameras = wizard.cameras;
    file.m_options = wizard.options;
    // A one-time task's file goes once it has run.
    file.m_autoDelete = wizard.schedule.kind == WizardSchedule::Once;
    // On false, Schedule deletes the claimed file.
    return file.Save(error);
}

void CWizardFinish::ShowFailure(const Outcome& outcome, IUserMessages& messages)
{
    switch (outcome.status) {
    case Status::AccountError:
        messages.Show(IUserMessages::Kind::Error, CStringTable::Load(StringId::AccountError));
        break;
    case Status::Failed:
        // The reason follows the generic message on its own line.
        messages.Show(IUserMessages::Kind::Error, CStringTable::Load(StringId::ScheduleFailed) + "\n" + outcome.error);
        break;
    // Success statuses show nothing.
    case Status::Queued:
    case Status::Scheduled:
        break;
    }
}
