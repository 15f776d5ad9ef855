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

CWizardFinish::Outcome CWizardFinish::Process(const WizardOutcome& wizard, CTaskQueue& queue,
                                              const std::string& workspace, const std::string& program,
                                              const CWorkItemStore& store, IUserMessages& messages)
{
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
    const std::string path = CDownloadIni::MakeTaskFileName(workspace, wizard.options.CenterName);
    if (path.empty()) {
        outcome.error = "no free task file name in " + workspace;
        return outcome;
    }
    // The file is written whole or not at all.
    if (!WriteTaskFile(wizard, path, outcome.error))
        return outcome;
    const CScheduleRegistration::Outcome registered = CScheduleRegistration::Register(
        store, wizard.schedule, program, path, wizard.options.CenterName, wizard.account);
    if (registered.status != CScheduleRegistration::Status::Registered) {
        // No task file without the work item that runs it.
        std::remove(path.c_str());
        outcome.status = registered.status == CScheduleRegistration::Status::AccountError ? Status::AccountError
                                                                                          : Status::Failed;
        outcome.error = registered.error;
        return outcome;
    }
    outcome.status = Status::Scheduled;
    outcome.taskFile = path;
    outcome.itemName = registered.name;
    return outcome;
}

bool CWizardFinish::WriteTaskFile(const WizardOutcome& wizard, const std::string& path, std::string& error)
{
    // A file of that name would keep sections a shorter list does not overwrite.
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    CDownloadIni file;
    file.Open(path);
    file.m_from = wizard.from;
    file.m_to = wizard.to;
    file.m_cameras = wizard.cameras;
    file.m_options = wizard.options;
    // A one-time task's file goes once it has run.
    file.m_autoDelete = wizard.schedule.kind == WizardSchedule::Once;
    return file.Save(error);
}

void CWizardFinish::ShowFailure(const Outcome& outcome, IUserMessages& messages)
{
    switch (outcome.status) {
    case Status::AccountError:
        messages.Show(IUserMessages::Kind::Error, CStringTable::Load(StringId::AccountError));
        break;
    case Status::Failed:
        messages.Show(IUserMessages::Kind::Error, CStringTable::Load(StringId::ScheduleFailed) + "\n" + outcome.error);
        break;
    case Status::Queued:
    case Status::Scheduled:
        break;
    }
}
