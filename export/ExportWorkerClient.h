#pragma once

#include <cstdint>

namespace MultiFormatExporter {

class CMultiformatExporterInput;

// How the export worker came to be done with one input.
enum class InputOutcome {
    Read,      // read to its end
    Failed,    // could not be opened or read to its end
    Stopped,   // a cancel or the exporter's end stopped it under way
    Discarded, // dropped from the queue by a cancel or the exporter's end, never started
};

// The inputs of one run of an export, from Start to its completion or Finish.
struct ExportRunCounts {
    uint32_t queued = 0;
    uint32_t read = 0;
    uint32_t failed = 0;
    uint32_t dropped = 0; // stopped or discarded

    uint32_t Finished() const { return read + failed + dropped; }
};

// What the export worker does with the inputs (the exporter's decoding and writing), and
// the opening and closing of a run's output. Every call but OpenRun and CloseRun comes
// from the worker thread.
class IExportWorkerClient {
public:
    // On the worker thread, before the first input and after the last.
    virtual void WorkerStarted() = 0;
    virtual void WorkerEnding() = 0;
    // An input of the run `run`, which is the open run when this is called (inputs of a run
    // that ended meanwhile are dropped unprocessed, their files untouched).
    virtual InputOutcome ProcessInput(CMultiformatExporterInput& input, uint64_t run) = 0;
    // A queued input dropped unprocessed.
    virtual void InputDiscarded(CMultiformatExporterInput& input) = 0;
    // Open and close a run's output; true when it opened. `completed`: the run's last input
    // is finished and the output is to be kept; otherwise the run was ended part way.
    virtual bool OpenRun(uint64_t run) = 0;
    virtual void CloseRun(bool completed) = 0;
    // The last input accepted in the run is finished; its output was closed just before.
    virtual void RunCompleted(const ExportRunCounts& counts) = 0;

protected:
    ~IExportWorkerClient() = default;
};

} // namespace MultiFormatExporter
