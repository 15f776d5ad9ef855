#pragma once

#include "platform/MessageTarget.h"
#include "sequences/download/DownloadSocket.h"
#include "sequences/protocol/DayList.h"
#include "sequences/protocol/HttpSession.h"
#include "sequences/protocol/HttpThread.h"
#include "sequences/protocol/Player.h"
#include "sequences/protocol/RecordDetails.h"
#include "sequences/protocol/Recorder.h"
#include "sequences/protocol/RecorderClient.h"
#include "sequences/protocol/RecorderEntry.h"

#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <vector>

// A client of a recorder driven through CGI requests over HTTP (type codes 4, 9 and 5).
// The two recorder families share every command but the sequence listing and the
// download; CMPEG4Sequences and CMpegSequences supply those and their reply keys.
//
// Listings are asynchronous: Request...() posts the request to the client's request
// thread, which sends the reply message (NotifyMessages.h) to the notification port with
// wParam = the slot and lParam = the request result. The owner then calls the matching
// Take...() with that result, on its own thread, to parse the stored reply lines.
//
// Commands are synchronous on the caller's thread through the client's own session; the
// keep-alive pass may run on another thread, so commands are serialised.
class CCgiSequences : public IRecorderClient {
public:
    // "No group" for day listings: groups from 65535 up are not sent.
    static constexpr int32_t kNoGroup = 65535;
    // Given to the request thread as the cookie of every listing.
    explicit CCgiSequences(int slot);
    ~CCgiSequences() override;
    CCgiSequences(const CCgiSequences&) = delete;
    CCgiSequences& operator=(const CCgiSequences&) = delete;

    // 0, or -1 when either session cannot be opened.
    int Open(const std::string& server, uint16_t port, const std::string& user, const std::string& password,
             CMessagePort notify, uint32_t timeoutMs) override;
    void Close() override;

    int Slot() const { return m_slot; }
    CHttpSession& Session() { return m_session; }
    // What went wrong with the last listing request (or the opening), in words.
    std::string ListingErrorText() const override
    {
        return m_thread.Session().GetLastError() != 0 ? m_thread.Session().LastErrorText() : m_session.LastErrorText();
    }

    // ---- listings ----
    // Dates are automation dates; 0 means no limit. status and group -1 are left out.
    bool RequestRecorders(double startDate, double endDate, int32_t status, int32_t group) override;
    bool RequestDays(const std::string& name, int month, int year, int32_t group = kNoGroup) override;
    // The recordings of the day `day` (an automation date).
    bool RequestRecords(const std::string& name, double day) override = 0;
    bool RequestRecordDetails(int64_t recordId) override;

    // 0 with the first channel, -1 when the reply holds none (or its first line has no
    // "name"), or the negative request result.
    int TakeRecorders(int result, RecorderEntry& first) override;
    // 0 with the next channel; -1 after the last.
    int NextRecorder(RecorderEntry& next) override;

    // The first day with recordings, CDayList::kEnd when none.
    uint16_t TakeDays(int result) override;
    uint16_t NextDay() override { return m_days.Next(); }
    int DayCount() const { return m_days.Count(); }

    virtual size_t RecordCount() const = 0;

    // ---- players ----
    // The player id, -1 on failure (error set from the reply), -5 when the recorder
    // refuses the credentials (status 401 or 407). numFrames and frameTime are -1 when
    // absent.
    int32_t PlayStart(int64_t recordId, const std::string& address, uint16_t port, int32_t start, int32_t end,
                      int32_t& numFrames, int32_t& frameTime, int16_t& error);
    // cancel-play for the listed player; the player leaves the list.
    int16_t PlayStop(int32_t playerId);
    // The current frame number, or -1.
    int32_t PlayPause(int32_t playerId);
    int32_t PlayContinue(int32_t playerId);
    int32_t PlayNextFrame(int32_t playerId);
    int32_t PlayPreviousFrame(int32_t playerId);
    int32_t PlayFrame(int32_t playerId, int32_t frame);
    // The error code of the reply, -1 on failure or for a rate of 0.
    int16_t PlayFramerate(int32_t playerId, int32_t ratePercent);
    // The listed player's id, -1 when there is none.
    int32_t CurrentPlayer() const;
    size_t PlayerCount() const;

    // speed-factor for a rate in percent (100 normal, negative backwards); 0 for rate 0.
    static int32_t SpeedFactor(int32_t ratePercent);

    // ---- recordings on the recorder ----
    // The new recording's id ("id", -1 when absent); error = "error" (0 when the reply
    // has an "id" and no "error", -1 on failure).
    int64_t StartRecorder(const std::string& name, const std::string& cameraAddress, uint16_t cameraPort,
                          const std::string& camera, int16_t& error);
    int16_t StopRecorder(const std::string& name);
    int16_t StartPreRecorder(const std::string& name, const std::string& cameraAddress, uint16_t cameraPort,
                             const std::string& camera, uint32_t time);
    int16_t StopPreRecorder(const std::string& name);
    size_t RecordingCount() const;

    int16_t DelRecord(int64_t recordId);

    // One keep-alive tick for every player and recording (see KeepAlive.h).
    void KeepAliveTick();

    // ---- downloads (one at a time, on the client's download socket) ----
    // Starts downloading a record into `path` (its extension then follows what arrives).
    // start and end are times of day in ms (-1: the whole record), period > 0 asks for one
    // picture per period. 0 when started; 65535 when the record is not known; else the
    // download socket's error.
    int DownloadSequence(int64_t recordId, const std::string& path, int32_t start, int32_t end,
                         int32_t period) override;
    // One picture of a record, `time` ms into it (negative: the recorder's choice).
    int DownloadSnapshot(int64_t recordId, const std::string& path, int32_t time) override;
    // Downloads the records one after another into `folder`, each as "<id>.avi" before its
    // extension follows what arrives. The first starts at the time of day of startDate and
    // the last ends at that of endDate (automation dates). 0 when one started; a record
    // that cannot be started is passed over.
    int DownloadMultipleSequences(const std::vector<int64_t>& ids, const std::string& folder, double startDate,
                                  double endDate, int32_t period) override;
    // Starts the next download of the list; false when none was started.
    bool StartNextDownload() override;
    // Ends the download in progress with result 3; a list goes on.
    void CancelDownload() override { m_download.Cancel(); }
    // Ends the download and forgets the list; aborts the current command.
    void Cancel() override;
    bool DownloadInProgress() const override { return m_download.IsBusy(); }
    std::string DownloadPath() const override { return m_download.OutputPath(); }
    std::string DownloadErrorText() const override { return m_download.ErrorText(); }
    int32_t DownloadKind() const override { return m_download.OutputKind(); }
    // The download socket reports percentages itself.
    int ProgressPercent(intptr_t message) const override { return static_cast<int>(message); }
    CDownloadSocket& Downloads() { return m_download; }

protected:
    // The download request for a record; false when the record is not known.
    virtual bool DownloadRequest(int64_t recordId, int32_t start, int32_t end, int32_t period,
                                 std::string& request) const = 0;
    // ",start=%d", ",end=%d" and ",period=%d", each only when given.
    static std::string SpanItems(int32_t start, int32_t end, int32_t period);
    // The low 32 bits of a record id, as the recorders' CGI takes it.
    static int32_t Low32(int64_t id);
    // A date's day, month and year for the listing requests.
    static bool SplitDate(double date, int& day, int& month, int& year);
    // Runs the listing request; false when it could not be posted.
    bool PostListing(const std::string& path, uint32_t replyMessage);
    // The stored reply lines up to the first empty one.
    std::vector<std::string> TakeReplyLines();

private:
    struct CommandReply {
        int result = -1;       // status, or -1 / -2
        int32_t lastError = 0; // the session's last error for this command (a refusing status)
        bool hasLine = false;  // a first logical line arrived with a 2xx status
        std::string line;
    };
    CommandReply RunCommand(const std::string& path);
    int16_t StatusCommand(const std::string& path);
    int32_t PlayerCommand(int32_t playerId, const std::string& path);

    const int m_slot;
    CHttpSession m_session;
    CHttpThread m_thread;
    std::mutex m_commandLock;      // one synchronous command at a time
    mutable std::mutex m_listLock; // players and recordings
    std::list<CPlayer> m_players;
    std::list<CRecorder> m_recordings;

    std::vector<std::string> m_recorderLines;
    size_t m_nextRecorderLine = 0;
    CDayList m_days;

    CDownloadSocket m_download;
    CMessagePort m_notify;
    std::deque<int64_t> m_pendingIds;
    std::string m_downloadFolder;
    int32_t m_listStartMs = -1;
    int32_t m_listEndMs = -1;
    int32_t m_listPeriod = 0;
    bool m_firstOfList = false;

    std::string m_server;
    uint16_t m_port = 0;
    std::string m_user;
    std::string m_password;
};
