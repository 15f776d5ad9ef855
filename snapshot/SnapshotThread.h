#pragma once

#include "platform/Event.h"
#include "platform/MessageTarget.h"
#include "sequences/protocol/HttpSession.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Fetches one camera's live picture from a recorder at a fixed period, on a worker thread
// of its own (started at construction, lowest priority, named "snapshot"), and hands each
// picture to the control by a blocking message: the worker waits until the control has
// handled it, so the picture's bytes stay valid meanwhile.
//
// Start only stores the order and wakes the worker: opening the session, connecting and
// every request happen on the worker, and their failures reach the control as messages.
// A refresh period counts from the start of one request to the start of the next; after a
// failure the whole period (5 s in one-shot mode) is waited. A refresh below 1 asks for one
// picture: after it the worker is idle again, ready for the next Start.
//
// Stop and Quit cut a request in progress at once, and drop a message the control has not
// taken yet; no request starts after them. None of Start, Stop and Quit waits for the
// network. Quit must not be called while handling one of the worker's messages.
class CSnapshotThread {
public:
    enum SnapshotMessage : uint32_t {
        kSnapshotPicture = 1094,     // wParam: const uint8_t* of the picture, lParam: its length
        kSnapshotFailed = 1095,      // 0, 0: no picture (connection, status, empty or refused)
        kSnapshotOneShotDone = 1096, // 0, 0: right after the one picture of a one-shot order
    };

    // What a picture may be at most; a longer one is refused (kSnapshotFailed).
    static constexpr size_t kMaxPictureBytes = 4u << 20;
    // The picture buffer's first size; it grows to the longest picture seen.
    static constexpr size_t kInitialBufferBytes = 131072;
    // Limit of one request, counted from its start.
    static constexpr uint32_t kRequestTimeoutMs = 2000;
    static constexpr uint32_t kDefaultConnectTimeoutMs = 2000;
    // The connect timeout of a one-shot refresh (period -1).
    static constexpr uint32_t kRefreshConnectTimeoutMs = 5000;
    // The wait after a failure in one-shot mode.
    static constexpr int32_t kOneShotRetryMs = 5000;
    static constexpr int kConnectRetries = 2;
    static constexpr char kUserAgent[] = "Veltrisco Vududov";

    explicit CSnapshotThread(CMessagePort control);
    // Stop, then Quit.
    ~CSnapshotThread();
    CSnapshotThread(const CSnapshotThread&) = delete;
    CSnapshotThread& operator=(const CSnapshotThread&) = delete;

    // False when already running (or quit).
    bool Start(const std::string& server, uint16_t port, const std::string& user, const std::string& password,
               uint32_t camera, int32_t refreshMs);
    // False when not running.
    bool Stop();
    // Ends the worker and waits for it.
    void Quit();

    // The connect timeout for a refresh period: whole seconds of the period, the default
    // below one second, kRefreshConnectTimeoutMs for -1.
    static uint32_t ConnectTimeoutMs(int32_t refreshMs);

private:
    struct SOrder {
        std::string server;
        uint16_t port = 80;
        std::string user;
        std::string password;
        std::string path;
        int32_t refreshMs = 0;
        uint64_t run = 0;                // which Start this order came from
        std::shared_ptr<CEvent> abandon; // set when the run ends: drops its untaken messages
        bool reopen = false;             // the session must be opened for this order
    };
    enum class Turn { Quit, Idle, Fetch };

    void Run();
    // One pass of the worker; false once it must end.
    bool Step();
    // Makes the current order the worker's own when it is new.
    Turn TakeOrder();
    // The picture's length, 0 for no picture.
    size_t Fetch(const SOrder& order);
    bool OpenSession(const SOrder& order);
    size_t ReadPicture();
    // Tells the control how the fetch went; gives how long to wait before the next pass.
    int Report(const SOrder& order, size_t bytes, std::chrono::steady_clock::time_point started);
    bool IsCurrent(const SOrder& order);
    // Ends a one-shot order that is still current; false when it was stopped meanwhile.
    bool FinishOneShot(const SOrder& order);
    void Send(const SOrder& order, uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Ends the current run: its request is cut, its untaken messages dropped. Needs m_mutex.
    void EndRunLocked();

    const CMessagePort m_control;
    CHttpSession m_session;
    CEvent m_wake{CEvent::ResetMode::Auto};
    // The worker's own.
    std::vector<uint8_t> m_buffer;
    SOrder m_current;

    std::mutex m_mutex; // guards the order and the flags
    SOrder m_order; // the latest Start's
    uint64_t m_run = 0;
    bool m_running = false;
    bool m_quit = false;

    std::thread m_thread; // last: starts once everything above is ready
};
