#pragma once

#include "export/ExportWorkerClient.h"
#include "export/MultiformatExporterInput.h"
#include "export/SafeTypedQueue.h"
#include "platform/Event.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace MultiFormatExporter {

// The thread of an export and the bookkeeping of its runs: inputs are taken in arrival
// order and handed to the client one at a time; when the last input accepted in a run is
// finished, the run completes: the client closes the output and hears of it, once.
//
// One lock covers whether a run is open, the accepting of inputs (queue and count), the
// counting of finished inputs, the completion and Finish. So an input is either accepted
// before the run completes, and then processed within it, or refused and left with the
// caller; the completion is decided exactly once. The client's OpenRun, CloseRun and
// RunCompleted run under that lock and must not call back into the worker's run
// operations (Start, Finish, Add, Counts).
class CExportWorker {
public:
    explicit CExportWorker(IExportWorkerClient& client) : m_client(client) {}
    ~CExportWorker();
    CExportWorker(const CExportWorker&) = delete;
    CExportWorker& operator=(const CExportWorker&) = delete;

    // Starts the thread and returns once it is ready (the client's WorkerStarted ran).
    void Launch();
    // Stops the input under way, ends the thread and discards what is still queued. The
    // client must outlive it; the destructor calls it too.
    void Shutdown();

    // Opens a run through the client unless one is open; true when a run is open.
    bool Start();
    // Closes the open run through the client, without completion; the counts start afresh.
    void Finish();
    // Accepts the inputs while a run is open: all of them are queued and counted, and the
    // worker is woken; their pointers are left null. Refused as a whole (0, the inputs
    // left as they were) when no run is open or one of them is null. Returns the inputs
    // queued in the run so far.
    uint32_t Add(std::span<std::unique_ptr<CMultiformatExporterInput>> inputs);
    // Stops the input under way at its next check, discards the queued inputs and returns
    // once the worker has done so. The run stays open.
    void Cancel();

    bool Stopping() const { return m_stop.IsSet(); }
    // An abort callback for the readers: non-zero while a stop is asked for.
    static int StopRequested(void* worker);

    bool IsStarted() const;
    // Whether `run` is the run open now (a Finish ends it).
    bool IsOpenRun(uint64_t run) const;
    ExportRunCounts Counts() const;
    // Inputs finished with, in all runs: read, failed, stopped or discarded. Counted after
    // a completion the input brought about.
    uint32_t InputsHandled() const { return m_inputsHandled.load(); }
    // Inputs that could not be read to their end, in all runs.
    uint32_t InputsFailed() const { return m_inputsFailed.load(); }

private:
    // An accepted input with the run it was accepted in: an input left over from a run
    // closed by Finish is not counted in a later one.
    struct Queued {
        std::unique_ptr<CMultiformatExporterInput> input;
        uint64_t run;
    };

    void WorkerMain();
    void ProcessQueue();
    void DiscardQueued();
    void InputEnded(uint64_t run, InputOutcome outcome);

    IExportWorkerClient& m_client;
    CEvent m_stop{CEvent::ResetMode::Manual};
    CEvent m_acknowledge{CEvent::ResetMode::Auto};
    CEvent m_ready{CEvent::ResetMode::Manual};
    CEvent m_quit{CEvent::ResetMode::Manual};
    CEvent m_flush{CEvent::ResetMode::Manual};
    CEvent m_work{CEvent::ResetMode::Manual};
    std::thread m_thread;
    SafeCollectors::CSafeTypedQueue<Queued> m_queue;

    mutable std::mutex m_runMutex;
    bool m_started = false;   // under m_runMutex
    uint64_t m_run = 0;       // under m_runMutex: the open run, or the last one
    ExportRunCounts m_counts; // under m_runMutex
    std::atomic<uint32_t> m_inputsHandled{0};
    std::atomic<uint32_t> m_inputsFailed{0};
};

} // namespace MultiFormatExporter
