#include "export/MultiformatExporter.h"

#include "export/MultiformatFileDecoder.h"
#include "export/StreamType.h"
#include "platform/Sha256.h"

#include <cstdio>
#include <filesystem>

namespace MultiFormatExporter {

using XPegVideoFile::CXpegVideoFrame;

namespace {

constexpr uint32_t kMp42 = 'M' | ('P' << 8) | ('4' << 16) | ('2' << 24);

bool EndsWithAvi(const std::string& name)
{
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".avi") == 0;
}

} // namespace

CMultiformatExporter* CMultiformatExporter::Create(int width, int height, double frameRate, uint32_t quality,
                                                   bool stampingAllowed)
{
    return new CMultiformatExporter(width, height, frameRate, quality, stampingAllowed);
}

CMultiformatExporter::CMultiformatExporter(int width, int height, double frameRate, uint32_t quality,
                                           bool stampingAllowed)
    : m_width(width), m_height(height), m_frameRate(frameRate), m_quality(quality), m_stampingAllowed(stampingAllowed)
{
    m_worker.Launch();
}

CMultiformatExporter::~CMultiformatExporter()
{
    m_worker.Shutdown();
    // An export that did not complete leaves no output (and keeps its sources).
    std::lock_guard lock(m_writerMutex);
    m_writer.Discard();
}

uint32_t CMultiformatExporter::AddRef()
{
    return m_references.fetch_add(1) + 1;
}

uint32_t CMultiformatExporter::Release()
{
    const uint32_t left = m_references.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

void CMultiformatExporter::SetOutputName(const std::string& name)
{
    std::lock_guard lock(m_writerMutex);
    m_outputName = name;
}

std::string CMultiformatExporter::GetOutputName() const
{
    std::lock_guard lock(m_writerMutex);
    return m_writer.GetFileName();
}

std::string CMultiformatExporter::GetPublishedName() const
{
    std::lock_guard lock(m_writerMutex);
    return m_writer.GetPublishedName();
}

std::string CMultiformatExporter::GetWriterMessage() const
{
    std::lock_guard lock(m_writerMutex);
    return m_writer.GetMessage();
}

std::string CMultiformatExporter::GetCodecName() const
{
    std::lock_guard lock(m_writerMutex);
    return m_writer.GetCodecName();
}

bool CMultiformatExporter::SetDeleteSources(bool on)
{
    return m_deleteSources.exchange(on);
}

void CMultiformatExporter::SetNotifyWindow(CMessagePort target, uint32_t parseStep, uint32_t framePercentStep,
                                           uint32_t frameStep)
{
    std::lock_guard lock(m_notifyMutex);
    m_notify = std::move(target);
    m_parseStep = parseStep;
    m_framePercentStep = framePercentStep;
    m_frameStep = frameStep;
}

void CMultiformatExporter::SetManifest(std::shared_ptr<const IExportManifest> manifest)
{
    std::lock_guard lock(m_writerMutex);
    m_manifest = std::move(manifest);
}

bool CMultiformatExporter::Start()
{
    return m_worker.Start();
}

bool CMultiformatExporter::OpenRun(uint64_t run)
{
    std::lock_guard lock(m_writerMutex);
    m_runHadFailure.store(false);
    m_inputFormat = BitmapInfoHeader{};
    m_inputFormat.width = m_width;
    m_inputFormat.height = m_height;
    m_inputFormat.bitCount = 32;
    m_inputFormat.sizeImage = static_cast<uint32_t>(m_width) * static_cast<uint32_t>(m_height) * 4;
    m_writer.SetFileName(EndsWithAvi(m_outputName) ? m_outputName : m_outputName + ".avi");
    m_writer.SetFrameRate(m_frameRate);
    m_writer.SetQuality(m_quality);
    m_writer.SetCodec(kMp42);
    m_writer.SetPublishMode(m_keepExisting.load() ? CCompressedAviWriter::PublishMode::KeepExisting
                                                  : CCompressedAviWriter::PublishMode::Replace);
    m_writer.SetInputFormat(m_inputFormat);
    m_percent.store(0);
    m_framesWritten.store(0);
    m_framesCommitted.store(0);
    m_sourcesDone.clear();
    m_runFacts = {};
    m_factsError.clear();
    const int32_t result = m_writer.Open();
    m_lastError.store(result);
    if (result != 0)
        return false;
    m_outputRun = run;
    m_openRun.store(run);
    return true;
}

void CMultiformatExporter::CloseRun(bool completed)
{
    // The counts stay for the completion record; the next run starts them afresh.
    std::lock_guard lock(m_writerMutex);
    m_outputRun = 0;
    m_openRun.store(0); // an input still under way stops at its next check
    // An output that lacks the pictures of an input it could not read is partial.
    if (completed && m_allInputsRequired.load() && m_runHadFailure.load())
        completed = false;
    if (!completed) {
        // Ended part way: no output that looks complete, and the sources stay.
        m_writer.Discard();
        m_sourcesDone.clear();
        return;
    }
    const int32_t result = CloseWriter();
    m_lastError.store(result);
    // A source goes only once its pictures are safely in a complete output.
    if (result == CCompressedAviWriter::kOk) {
        for (const std::string& path : m_sourcesDone)
            DeleteSource(path);
    }
    m_sourcesDone.clear();
}

int32_t CMultiformatExporter::CloseWriter()
{
    if (!m_manifest)
        return m_writer.Close();
    // The output is digested as the finished file: the muxer goes back to patch its
    // headers, so the bytes as they were written are not the file's.
    CCompressedAviWriter::Companion record;
    record.suffix = m_manifest->Suffix();
    record.prepare = [this](const std::string& videoPath, std::string& error) { return OutputFacts(videoPath, error); };
    record.text = [this](const std::string& videoName) {
        m_runFacts.output.name = std::filesystem::path(videoName).filename().string();
        return m_manifest->Text(m_runFacts);
    };
    return m_writer.Close(&record);
}

bool CMultiformatExporter::OutputFacts(const std::string& videoPath, std::string& error)
{
    if (!m_factsError.empty()) {
        error = m_factsError;
        return false;
    }
    MultiFormatExporter::OutputFacts& output = m_runFacts.output;
    if (!CSha256::FileDigest(videoPath, output.sha256, output.bytes, error))
        return false;
    output.pictures = m_writer.FrameIndex();
    output.codec = m_writer.GetCodecName();
    output.width = m_width;
    output.height = m_height;
    output.frameRate = m_frameRate;
    return true;
}

void CMultiformatExporter::NoteInputFacts(uint64_t run)
{
    {
        std::lock_guard lock(m_writerMutex);
        if (!m_manifest || run != m_outputRun)
            return;
    }
    // Read to its end, the file is complete; it is digested outside the lock (it may be
    // large) and before delete-sources may take it.
    std::string error;
    const bool digested = CSha256::FileDigest(m_inputFacts.path, m_inputFacts.sha256, m_inputFacts.bytes, error);
    std::lock_guard lock(m_writerMutex);
    if (run != m_outputRun)
        return;
    if (!digested && m_factsError.empty())
        m_factsError = "the downloaded file cannot be digested: " + error;
    m_runFacts.inputs.push_back(std::move(m_inputFacts));
}

void CMultiformatExporter::NoteSourceDone(const std::string& path, uint64_t run)
{
    std::lock_guard lock(m_writerMutex);
    // A run that ended meanwhile refused the input's pictures: its file is all there is.
    if (run == m_outputRun && m_writer.IsOpen())
        m_sourcesDone.push_back(path);
}

bool CMultiformatExporter::AddInput(std::unique_ptr<CMultiformatExporterInput>& input)
{
    if (!input)
        return false;
    const uint32_t tag = input->m_tag;
    const uint32_t queued = m_worker.Add(std::span(&input, 1));
    if (queued == 0)
        return false;
    m_tag.store(tag);
    Post(WM_EXPORT_INPUT_QUEUED, static_cast<int32_t>(queued), 1, 0);
    return true;
}

bool CMultiformatExporter::AddInputs(std::vector<std::unique_ptr<CMultiformatExporterInput>>& inputs)
{
    if (inputs.empty() || !inputs.back())
        return false;
    const uint32_t tag = inputs.back()->m_tag;
    const uint32_t queued = m_worker.Add(inputs);
    if (queued == 0)
        return false;
    inputs.clear();
    m_tag.store(tag);
    Post(WM_EXPORT_INPUT_QUEUED, static_cast<int32_t>(queued), 1, 0);
    return true;
}

void CMultiformatExporter::Cancel()
{
    m_worker.Cancel();
}

void CMultiformatExporter::Finish()
{
    m_worker.Finish();
}

std::unique_ptr<CExportProgress> CMultiformatExporter::Snapshot(int32_t argument, const ExportRunCounts& counts)
{
    auto progress = std::make_unique<CExportProgress>();
    progress->argument = argument;
    progress->inputPath = m_currentPath;
    progress->filesDone = counts.Finished();
    progress->filesQueued = counts.queued;
    progress->filesFailed = counts.failed;
    progress->writerError = m_lastError.load();
    progress->percent = static_cast<float>(m_percent.load());
    {
        std::lock_guard writerLock(m_writerMutex);
        // Set only between a completed run's close and the next Start: the name it was given.
        const std::string& published = m_writer.GetPublishedName();
        progress->outputName = published.empty() ? m_writer.GetFileName() : published;
    }
    progress->framesWritten = m_framesWritten.load();
    progress->framesCommitted = m_framesCommitted.load();
    progress->tag = m_tag.load();
    return progress;
}

void CMultiformatExporter::PostRecord(uint32_t message, std::shared_ptr<const CExportProgress> progress)
{
    // Each message carries its own record: the worker never touches it again.
    m_notify.PostData(message, 0, std::move(progress));
}

void CMultiformatExporter::Post(uint32_t message, int32_t argument, uint32_t step, uint64_t value)
{
    if (step == 0 || value % step != 0)
        return;
    // The counts first: the worker's run lock is never taken under the notify lock.
    const ExportRunCounts counts = m_worker.Counts();
    std::lock_guard lock(m_notifyMutex);
    if (m_notify.IsValid())
        PostRecord(message, Snapshot(argument, counts));
}

void CMultiformatExporter::RunCompleted(const ExportRunCounts& counts)
{
    // The output was closed just before: it is finished before anyone hears of it.
    std::lock_guard lock(m_notifyMutex);
    if (m_notify.IsValid())
        PostRecord(WM_EXPORT_COMPLETE, Snapshot(0, counts));
}

void CMultiformatExporter::WorkerStarted()
{
    m_decoder = std::make_unique<CMultiformatFileDecoder>(this, this, m_width, m_height);
    m_decoder->SetAbortCallback(&CMultiformatExporter::DecodeStopped, this);
}

void CMultiformatExporter::WorkerEnding()
{
    m_decoder->SetAbortCallback(nullptr, nullptr);
    m_decoder.reset();
}

int CMultiformatExporter::DecodeStopped(void* exporter)
{
    const auto* self = static_cast<const CMultiformatExporter*>(exporter);
    return self->Stopping() || self->DecodeRunEnded() ? 1 : 0;
}

InputOutcome CMultiformatExporter::ProcessInput(CMultiformatExporterInput& input, uint64_t run)
{
    m_decodeRun = run;
    m_tag.store(input.m_tag);
    {
        std::lock_guard lock(m_notifyMutex);
        m_currentPath = input.m_path;
    }
    m_percent.store(0);
    m_lastParsePercent.store(-1);
    m_lastFramePercent.store(-1);
    Post(WM_EXPORT_INPUT_STARTED, 0, 1, 0);
    BitmapStamper::CBitmapStamper& stamper = m_decoder->Stamper();
    stamper.Clear();
    const bool stamping = m_stampingAllowed && input.m_stamp != 0;
    if (stamping)
        stamper.AddItems(input.m_items, true); // items not taken are destroyed with the input
    m_decoder->SetStamping(stamping);
    stamper.SetTimeZone(input.m_timeZone);
    m_decoder->SetKeptRange(input.m_keepFrom, input.m_keepTo);
    m_inputFacts = InputFacts{};
    m_inputFacts.path = input.m_path;
    const bool read = m_decoder->Decode(input.m_type, XPegVideoFile::kFormatBgrx32, input.m_path);
    // A walk that ends by a stop may still report success: the stop decides.
    const bool stopped = Stopping() || DecodeRunEnded();
    const InputOutcome outcome = stopped ? InputOutcome::Stopped : read ? InputOutcome::Read : InputOutcome::Failed;
    // Only a file read to its end goes: one that could not be, or was stopped part way, may
    // be all there is of its pictures.
    if (outcome == InputOutcome::Failed)
        m_runHadFailure.store(true);
    if (outcome == InputOutcome::Read)
        NoteInputFacts(run);
    if (m_deleteSources.load() && outcome == InputOutcome::Read)
        NoteSourceDone(input.m_path, run);
    return outcome;
}

void CMultiformatExporter::InputDiscarded(CMultiformatExporterInput& input)
{
    if (m_deleteSources.load())
        DeleteSource(input.m_path);
}

void CMultiformatExporter::DeleteSource(const std::string& path) const
{
    std::remove(path.c_str());
}

int CMultiformatExporter::OnParserProgress(int, float percent, int)
{
    if (Stopping())
        return 0;
    m_percent.store(percent);
    uint32_t step = 0;
    {
        std::lock_guard lock(m_notifyMutex);
        step = m_parseStep;
    }
    // Once per whole percent: a stream hands on many payloads for each.
    const int whole = static_cast<int>(percent);
    if (whole != m_lastParsePercent.exchange(whole))
        Post(WM_EXPORT_PARSE_PROGRESS, 0, step, static_cast<uint64_t>(whole));
    return 0;
}

int CMultiformatExporter::OnParserFinished(int, bool)
{
    if (Stopping())
        return 0;
    m_percent.store(100.0);
    uint32_t step = 0;
    {
        std::lock_guard lock(m_notifyMutex);
        step = m_parseStep;
    }
    Post(WM_EXPORT_PARSE_PROGRESS, 0, step, 100);
    m_lastParsePercent.store(-1);
    return 0;
}

int32_t CMultiformatExporter::OnFrameDecoded(int, std::unique_ptr<CXpegVideoFrame> frame)
{
    if (Stopping() || !frame)
        return 0;
    uint32_t percentStep = 0;
    uint32_t frameStep = 0;
    {
        std::lock_guard lock(m_notifyMutex);
        percentStep = m_framePercentStep;
        frameStep = m_frameStep;
    }
    const int whole = static_cast<int>(m_percent.load());
    if (whole != m_lastFramePercent.exchange(whole))
        Post(WM_EXPORT_FRAME_PROGRESS, 0, percentStep, static_cast<uint64_t>(whole));
    uint64_t total = 0;
    {
        std::lock_guard lock(m_writerMutex);
        // A picture of a run that ended meanwhile belongs in no output, least of all in the
        // next run's.
        if (m_decodeRun != m_outputRun)
            return 0;
        // A closed output (Finish under way) refuses the picture like a failed write.
        uint32_t written = 0;
        if (m_writer.WriteFrame(frame->m_pixels.get(), frame->m_frameRate, written) != 0) {
            m_framesFailed.fetch_add(1);
            return 0;
        }
        // Counted with the write, so that the counts belong to the run whose output has it.
        m_framesWritten.fetch_add(written);
        total = m_framesCommitted.fetch_add(written) + written;
        m_inputFacts.AddPicture(frame->m_pictureTime);
    }
    Post(WM_EXPORT_FRAMES_WRITTEN, 0, frameStep, total);
    return 0;
}

void CMultiformatExporter::OnFrameFailed(int)
{
    if (!Stopping())
        m_framesFailed.fetch_add(1);
}

} // namespace MultiFormatExporter
