/*
 * A download task: a camera, a date range, export options, the records found for it and a
 * reference-counted exporter that writes the exported video. Init creates the exporter on first
 * use from the task's export size and stamping options, then starts it, remembering success so
 * that later calls do not start it again. Copies share the exporter through AddRef and deep-copy
 * the records. Moves hand both over and carry the run state with TakeRun, leaving the source
 * without an exporter.
 */
#include "app/core/DownloadTask.h"

#include "app/core/StringTable.h"
#include "export/CompressedAviWriter.h"
#include "export/MultiformatExporter.h"

#include <atomic>
#include <utility>

using MultiFormatExporter::CMultiformatExporter;

namespace {

constexpr double kExportFrameRate = 25.0;
constexpr uint32_t kExportQuality = 95;
// The output file could not be read or created: the writer's message says why.
constexpr int32_t kErrorFileRead = static_cast<int32_t>(0x8004406Du);
constexpr uint32_t kCodecErrorText = 178; // "Error 0x%X inicializando codec (%s)"

// Two dates match when their day values and their validity status are equal.
bool SameDate(const COleDateTime& a, const COleDateTime& b)
{
    return a.GetDate() == b.GetDate() && a.GetStatus() == b.GetStatus();
}

} // namespace

CDownloadTask::~CDownloadTask()
{
    ClearRecords();
    ReleaseExporter();
}

CDownloadTask::CDownloadTask(const CDownloadTask& other)
    : m_id(other.m_id), m_shown(other.m_shown), m_state(other.m_state), m_reserved(other.m_reserved),
      m_from(other.m_from), m_to(other.m_to), m_camera(other.m_camera), m_options(other.m_options),
      m_exporterReady(other.m_exporterReady), m_exporter(other.m_exporter)
{
    CopyRecords(other.m_records);
    if (m_exporter != nullptr)
        m_exporter->AddRef();
}

CDownloadTask& CDownloadTask::operator=(const CDownloadTask& other)
{
    if (this != &other) {
        // The copy is made before anything changes, so a throwing copy leaves this task as it was;
        // the move then releases the old exporter.
        CDownloadTask copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The source's exporter pointer is nulled, so its destructor releases nothing.
CDownloadTask::CDownloadTask(CDownloadTask&& other) noexcept
    : m_id(other.m_id), m_shown(other.m_shown), m_state(other.m_state), m_reserved(other.m_reserved),
      m_from(other.m_from), m_to(other.m_to), m_camera(std::move(other.m_camera)), m_options(std::move(other.m_options)),
      m_cursor(other.m_cursor), m_exporterReady(other.m_exporterReady), m_records(std::move(other.m_records)),
      m_exporter(std::exchange(other.m_exporter, nullptr))
{
    // A moved-from vector's state is unspecified; clearing it gives the source an empty record
    // list.
    other.m_records.clear();
    TakeRun(other);
}

CDownloadTask& CDownloadTask::operator=(CDownloadTask&& other) noexcept
{
    if (this != &other) {
        ReleaseExporter();
        m_id = other.m_id;
        m_shown = other.m_shown;
        m_state = other.m_state;
        m_reserved = other.m_reserved;
        m_from = other.m_from;
        m_to = other.m_to;
        m_camera = std::move(other.m_camera);
        m_options = std::move(other.m_options);
        m_cursor = other.m_cursor;
        m_exporterReady = other.m_exporterReady;
        m_records = std::move(other.m_records);
        other.m_records.clear();
        m_exporter = std::exchange(other.m_exporter, nullptr);
        TakeRun(other);
    }
    return *this;
}

void CDownloadTask::TakeRun(CDownloadTask& other)
{
    m_listingPending = other.m_listingPending;
    m_downloadRequested = other.m_downloadRequested;
    m_exportUsed = other.m_exportUsed;
    m_workFolder = std::move(other.m_workFolder);
    m_outputPath = std::move(other.m_outputPath);
    m_failure = std::move(other.m_failure);
    m_progressMax = other.m_progressMax;
    m_progress = other.m_progress;
    m_percent = other.m_percent;
}

// Ids count up from 0 across the whole process; the atomic keeps them distinct when tasks are made
// on several threads.
int32_t CDownloadTask::NextId()
{
    static std::atomic<int32_t> next{0};
    return next.fetch_add(1);
}

// Tasks are equal by camera and date range alone; options and records do not matter.
bool CDownloadTask::operator==(const CDownloadTask& other) const
{
    return m_camera.IsSameCamera(other.m_camera) && SameDate(m_from, other.m_from) && SameDate(m_to, other.m_to);
}

bool CDownloadTask::Stamping() const
{
    return m_options.StampCamera || m_options.StampCenter || m_options.StampDate || m_options.StampTime;
}

int32_t CDownloadTask::ExportWidth() const
{
    // Both sides must be at least 1, or else both defaults are used: Width 800 with Height 0
    // exports at the default size.
    return m_options.Width >= 1 && m_options.Height >= 1 ? m_options.Width : kDefaultWidth;
}

int32_t CDownloadTask::ExportHeight() const
{
    return m_options.Width >= 1 && m_options.Height >= 1 ? m_options.Height : kDefaultHeight;
}

std::string CDownloadTask::OutputName() const
{
    // A bare name is made relative to the current folder: "cam.avi" becomes "./cam.avi". A name
    // with a slash or backslash is left as it is.
    const std::string& name = m_camera.FileName;
    if (name.find_first_of("/\\") == std::string::npos)
        return "./" + name;
    return name;
}

int32_t CDownloadTask::Init(std::string& error)
{
    if (m_exporter == nullptr) {
        m_exporter = CMultiformatExporter::Create(ExportWidth(), ExportHeight(), kExportFrameRate,
                                                  kExportQuality, Stamping());
        m_exporter->SetDeleteSources(true);
        // A task that runs every day keeps its file name: an earlier video is never
        // replaced, the new one gets the first free "NAME_(NNN).avi".
        m_exporter->SetKeepExisting(true);
        // An output without the pictures of a download it could not read is not the task's.
        m_exporter->SetAllInputsRequired(true);
        m_exporter->SetOutputName(OutputName());
    }
    // Start is tried again on each call after it has failed, since the flag stays 0.
    if (m_exporterReady == 0) {
        m_exporterReady = m_exporter->Start() ? 1 : 0;
        if (m_exporterReady == 0)
            error = StartError();
    }
    return m_exporterReady;
}

std::string CDownloadTask::StartError() const
{
    // File open and read failures give the writer's message and the output name; any other code is
    // formatted with the codec's name.
    const int32_t code = m_exporter->GetWriterError();
    if (code == CCompressedAviWriter::kErrorFileOpen || code == kErrorFileRead)
        return m_exporter->GetWriterMessage() + " (" + m_exporter->GetOutputName() + ")";
    return CStringTable::Format(kCodecErrorText, static_cast<unsigned>(code), m_exporter->GetCodecName().c_str());
}

void CDownloadTask::AddRecord(int64_t id, const COleDateTime& start, const COleDateTime& end, const std::string& text1,
                              const std::string& text2, int32_t value)
{
    m_records.push_back(std::make_unique<CRecordItem>(id, start, end, text1, text2, value));
}

void CDownloadTask::ClearRecords()
{
    m_records.clear();
}

void CDownloadTask::CopyRecords(const Records& from)
{
    // Each record is copied into a new object, so the two tasks never share records.
    m_records.reserve(from.size());
    for (const auto& record : from)
        m_records.push_back(std::make_unique<CRecordItem>(*record));
}

void CDownloadTask::ReleaseExporter()
{
    // The last reference destroys the exporter, which deletes an unfinished output itself;
    // a completed output has its final name and is never touched here.
    if (m_exporter != nullptr)
        std::exchange(m_exporter, nullptr)->Release();
}
