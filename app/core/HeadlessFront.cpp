/*
 * Runs one task file on a CTaskQueue without a window and acts as the queue's view to report
 * progress. Run catches the quit signals, creates the queue's control and queues the file. It
 * enters the Qt event loop only while tasks are still running, and StateChanged and OnQuitSignal
 * quit that loop once AllEnded holds. On a terminal, Redraw moves the cursor up over the lines it
 * drew last time and rewrites one line per task; otherwise each change of state prints one line.
 */
#include "app/core/HeadlessFront.h"

#include "app/core/QuitSignal.h"
#include "app/core/TaskLine.h"
#include "app/core/TaskState.h"

#include <QCoreApplication>

#include <csignal>
#include <map>
#include <unistd.h>

// Whether the output is a terminal is decided once, here, and chooses between redrawing lines in
// place and writing a line per change.
CHeadlessFront::CHeadlessFront(FILE* out) : m_out(out), m_terminal(::isatty(::fileno(out)) == 1) {}

int CHeadlessFront::Run(const std::string& taskFile)
{
    // Caught from the start: a signal while the task file is queued ends the run as well.
    CQuitSignal quit;
    QObject::connect(&quit, &CQuitSignal::Received, [this](int signalNumber) { OnQuitSignal(signalNumber); });
    std::string error;
    // Fails before any task is queued when the queue's control cannot be created.
    if (!m_queue.CreateControl(error)) {
        m_messages.Show(IUserMessages::Kind::Error, error);
        return kFailed;
    }
    m_queue.SetView(this);
    // A task file the queue does not take counts as a bad request, not as a failed task.
    if (!m_queue.RunTaskFile(taskFile))
        return kBadRequest;
    // A file that gives neither tasks nor refused cameras names no camera; refused cameras are
    // handled by the final status instead.
    if (m_queue.Tasks().empty() && m_queue.Refused() == 0) {
        m_messages.Show(IUserMessages::Kind::Error, taskFile + ": the task file names no camera");
        return kBadRequest;
    }
    m_queue.EnableQueue();
    m_queue.ProcessQueue();
    // The tasks may all end during ProcessQueue. exec is then skipped, because the callbacks quit
    // the loop only while m_running is set, so a loop entered now would never end.
    const int status = AllEnded() ? StatusOf(m_queue.Tasks()) : RunUntilEnded();
    // Forced, so the final states are drawn even within the redraw interval.
    Redraw(true);
    PrintSummary();
    m_queue.SetView(nullptr);
    m_queue.RemoveAll();
    // A camera whose export could not start was never run: whatever the others did, the
    // task file was not carried out.
    return m_queue.Refused() > 0 ? kFailed : status;
}

int CHeadlessFront::RunUntilEnded()
{
    // m_running tells the callbacks there is a loop to quit; it is false before exec starts and
    // after it returns.
    m_running = true;
    QCoreApplication::exec();
    m_running = false;
    return StatusOf(m_queue.Tasks());
}

void CHeadlessFront::OnQuitSignal(int signalNumber)
{
    // At shutdown the downloads stay for a later run; an interrupt takes them away.
    m_queue.CancelAll(signalNumber == SIGTERM);
    // Cancelled tasks may still be winding down; the loop then ends from StateChanged when the
    // last one becomes final.
    if (m_running && AllEnded())
        QCoreApplication::quit();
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
    // The rank is an index into kRanks, so a later entry outranks an earlier one: one Failed task
    // among Cancelled ones gives kFailed. Completed tasks and an empty list leave kAllCompleted.
    int worst = -1;
    int status = kAllCompleted;
    for (const CDownloadTask& task : tasks) {
        int rank = -1;
        for (int i = 0; i < static_cast<int>(std::size(kRanks)); ++i) {
            if (kRanks[i].first == task.m_state)
                rank = i;
        }
        // Any other state that is not Completed takes rank 1, the index of Cancelled.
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
    // On a terminal a change of state redraws every line at once, without waiting for the
    // interval.
    if (m_terminal)
        Redraw(true);
    else {
        std::fprintf(m_out, "clipharvest: %s\n", TaskLine(task).c_str());
        std::fflush(m_out);
    }
    // The loop normally ends here, when the last task becomes final.
    if (m_running && AllEnded())
        QCoreApplication::quit();
}

void CHeadlessFront::ProgressChanged(const CDownloadTask&)
{
    // Redraws for progress are limited to one per kRedrawInterval.
    if (m_terminal)
        Redraw(false);
}

void CHeadlessFront::RowRemoved(const CDownloadTask&) {}

void CHeadlessFront::Redraw(bool force)
{
    if (!m_terminal)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - m_lastRedraw < kRedrawInterval)
        return;
    m_lastRedraw = now;
    // ESC[nA moves the cursor up over the previous draw so its lines are overwritten; ESC[2K
    // clears each line first so a shorter line leaves no leftover text.
    if (m_linesDrawn > 0)
        std::fprintf(m_out, "\033[%dA", m_linesDrawn);
    m_linesDrawn = 0;
    for (const CDownloadTask& task : m_queue.Tasks()) {
        std::fprintf(m_out, "\r\033[2K%s\n", TaskStatusLine(task).c_str());
        ++m_linesDrawn;
    }
    std::fflush(m_out);
}

void CHeadlessFront::PrintSummary()
{
    // std::map keeps the state texts sorted, so the summary lists them in the same order every
    // run.
    std::map<std::string, int> counts;
    for (const CDownloadTask& task : m_queue.Tasks())
        ++counts[TaskState::Text(task.m_state)];
    std::string states;
    for (const auto& [text, count] : counts)
        states += (states.empty() ? "" : ", ") + std::to_string(count) + " " + text;
    std::fprintf(m_out, "clipharvest: %zu task(s): %s\n", m_queue.Tasks().size(), states.c_str());
    for (const CDownloadTask& task : m_queue.Tasks()) {
        if (task.m_state == TaskState::Completed)
            std::fprintf(m_out, "clipharvest: output: %s\n", task.m_outputPath.c_str());
    }
    std::fflush(m_out);
}

bool CHeadlessFront::AllEnded() const
{
    // True for an empty queue.
    for (const CDownloadTask& task : m_queue.Tasks()) {
        if (!TaskState::IsFinal(task.m_state))
            return false;
    }
    return true;
}
