#include "app/core/HeadlessFront.h"

#include "app/core/QuitSignal.h"
#include "app/core/TaskLine.h"
#include "app/core/TaskState.h"

#include <QCoreApplication>

CHeadlessFront::CHeadlessFront(FILE* out) : m_out(out) {}

int CHeadlessFront::Run(const std::string& taskFile)
{
    // Caught from the start: a signal while the task file is queued ends the run as well.
    CQuitSignal quit;
    QObject::connect(&quit, &CQuitSignal::Received, [this](int) {
        m_interrupted = true;
        QCoreApplication::quit();
    });
    std::string error;
    if (!m_queue.CreateControl(error)) {
        m_messages.Show(IUserMessages::Kind::Error, error);
        return kFailed;
    }
    m_queue.SetView(this);
    if (!m_queue.RunTaskFile(taskFile))
        return kBadRequest;
    if (m_queue.Tasks().empty() && m_queue.Refused() == 0) {
        m_messages.Show(IUserMessages::Kind::Error, taskFile + ": the task file names no camera");
        return kBadRequest;
    }
    const int status = AllEnded() ? StatusOf(m_queue.Tasks()) : RunUntilEnded();
    // A camera whose export could not start was never run: whatever the others did, the
    // task file was not carried out.
    return m_queue.Refused() > 0 ? kFailed : status;
}

int CHeadlessFront::RunUntilEnded()
{
    m_running = true;
    QCoreApplication::exec();
    m_running = false;
    const int status = m_interrupted ? kCancelled : StatusOf(m_queue.Tasks());
    m_queue.RemoveAll();
    return status;
}

int CHeadlessFront::StatusOf(const std::list<CDownloadTask>& tasks)
{
    // From the least to the worst outcome.
    static constexpr std::pair<int32_t, int> kRanks[] = {
        {TaskState::Empty, kEmpty},
        {TaskState::Cancelled, kCancelled},
        {TaskState::WrongPassword, kWrongPassword},
        {TaskState::Failed, kFailed},
    };
    int worst = -1;
    int status = kAllCompleted;
    for (const CDownloadTask& task : tasks) {
        int rank = -1;
        for (int i = 0; i < static_cast<int>(std::size(kRanks)); ++i) {
            if (kRanks[i].first == task.m_state)
                rank = i;
        }
        if (rank < 0 && task.m_state != TaskState::Completed)
            rank = 1; // not ended: counts as cancelled
        if (rank > worst) {
            worst = rank;
            status = kRanks[rank].second;
        }
    }
    return status;
}

// A task's first line comes with the state its connection gives it.
void CHeadlessFront::RowInserted(const CDownloadTask&) {}

void CHeadlessFront::StateChanged(const CDownloadTask& task)
{
    PrintTask(task);
    if (m_running && AllEnded())
        QCoreApplication::quit();
}

void CHeadlessFront::RowRemoved(const CDownloadTask&) {}

void CHeadlessFront::PrintTask(const CDownloadTask& task)
{
    std::fprintf(m_out, "clipharvest: %s\n", TaskLine(task).c_str());
    std::fflush(m_out);
}

bool CHeadlessFront::AllEnded() const
{
    for (const CDownloadTask& task : m_queue.Tasks()) {
        if (!TaskState::IsFinal(task.m_state))
            return false;
    }
    return true;
}
