#include "export/ExportWorker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <array>

namespace MultiFormatExporter {

namespace {

// The worker yields to everything else on the machine (best effort).
void LowerThreadPriority()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

} // namespace

CExportWorker::~CExportWorker()
{
    Shutdown();
}

void CExportWorker::Launch()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] { WorkerMain(); });
    m_ready.Wait();
}

void CExportWorker::Shutdown()
{
    m_stop.Set(); // an input under way ends at its next check
    m_quit.Set();
    if (m_thread.joinable())
        m_thread.join();
    DiscardQueued();
}

bool CExportWorker::Start()
{
    std::lock_guard lock(m_runMutex);
    if (!m_started) {
        m_counts = {};
        m_started = m_client.OpenRun(m_run + 1);
        m_run += m_started ? 1 : 0;
    }
    return m_started;
}

void CExportWorker::Finish()
{
    std::lock_guard lock(m_runMutex);
    if (!m_started)
        return;
    m_client.CloseRun(false);
    m_started = false;
    m_counts = {};
}

uint32_t CExportWorker::Add(std::span<std::unique_ptr<CMultiformatExporterInput>> inputs)
{
    for (const auto& input : inputs)
        if (!input)
            return 0;
    uint32_t queued = 0;
    {
        std::lock_guard lock(m_runMutex);
        if (!m_started || inputs.empty())
            return 0;
        // The worker takes inputs through the queue's lock: none is taken before all are in.
        auto queueLock = m_queue.Lock();
        for (auto& input : inputs)
            m_queue.Enqueue(std::make_unique<Queued>(Queued{std::move(input), m_run}));
        m_counts.queued += static_cast<uint32_t>(inputs.size());
        queued = m_counts.queued;
    }
    m_work.Set();
    return queued;
}

void CExportWorker::Cancel()
{
    if (!m_thread.joinable()) {
        DiscardQueued();
        return;
    }
    m_stop.Set();
    m_flush.Set();
    m_acknowledge.Wait();
    m_stop.Reset();
    // An input queued while the stop was still up waits for no further call.
    if (!m_queue.IsEmpty())
        m_work.Set();
}

int CExportWorker::StopRequested(void* worker)
{
    return static_cast<const CExportWorker*>(worker)->Stopping() ? 1 : 0;
}

bool CExportWorker::IsOpenRun(uint64_t run) const
{
    std::lock_guard lock(m_runMutex);
    return m_started && run == m_run;
}

bool CExportWorker::IsStarted() const
{
    std::lock_guard lock(m_runMutex);
    return m_started;
}

ExportRunCounts CExportWorker::Counts() const
{
    std::lock_guard lock(m_runMutex);
    return m_counts;
}

void CExportWorker::WorkerMain()
{
    LowerThreadPriority();
    m_client.WorkerStarted();
    m_ready.Set();
    const std::array<CEvent*, 3> commands = {&m_quit, &m_flush, &m_work};
    for (;;) {
        switch (CEvent::WaitAny(commands, CEvent::kInfinite)) {
        case 0:
            m_ready.Reset();
            m_client.WorkerEnding();
            return;
        case 1:
            m_work.Reset();
            DiscardQueued();
            m_flush.Reset();
            m_acknowledge.Set();
            break;
        default:
            ProcessQueue();
            break;
        }
    }
}

void CExportWorker::ProcessQueue()
{
    // Reset first: an input queued from now on sets the event again.
    m_work.Reset();
    while (!Stopping()) {
        std::unique_ptr<Queued> queued = m_queue.Dequeue();
        if (!queued)
            break;
        const uint64_t run = queued->run;
        // An input of a run that Finish ended stays as it is: no output takes its pictures.
        const InputOutcome outcome =
            IsOpenRun(run) ? m_client.ProcessInput(*queued->input, run) : InputOutcome::Stopped;
        queued.reset();
        InputEnded(run, outcome);
    }
}

void CExportWorker::DiscardQueued()
{
    for (const auto& queued : m_queue.RemoveAllAndTake()) {
        m_client.InputDiscarded(*queued->input);
        InputEnded(queued->run, InputOutcome::Discarded);
    }
}

void CExportWorker::InputEnded(uint64_t run, InputOutcome outcome)
{
    std::lock_guard lock(m_runMutex);
    if (outcome == InputOutcome::Failed)
        m_inputsFailed.fetch_add(1);
    if (m_started && run == m_run) {
        switch (outcome) {
        case InputOutcome::Read:
            ++m_counts.read;
            break;
        case InputOutcome::Failed:
            ++m_counts.failed;
            break;
        case InputOutcome::Stopped:
        case InputOutcome::Discarded:
            ++m_counts.dropped;
            break;
        }
        // A stop or a discard is no completion; the run stays open for further inputs.
        const bool ended = outcome == InputOutcome::Read || outcome == InputOutcome::Failed;
        if (ended && m_counts.Finished() == m_counts.queued) {
            m_client.CloseRun(true);
            m_started = false;
            m_client.RunCompleted(m_counts);
            m_counts = {};
        }
    }
    // Counted last: a caller that sees every input handled has had the completion.
    m_inputsHandled.fetch_add(1);
}

} // namespace MultiFormatExporter
