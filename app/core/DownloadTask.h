#pragma once

#include "app/core/RecordItem.h"
#include "platform/OleDateTime.h"
#include "tasks/Cameras.h"
#include "tasks/DownloadOptions.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MultiFormatExporter {
class CMultiformatExporter;
}

// One queued download: a camera of a recorder over an interval, the recordings selected for
// it and the exporter that turns the downloaded files into the camera's video file.
//
// Copies share the exporter (it is reference counted) and get their own copy of the
// records, with the listing cursor back at its start. The exporter goes with the last task
// that refers to it; destroying it deletes an output that was not completed (the ".part"
// file), while a completed output, under its final name, always stays.
class CDownloadTask {
public:
    using Records = std::vector<std::unique_ptr<CRecordItem>>;

    // Frame size used when the options give none.
    static constexpr int32_t kDefaultWidth = 352;
    static constexpr int32_t kDefaultHeight = 288;

    CDownloadTask() = default;
    ~CDownloadTask();
    CDownloadTask(const CDownloadTask& other);
    CDownloadTask& operator=(const CDownloadTask& other);
    CDownloadTask(CDownloadTask&& other) noexcept;
    CDownloadTask& operator=(CDownloadTask&& other) noexcept;

    // The next task id of this process: 0, 1, 2, ... (safe from any thread).
    static int32_t NextId();

    // The same camera (see CCameras::IsSameCamera) over the same interval, the dates
    // compared by value and validity (two invalid dates of the same value are equal).
    bool operator==(const CDownloadTask& other) const;

    // Creates the exporter when there is none and starts it unless that succeeded before.
    // Returns the ready result (nonzero = ready). On failure `error` says why, for the
    // caller to show; the caller then drops the task.
    int32_t Init(std::string& error);

    void AddRecord(int64_t id, const COleDateTime& start, const COleDateTime& end, const std::string& text1,
                   const std::string& text2, int32_t value);
    void ClearRecords();
    // In the order they were added: front() is the head, back() the tail, size() the count.
    const Records& GetRecords() const { return m_records; }

    // Whether the pictures get any stamp.
    bool Stamping() const;
    // The size of the exported pictures: the options' size, or the default when they give
    // no width or height.
    int32_t ExportWidth() const;
    int32_t ExportHeight() const;
    // The name given to the exporter: the camera's file, in the current folder when it
    // names no folder.
    std::string OutputName() const;
    // The shared exporter, or null before Init. Owned by the tasks: do not keep it past them.
    MultiFormatExporter::CMultiformatExporter* GetExporter() const { return m_exporter; }

    int32_t m_id = -1;      // given when queued; also the connection handle of the control
    int32_t m_shown = 0;    // the control's download window is shown for this task
    int32_t m_state = 0;    // 0 to 9
    int32_t m_reserved = 0; // copied with the task, not otherwise used
    COleDateTime m_from = COleDateTime::Invalid();
    COleDateTime m_to = COleDateTime::Invalid();
    CCameras m_camera;
    DOWNLOADOPTIONS m_options;
    COleDateTime m_cursor;       // day being listed during a run
    int32_t m_exporterReady = 0; // nonzero once the exporter started

    // ---- the run under way (not copied: a copy starts with none) ----
    bool m_listingPending = false;    // a first-record answer is awaited as an event
    bool m_downloadRequested = false; // the download of the kept records was asked for
    bool m_exportUsed = false;        // the exporter's run got inputs or was cancelled
    std::string m_workFolder;         // where the run's downloads go ("" when none made)
    std::string m_outputPath;         // the exported file, once the task completed
    std::string m_failure;            // why the last run failed, in words ("" when unknown)
    int32_t m_progressMax = 100;      // the progress bar's range is 0 to this
    int32_t m_progress = 0;
    int32_t m_percent = -1;           // the percent column (-1: empty)

private:
    void CopyRecords(const Records& from);
    // Moves the state of the run under way from `other`.
    void TakeRun(CDownloadTask& other);
    void ReleaseExporter();
    // The message for an exporter that did not start.
    std::string StartError() const;

    Records m_records;
    MultiFormatExporter::CMultiformatExporter* m_exporter = nullptr; // one reference of ours
};
