#pragma once

#include "export/CompressedAviWriter.h"
#include "export/ExportManifest.h"
#include "export/ExportWorker.h"
#include "export/MultiformatExporterInput.h"
#include "export/XpegDecoderNotify.h"
#include "export/XpegParserProgressNotify.h"
#include "platform/MessageTarget.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MultiFormatExporter {

class CMultiformatFileDecoder;

// Messages posted to the notify target; wParam 0, lParam a const CExportProgress* to a
// record of its own, valid while the message is handled (copy what is needed; the record
// is released with the message). The two progress messages go out once for each whole
// percent that is a multiple of their step.
enum ExportMessage : uint32_t {
    WM_EXPORT_INPUT_QUEUED = 0x8064,  // argument: files queued
    WM_EXPORT_INPUT_STARTED = 0x8065,
    WM_EXPORT_PARSE_PROGRESS = 0x8066,
    WM_EXPORT_FRAME_PROGRESS = 0x8067,
    WM_EXPORT_FRAMES_WRITTEN = 0x8068,
    WM_EXPORT_COMPLETE = 0x8069,
};

// Where an export stands, as of one message.
struct CExportProgress {
    int32_t argument = 0;
    std::string inputPath;
    uint32_t filesDone = 0;   // inputs finished with in this run: read, failed or dropped
    uint32_t filesQueued = 0; // inputs accepted in this run
    float percent = 0;
    // The output's name; in a completion record whose writerError is 0, the name it was
    // given (with keep-existing on, a numbered one when the name was taken).
    std::string outputName;
    uint32_t reserved0 = 0;
    uint32_t reserved1 = 1;
    uint64_t framesWritten = 0;
    uint64_t framesCommitted = 0;
    uint32_t tag = 0;
    // Inputs of this run that could not be read to their end: what they held up to the
    // damage is in the output, their files are kept. Non-zero in a completion record: the
    // output lacks part of its inputs.
    uint32_t filesFailed = 0;
    // In a completion record: 0 when the output is complete under its name; else the
    // writer's error (GetWriterError) and no output was kept, the sources neither deleted.
    int32_t writerError = 0;
};

// Turns the files of one download task into one AVI: a worker thread of its own takes the
// inputs in arrival order, decodes each whole file, scales and stamps every picture and
// appends it to the output. When the last input accepted is finished (read to its end or
// not), the output is closed and WM_EXPORT_COMPLETE posted, once; inputs offered from then
// on are refused until the next Start. The output is written under a temporary name of its
// own (two exporters of one name never share it) and gets its name only when it is
// complete: replacing an earlier file of the name, or with keep-existing on, keeping it and
// taking the first free numbered name. Reference counted: Create gives a count of 1,
// Release at 0 destroys it (waiting for the worker).
class CMultiformatExporter : public XPegVideoFile::IXpegParserProgressNotify,
                             public XPegVideoFile::IXpegDecoderNotify,
                             private IExportWorkerClient {
public:
    static CMultiformatExporter* Create(int width, int height, double frameRate, uint32_t quality,
                                        bool stampingAllowed);

    uint32_t AddRef();
    uint32_t Release();

    void SetOutputName(const std::string& name);
    // Off (the default): a completed output replaces a file of its name. On: such a file
    // stays and the output is named NAME_(001).avi, NAME_(002).avi ... (the first free
    // one; the run fails after 999), so that an export of a name used every day keeps the
    // earlier days' files. Taken at the next Start.
    void SetKeepExisting(bool on) { m_keepExisting.store(on); }
    // Off (the default): a run whose inputs partly failed to read still completes its
    // output with the pictures it could read. On: such an output is partial and is not
    // kept (the completion still counts the failures). Taken when the run closes.
    void SetAllInputsRequired(bool on) { m_allInputsRequired.store(on); }
    // When on, each input's file is deleted when discarded, and once read to its end as
    // soon as the output holding its pictures is complete; a file that could not be read to
    // its end or was stopped part way, or whose output failed or was never completed, is
    // kept. Returns the old value.
    bool SetDeleteSources(bool on);
    // The record of the run under way, published beside its output before the output gets
    // its name (null: none). With one set, each input read to its end is digested before its
    // file may go, and the finished output before it is named; when a digest or the record
    // cannot be made, the run fails and no output is kept. Set before the run's inputs are
    // added.
    void SetManifest(std::shared_ptr<const IExportManifest> manifest);
    // A step of 0 suppresses its message.
    void SetNotifyWindow(CMessagePort target, uint32_t parseStep, uint32_t framePercentStep, uint32_t frameStep);
    // Opens the output (".avi" is appended when the name does not end in it). True when
    // started already or the writer opened; else GetWriterError tells why.
    bool Start();
    // Queues an input; refused (and left with the caller, its file untouched) when not
    // started, which includes an export that completed meanwhile.
    bool AddInput(std::unique_ptr<CMultiformatExporterInput>& input);
    // Queues several inputs at once, before the worker may take any of them, so that the
    // export completes after the last one and not after an earlier one that happened to
    // finish first. All or none: refused (inputs left with the caller) when not started.
    bool AddInputs(std::vector<std::unique_ptr<CMultiformatExporterInput>>& inputs);
    // Stops the current file at its next check, discards the queued inputs and returns
    // once the worker has done so. The export stays started.
    void Cancel();
    // Ends the run without a completion: the unfinished output is deleted and the sources
    // kept; the next Start starts the counts afresh. Destruction does the same.
    void Finish();

    // The output name asked for (".avi" appended), as of the last Start.
    std::string GetOutputName() const;
    // The name the last completed run's output was given; empty from Start until a run
    // completed with its output kept.
    std::string GetPublishedName() const;
    int32_t GetWriterError() const { return m_lastError.load(); }
    std::string GetWriterMessage() const;
    std::string GetCodecName() const;
    // Inputs the worker has finished with, decoded or not, and those whose file could not
    // be read to its end (their files are kept even with delete-sources on); all runs.
    uint32_t InputsHandled() const { return m_worker.InputsHandled(); }
    uint32_t InputsFailed() const { return m_worker.InputsFailed(); }
    // Decoded pictures that are not in the output: their scaling or writing failed.
    uint64_t FramesFailed() const { return m_framesFailed.load(); }

    int OnParserProgress(int type, float percent, int reserved) override;
    int OnParserFinished(int type, bool aborted) override;
    int32_t OnFrameDecoded(int type, std::unique_ptr<XPegVideoFile::CXpegVideoFrame> frame) override;
    void OnFrameFailed(int type) override;

private:
    CMultiformatExporter(int width, int height, double frameRate, uint32_t quality, bool stampingAllowed);
    ~CMultiformatExporter() override;

    // The worker's side, on its thread (OpenRun and CloseRun under its run lock).
    void WorkerStarted() override;
    void WorkerEnding() override;
    InputOutcome ProcessInput(CMultiformatExporterInput& input, uint64_t run) override;
    void InputDiscarded(CMultiformatExporterInput& input) override;
    bool OpenRun(uint64_t run) override;
    void CloseRun(bool completed) override;
    void RunCompleted(const ExportRunCounts& counts) override;

    void DeleteSource(const std::string& path) const;
    // With a manifest: digests the input just read and keeps its facts for the run's record.
    void NoteInputFacts(uint64_t run);
    // Closes the writer, with the run's record when a manifest is set; under m_writerMutex.
    int32_t CloseWriter();
    // The output's facts, from its finished temporary file; under m_writerMutex.
    bool OutputFacts(const std::string& videoPath, std::string& error);
    // An input whose pictures went into the open output of `run`: its file goes once that
    // output is complete (kept when the output fails or the run ends unfinished).
    void NoteSourceDone(const std::string& path, uint64_t run);
    // The decoder's abort check: a cancel, or the end of the run whose input it decodes.
    static int DecodeStopped(void* exporter);
    bool DecodeRunEnded() const { return m_decodeRun != m_openRun.load(); }
    bool Stopping() const { return m_worker.Stopping(); }
    // Posts when `value` is a multiple of `step` (never for a step of 0).
    void Post(uint32_t message, int32_t argument, uint32_t step, uint64_t value);
    // The record of a message; under m_notifyMutex.
    std::unique_ptr<CExportProgress> Snapshot(int32_t argument, const ExportRunCounts& counts);
    void PostRecord(uint32_t message, std::shared_ptr<const CExportProgress> progress);

    std::unique_ptr<CMultiformatFileDecoder> m_decoder; // the worker's

    mutable std::mutex m_writerMutex; // the writer is opened from the caller's thread, written from the worker
    CCompressedAviWriter m_writer;
    BitmapInfoHeader m_inputFormat{};

    std::atomic<int32_t> m_lastError{0};
    std::atomic<uint32_t> m_references{1};
    std::atomic<uint32_t> m_tag{0};
    std::string m_currentPath; // under m_notifyMutex
    std::string m_outputName;  // under m_writerMutex
    uint64_t m_outputRun = 0;  // the run whose output is open; under m_writerMutex
    std::atomic<uint64_t> m_openRun{0}; // the same, 0 while none is open, for the abort check
    uint64_t m_decodeRun = 0;  // the run of the input under way; the worker's
    std::vector<std::string> m_sourcesDone; // of the open run; under m_writerMutex
    std::shared_ptr<const IExportManifest> m_manifest; // under m_writerMutex
    ExportFacts m_runFacts;       // of the open run; under m_writerMutex
    std::string m_factsError;     // why the open run's record cannot be made; under m_writerMutex
    InputFacts m_inputFacts;      // of the input under way; the worker's

    const int m_width;
    const int m_height;
    const double m_frameRate;
    const uint32_t m_quality;
    const bool m_stampingAllowed;
    std::atomic<bool> m_deleteSources{false};
    std::atomic<bool> m_keepExisting{false};
    std::atomic<bool> m_allInputsRequired{false};
    std::atomic<bool> m_runHadFailure{false}; // an input of the open run could not be read

    std::atomic<double> m_percent{0};
    std::atomic<uint64_t> m_framesWritten{0};
    std::atomic<uint64_t> m_framesCommitted{0};
    std::atomic<uint64_t> m_framesFailed{0};
    // The whole percents last posted for the file under way (-1: none yet).
    std::atomic<int> m_lastParsePercent{-1};
    std::atomic<int> m_lastFramePercent{-1};

    mutable std::mutex m_notifyMutex;
    CMessagePort m_notify;
    uint32_t m_parseStep = 0;
    uint32_t m_framePercentStep = 0;
    uint32_t m_frameStep = 0;

    // Last: its thread uses everything above, and it is shut down first.
    CExportWorker m_worker{*this};
};

} // namespace MultiFormatExporter
