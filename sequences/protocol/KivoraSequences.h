#pragma once

#include "platform/Event.h"
#include "sequences/download/AVIMJPEG.h"
#include "sequences/download/FileWriter.h"
#include "sequences/protocol/DownloadPlan.h"
#include "sequences/protocol/RecorderClient.h"
#include "sequences/protocol/VideoRecord.h"
#include "sequences/protocol/VideoSequenceProtocol.h"

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Client of the recorders of type codes 1 and 2 over the framed protocol. Every operation
// opens a session (connect and log in), sends its commands and ends the session: the days
// of a month with recordings (177), the recordings of a day as two twelve-hour sequence
// queries (183), and downloads (180, then one frame data message 181 per frame) into a
// Motion-JPEG AVI file, or into a raw file for a snapshot.
//
// Downloads are written under their final names plus ".part" and renamed when complete; a
// download that fails or is cancelled leaves no file under its final name. A list whose
// member failed ends with that member's failure.
//
// One operation at a time; another is refused (a download with result 9). Results: 0 done,
// -1 the connection failed or the recorder closed it, -4 no login within 10 s, -5 login
// refused, 3 cancelled; a download that cannot start: 5 no sequence in the span, 14 the
// AVI file cannot be created, 65535 the snapshot file cannot be created.
class CKivoraSequences final : public CVideoSequenceProtocol, public IRecorderClient {
public:
    static constexpr int32_t kAviFile = 4;
    static constexpr int kBusy = 9;
    static constexpr int kNoSequence = 5;
    static constexpr int kAviNotCreated = 14;
    static constexpr int kSnapshotNotCreated = 65535;
    // Bounds on what a recorder may list.
    static constexpr size_t kMaxRecords = 100000;
    static constexpr size_t kMaxSequences = 1000000;

    enum class State { Idle, Days, Records, Download, Snapshot, DownloadAfterListing, SnapshotAfterListing, Details };

    // What a frame message (kJpegFrame) points to; valid only while it is handled.
    struct FrameMessage {
        uint8_t tag = 0;
        const uint8_t* frame = nullptr;
        size_t length = 0;
    };

    explicit CKivoraSequences(int slot);
    ~CKivoraSequences() override;

    int Open(const std::string& server, uint16_t port, const std::string& user, const std::string& password,
             CMessagePort notify, uint32_t timeoutMs) override;
    void Close() override;

    bool RequestRecorders(double, double, int32_t, int32_t) override { return false; }
    int TakeRecorders(int, RecorderEntry&) override { return -1; }
    int NextRecorder(RecorderEntry&) override { return -1; }

    // The name is not used: the recorder lists the days of all its cameras.
    bool RequestDays(const std::string& name, int month, int year, int32_t group) override;
    uint16_t TakeDays(int result) override;
    uint16_t NextDay() override;

    // The name is the camera number whose records are walked ("" or "-1": every camera).
    bool RequestRecords(const std::string& name, double day) override;
    int64_t TakeRecords(int result) override;
    int64_t NextRecord() override;

    bool FindRecordDetails(int64_t recordId, RecordDetails& out) const override;
    bool RequestRecordDetails(int64_t recordId) override;
    int TakeRecordDetails(int result) override;
    RecordDetails Details() const override;
    std::string ListingErrorText() const override;

    int DownloadSequence(int64_t recordId, const std::string& path, int32_t start, int32_t end,
                         int32_t period) override;
    int DownloadMultipleSequences(const std::vector<int64_t>& ids, const std::string& folder, double startDate,
                                  double endDate, int32_t period) override;
    // `time` is an offset in ms into the record (negative: its start).
    int DownloadSnapshot(int64_t recordId, const std::string& path, int32_t time) override;
    bool StartNextDownload() override { return false; } // the list runs by itself
    void CancelDownload() override;
    void Cancel() override;
    CEvent* DownloadStartEvent() override { return &m_started; }
    bool DownloadInProgress() const override;
    std::string DownloadPath() const override;
    std::string DownloadErrorText() const override;
    int32_t DownloadKind() const override { return kAviFile; }
    // A progress message carries a frame's time of day: its share of the download.
    int ProgressPercent(intptr_t message) const override;

    State CurrentState() const;
    std::vector<CVideoRecord> Records() const;

private:
    // The recorder's hooks (event thread).
    void OnLoggedIn() override;
    void OnSessionLost(int result) override;
    void OnReply(uint8_t command, const uint8_t* payload, size_t length) override;
    size_t OnFrames(uint8_t tag, uint8_t* data, size_t length) override;
    void OnSequenceListEntry(const uint8_t* entry) override;
    void OnReplyRefused(uint8_t command) override;

    // Sends the current state's command: days, sequences, a frame request.
    void SendStateCommand();
    void SendSequenceQuery();
    void SendFrameRequest();
    // Starts what the state says: with the session open (event thread) the command goes at
    // once, otherwise a session is opened. False when the connection cannot be started.
    bool Launch();
    void SetDayContext(int day, int month, int year);

    // Prepares a download or snapshot (lock held): 0 and the next state, or the refusal.
    int PrepareDownloadLocked(int64_t recordId, const std::string& path, int32_t start, int32_t end, int32_t period,
                              bool snapshot, State& next);
    // Prepares the next id of a download list (lock held): 0 when one is prepared.
    int PrepareNextOfListLocked(State& next);
    // The operation ended with `result`.
    void Complete(int result);
    void CompleteDownload(int result);
    // Closes the AVI or snapshot file and gives it its final name when `result` is 0; the
    // result that stands (-1 when the file could not be completed).
    int FinishAviLocked(int result);
    int FinishSnapshotLocked(int result);
    // Closes what is open and removes it: the download did not complete.
    void DiscardFilesLocked();
    // Keeps the first failure of a list's members.
    void NoteListResultLocked(int result);
    void Post(uint32_t message, int result);
    void SetError(const std::string& text);
    const CVideoRecord* FindRecordLocked(int64_t recordId) const;
    void ClearRecordsLocked();

    const int m_slot;
    CMessagePort m_notify;
    mutable std::mutex m_mutex; // the state and the lists, shared with the control's thread
    State m_state = State::Idle;
    std::string m_error;

    // Day context of the current command.
    int m_day = 0;
    int m_month = 0;
    int m_year = 0;
    uint8_t m_hour = 0;

    std::vector<uint16_t> m_days;
    int m_daysMonth = -1;
    int m_daysYear = -1;
    size_t m_nextDay = 0;

    std::vector<CVideoRecord> m_records;
    std::unordered_map<int64_t, size_t> m_recordIndex;
    size_t m_sequenceCount = 0;
    bool m_recordsListed = false;
    int m_cameraFilter = -1;
    size_t m_nextRecord = 0;
    int64_t m_detailsId = -1;
    RecordDetails m_details;

    // The download in progress.
    CDownloadPlan m_plan;
    CDownloadPlan::Request m_request;
    CVideoRecord m_record;
    uint32_t m_expected = 0;
    int64_t m_pendingId = -1;
    std::string m_path;
    int32_t m_pendingStart = -1;
    int32_t m_pendingEnd = -1;
    int32_t m_pendingPeriod = 0;
    CAVIMJPEG m_avi;
    CFileWriter m_raw;
    CEvent m_started{CEvent::ResetMode::Manual};

    // A download list.
    std::deque<int64_t> m_pendingIds;
    std::string m_folder;
    double m_listStartDate = 0;
    double m_listEndDate = 0;
    int32_t m_listPeriod = 0;
    size_t m_listTotal = 1;
    size_t m_listIndex = 1;
    int m_listFailure = 0;
};
