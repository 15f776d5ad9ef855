#pragma once

#include "platform/MessageTarget.h"
#include "sequences/control/ConnectionSlot.h"
#include "sequences/control/DownloadWindow.h"
#include "sequences/protocol/RecordDetails.h"

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <mutex>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CCgiSequences;
class IRecorderClient;

// The sequences control: a host drives recorders through it by connection handle (any
// number the host chooses, e.g. a task id). Each open handle takes one of 20 connection
// slots with a recorder client chosen by the recorder type code. Results come back as
// return values, out parameters and, for requests whose reply arrives later, as signals.
//
// The control lives in its host's thread; every method must be called there. Replies of
// the recorder clients reach it as messages; a method that waits for a reply handles the
// thread's messages meanwhile, so signals of other connections may fire during the wait.
//
// Result codes: 0 done; -1 failed; -2 the answer comes as a signal; -3 the connection was
// cancelled (or closed) while waiting; -4 the wait time ran out; 6 the handle is already
// open; 7 no free connection; 8 unknown handle. A wait time of 0 or more waits that long;
// a negative wait time returns -2 at once.
//
// While a call waits on a connection, the host may close or cancel that connection from a
// handler; the waiting call then returns -3. A listing call on a connection where another
// call waits is refused with -1 (a download with 2) and LastErrorText says so: the reply
// that arrives belongs to the waiting call.
class CVTSequencesCtrl : public QObject {
    Q_OBJECT

public:
    static constexpr int kSlotCount = 20;
    // The timeout every recorder client gets.
    static constexpr uint32_t kClientTimeoutMs = 10000;
    static constexpr int16_t kNoDay = -1; // 65535 as a 16-bit result
    static constexpr char kClassId[] = "{79DB704D-8E6C-4C36-9DDB-64B2844C82BD}";
    static constexpr char kProgId[] = "VTSEQUENCES.VTSequencesCtrl.2";
    static constexpr char kControlName[] = "VTSequences2 Control";

    // Controls alive in the process (the library can be unloaded when there are none).
    static int LiveInstances() { return s_liveInstances.load(); }

    static constexpr uint32_t kKeepAlivePeriodMs = 1000;

    // keepAlivePeriodMs 0 runs no keep-alive timer (the host ticks with KeepAliveTick).
    explicit CVTSequencesCtrl(QObject* parent = nullptr, uint32_t keepAlivePeriodMs = kKeepAlivePeriodMs);
    ~CVTSequencesCtrl() override;

    int16_t Open(int32_t handle, int32_t type, const std::string& server, int16_t port, const std::string& user,
                 const std::string& password);
    int16_t Close(int32_t handle);

    // Days of a month with recordings: the first day, kNoDay when none.
    int16_t GetFirstDay(int32_t handle, const std::string& name, int16_t month, int16_t year, int32_t waitMs);
    int16_t GetFirstDayByGroup(int32_t handle, const std::string& name, int32_t group, int16_t month, int16_t year,
                               int32_t waitMs);
    int16_t GetNextDay(int32_t handle);

    // Recordings of a day (an automation date): the first record id, -1 when none.
    int64_t GetFirstRecord(int32_t handle, const std::string& name, double day, int32_t waitMs);
    int64_t GetNextRecord(int32_t handle);
    int16_t GetRecordDetails(int32_t handle, int64_t recordId, int32_t* start, int32_t* end, std::string* name,
                             std::string* description, int16_t* group, int16_t* format, int32_t waitMs);

    // Channels of the recorder: 0 and the first channel.
    int16_t GetFirstRecorder(int32_t handle, int32_t* group, std::string* name, std::string* description,
                             int32_t waitMs);
    int16_t GetFirstRecorderByGroup(int32_t handle, int32_t group, std::string* name, std::string* description,
                                    int32_t waitMs);
    int16_t GetNextRecorder(int32_t handle, int32_t* group, std::string* name, std::string* description);

    // ---- downloads ----
    // Downloads a record into `path` (its extension then follows what arrives: .mpg, .mp4
    // or .jpg). start and end are times of day in ms (-1: the whole record). 0 when the
    // download started; 2 when the connection has a download already; 8 unknown handle;
    // else the recorder client's result. The end comes as OnDownloadSequenceFinish.
    int16_t DownloadSequence(int32_t handle, int64_t recordId, const std::string& path, int32_t start, int32_t end,
                             int32_t period, const std::string& caption);
    // Downloads the records one after another into `folder`, named by their ids; the first
    // starts at the time of day of startDate, the last ends at that of endDate. The list
    // ends with the first failure among its records (one that could not be started counts)
    // unless it ends cancelled.
    int16_t DownloadMultipleSequences(int32_t handle, const std::vector<int64_t>& recordIds, const std::string& folder,
                                      double startDate, double endDate, int32_t period, const std::string& caption);
    // One picture of a record; the end comes as OnDownloadSnapshotFinish.
    int16_t DownloadSnapshot(int32_t handle, int64_t recordId, const std::string& path, int32_t time);
    // Ends the connection's current download (result 3). On a CGI recorder a list of
    // downloads goes on with its next record; a framed recorder's list ends with it.
    // Answers -1 (8 for an unknown handle).
    int16_t CancelDownloadSequence(int32_t handle, const std::string& name);

    // Marks the connection cancelled, ends its download and its list of downloads, aborts
    // its current command and wakes a waiting call. Answers -1 (8 for an unknown handle).
    int16_t Cancel(int32_t handle);

    // ---- players (CGI recorders, type codes 4, 9 and 5; others answer -1) ----
    // Plays a record to address:port. 0 with frameCount ("numframes") and duration
    // (numframes x frametime, -1 when the recorder gives neither); 9 when the connection
    // has a player already; -5 when the recorder refuses the credentials; -1 failure.
    int16_t PlayStart(int32_t handle, int64_t recordId, const std::string& address, int16_t port, int32_t start,
                      int32_t end, int32_t* frameCount, int32_t* duration);
    // The recorder's error code for stopping the connection's player (-1 without one).
    int16_t PlayStop(int32_t handle);
    // The frame number the player is at afterwards, -1 on failure.
    int32_t PlayContinue(int32_t handle);
    int32_t PlayNextFrame(int32_t handle);
    int32_t PlayPreviousframe(int32_t handle);
    int32_t PlayFrame(int32_t handle, int32_t frame);
    int32_t PlayPause(int32_t handle);
    // Playing speed in percent (100 normal, negative backwards): the recorder's error code;
    // 10 without a player; -1 for a rate of 0 or another type.
    int16_t PlayFramerate(int32_t handle, int32_t rate);

    // ---- recordings on the recorder (CGI recorders) ----
    // The new recording's id (-1 on failure), with the recorder's error code in *error.
    int64_t StartRecorder(int32_t handle, const std::string& name, const std::string& cameraAddress,
                          int16_t cameraPort, const std::string& camera, int16_t* error);
    int16_t StopRecorder(int32_t handle, const std::string& name);
    int16_t StartPreRecorder(int32_t handle, const std::string& name, const std::string& cameraAddress,
                             int16_t cameraPort, const std::string& camera, int32_t time);
    int16_t StopPreRecorder(int32_t handle, const std::string& name);
    int16_t DelRecord(int32_t handle, int64_t recordId);

    // ---- download progress windows ----
    // Keeps the show command for the connection's downloads and passes it to the current
    // one: 0, 13 when there is no download, 8 unknown handle.
    int16_t ShowDownloadWindow(int32_t handle, const std::string& name, int32_t showCommand);
    // Mode (0: closing a window cancels its download; other: it only hides it) and cancel
    // text for every download window, now and later. Answers 13.
    int16_t SetDownloadWindowMode(bool mode, const std::string& cancelText);
    // 1 when the connection's download window is shown, 0 when hidden, -1 without one.
    int32_t GetDownloadWindowStatus(int32_t handle, const std::string& name);

    // ---- keep-alive ----
    // Players and recordings on CGI recorders are refreshed every 16 ticks; a timer ticks
    // every second on the timer thread. KeepAliveTick makes one tick now.
    void KeepAliveTick();
    uint64_t KeepAliveTicks() const { return m_keepAliveTicks.load(); }

    // Kept for hosts that call them: they do nothing and answer 0.
    int16_t AddRecorder(int32_t handle, const std::string& name, const std::string& address);
    int16_t DelRecorder(int32_t handle, const std::string& name);

    // ---- for hosts and tests; not part of the automation interface ----
    // The type code the handle's connection keeps, -1 for an unknown handle.
    int32_t TypeCodeOf(int32_t handle) const;
    int OpenConnectionCount() const;
    // The progress kept for the connection's download, null when it has none.
    const CDownloadProgress* DownloadProgressOf(int32_t handle) const;
    // What went wrong last on the handle's connection in words ("HTTP status 401",
    // "Couldn't connect to server"), or on the last Open that failed. While a call waits on
    // the connection, the reason another call was refused meanwhile.
    std::string LastErrorText(int32_t handle) const;
    // Why the handle's last download or snapshot failed, in words ("" when it did not).
    std::string DownloadErrorText(int32_t handle) const;

signals:
    // Declared for hosts that connect to it; the control does not fire it.
    void OnClose(int handle, short code);
    void OnGetFirstDay(int handle, short day);
    void OnGetFirstRecord(int handle, qint64 recordId);
    // result 0 with the first channel; on failure the result code, which `group` carries
    // too, and empty texts.
    void OnGetFirstRecorder(int handle, int group, const QString& name, const QString& description, short result);
    void OnGetRecordDetails(int handle, qint64 recordId, int start, int end, const QString& name,
                            const QString& description, short group, short format, short result);
    // The last download of a request ended. kind: 1 .mpg, 2 .mp4, 3 .jpg, 4 Motion-JPEG
    // .avi (0: no file);
    // result 0 success, 3 cancelled, another negative value a failure.
    void OnDownloadSequenceFinish(int handle, const QString& path, int kind, int result);
    void OnDownloadSnapshotFinish(int handle, const QString& path, int result);
    void OnDownloadProgress(int handle, short percent);

private:
    using SlotTable = std::array<ConnectionSlot, kSlotCount>;

    // A method's hold on the connection it serves. The client and the slots stay alive for
    // the whole call, even when the host closes the connection, or destroys the control,
    // from a handler that runs while the call waits; Alive() tells whether the slot still
    // serves that same connection (the control's destruction frees every slot). A call
    // that finds it gone returns at once, touching nothing else of the control.
    struct SlotCall {
        std::shared_ptr<SlotTable> table;
        ConnectionSlot* slot = nullptr;
        std::shared_ptr<IRecorderClient> client;
        uint64_t generation = 0;
        bool Alive() const { return slot && slot->inUse && slot->generation == generation; }
    };

    ConnectionSlot* FindSlot(int32_t handle);
    const ConnectionSlot* FindSlot(int32_t handle) const;
    // The call's hold on the handle's connection: no slot for an unknown handle.
    SlotCall Begin(int32_t handle);
    SlotCall Begin(ConnectionSlot& slot);
    const IRecorderClient* Client(int index) const;
    // The CGI client of the slot, null for other types.
    CCgiSequences* CgiClient(int index) const;
    // The slot's CGI client, or the code to answer: 8 unknown handle, -1 another type.
    CCgiSequences* CgiClientOf(int32_t handle, int& failure);
    // The call on the handle's CGI client and its current player, or the failure of the handle.
    template <class Call>
    int32_t OnCurrentPlayer(int32_t handle, Call call);
    // Frees the slot and deletes its client.
    void Release(ConnectionSlot& slot);
    // Ends the wait of a call waiting on the slot.
    static void WakeWaitingCall(ConnectionSlot& slot);
    // Refuses a call because another waits on the slot: `code`, with the reason kept.
    static int Refuse(ConnectionSlot& slot, int code, const char* reason);

    // Sends a listing request for the slot and waits as asked: 0 when the reply is there
    // (its result in slot.replyResult), else -1, -2, -3 or -4.
    int AwaitListing(const SlotCall& call, int32_t waitMs, const std::function<bool()>& request);
    intptr_t OnNotify(uint32_t message, uintptr_t cookie, intptr_t result);
    // What a slot's client sends its messages with (their wParam): the slot's index and,
    // above it, which opening of the slot the client serves.
    static int ClientCookie(const ConnectionSlot& slot);
    static constexpr int kCookieOpenings = 1000000;
    void FireListingEvent(ConnectionSlot& slot, uint32_t message, int result);

    static int16_t TakeDays(IRecorderClient& client, int result);
    static int64_t TakeRecords(IRecorderClient& client, int result);
    static int16_t TakeRecorders(IRecorderClient& client, int result, int32_t* group, std::string* name,
                                 std::string* description);
    static int16_t TakeDetails(IRecorderClient& client, int result, RecordDetails& details);

    // Waits for a started download to get going, then keeps its progress: 0, or -3 when
    // the connection was cancelled or closed meanwhile.
    int AwaitDownloadStart(const SlotCall& call, int64_t recordId, const std::string& caption);
    void OnDownloadFinished(ConnectionSlot& slot, int result);
    // The result that ends a connection's downloads, the last one having ended with `last`.
    int DownloadsResult(const ConnectionSlot& slot, int last) const;
    void OnSnapshotFinished(ConnectionSlot& slot, int result);
    void OnProgressPercent(int percent, const CDownloadProgress* progress);
    CDownloadWindow* FindWindow(int32_t slot);
    const CDownloadWindow* FindWindow(int32_t slot) const;
    void AddWindow(const ConnectionSlot& slot, int64_t recordId, const std::string& caption);
    void RemoveWindow(int32_t slot);

    // Shared with the calls under way (SlotCall), which may outlive the control.
    const std::shared_ptr<SlotTable> m_slotTable = std::make_shared<SlotTable>();
    SlotTable& m_slots = *m_slotTable;
    std::list<CDownloadWindow> m_windows;
    // The client of each slot: framed protocol (type codes 1, 2), CGI with sequences (4, 9)
    // or with recordings (5).
    // Shared with the keep-alive pass on the timer thread (under m_clientsMutex).
    std::array<std::shared_ptr<IRecorderClient>, kSlotCount> m_clients;
    mutable std::mutex m_clientsMutex;
    uint32_t m_keepAliveTimer = 0;
    std::atomic<uint64_t> m_keepAliveTicks{0};
    static inline std::atomic<int> s_liveInstances{0};
    bool m_windowMode = false;
    std::string m_cancelText = "Cancelar";
    std::unique_ptr<CMessageTarget> m_notify;
    std::string m_lastOpenError;
};
