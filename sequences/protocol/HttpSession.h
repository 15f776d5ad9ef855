#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

typedef void CURL;
typedef void CURLM;
struct curl_slist;

// How a session talks to its recorder. The defaults are those of the recorder clients'
// listing requests; the snapshot fetcher sets its own.
struct SHttpSessionOptions {
    // Where the reply's time limit starts counting.
    enum class Watchdog {
        FromHead,  // once the reply's head arrived: only the reading of the body is limited
        FromStart, // when the request starts: the whole exchange is limited
    };

    std::string userAgent = "Kivora ZU+";
    // Limit of one connect attempt; 0: the session's timeout.
    uint32_t connectTimeoutMs = 0;
    // Further attempts Open makes after a connect attempt was refused or timed out.
    int connectRetries = 0;
    Watchdog watchdog = Watchdog::FromHead;
};

// A synchronous HTTP session with one recorder: one GET at a time, the reply status,
// then the reply body as logical lines (see ReplyText.h) or as raw bytes.
//
// Results follow the recorders' client code: SendRequest gives the status for a 2xx reply
// (last error 0), -2 for another status (last error = the status) and -1 for a transport
// failure (last error = the libcurl error code). A watchdog limits each reply: once
// `timeout` ms have passed after the reply's head arrived (or after the request started,
// as the options say), the transfer is cut and the reader gets only what arrived before
// (ReadLine drops an unfinished last line; Read hands out every byte).
//
// The session lock guards the transfer: Open, SendRequest, ReadLine, Read, QueryStatus and
// CloseRequest take it; the watchdog, AbortRequest and Interrupt never block on it. One
// easy handle serves every request, so the connection is reused between requests.
class CHttpSession {
public:
    static constexpr uint32_t kDefaultTimeoutMs = 2000;
    // A reply body larger than this is cut like a late one: listing replies are far smaller.
    static constexpr size_t kMaxReplyBytes = 8u << 20;
    static constexpr int kMaxConnectRetries = 10;

    explicit CHttpSession(SHttpSessionOptions options = {});
    ~CHttpSession();
    CHttpSession(const CHttpSession&) = delete;
    CHttpSession& operator=(const CHttpSession&) = delete;

    // Used by the next Open and by every later request.
    void SetTimeout(uint32_t timeoutMs);
    uint32_t Timeout() const { return m_timeoutMs.load(); }
    // Used by the next Open and by every request after it.
    void SetOptions(const SHttpSessionOptions& options);

    // Connects to the recorder to check that it can be reached, with as many further
    // attempts as the options allow. 0, or -1 (last error = the libcurl error code). The
    // credentials answer Basic and Digest challenges.
    int Open(const std::string& server, uint16_t port, const std::string& user, const std::string& password);
    // path has no leading "/". Characters that cannot travel in a request target are
    // percent-encoded; everything else goes as it is.
    int SendRequest(const std::string& path);
    bool ReadLine(std::string& out);
    // Reads reply body bytes into `buffer` until `size` of them are there or the reply
    // ended (or was cut); gives how many. 0 when there is no request or nothing is left.
    size_t Read(uint8_t* buffer, size_t size);
    // The Content-Length the reply announced; -1 when it announced none or there is no
    // request.
    int64_t ContentLength();
    // Status of the current request; 0 when there is none.
    int QueryStatus();
    void CloseRequest();
    void Close();
    bool IsOpen() const;

    int32_t GetLastError() const { return m_lastError.load(); }
    // The last error in words ("HTTP status 404", libcurl's text for a failure).
    std::string LastErrorText() const;

    // From any thread: cuts the current reply now, as the watchdog does.
    void AbortRequest();
    // From any thread: cuts the current reply or connect attempt now, and makes every Open
    // and request fail at once until ClearInterrupt. An owner that decides under its own
    // lock whether to start a request calls both under that lock, so an Interrupt can never
    // be missed by a request about to start.
    void Interrupt();
    void ClearInterrupt();

private:
    enum class Transfer { None, Running, Finished, Cut };

    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);

    bool CreateHandlesLocked();
    void ReleaseHandlesLocked();
    // One connect to `url` on the multi handle, cut by an abort; libcurl's result.
    int ConnectOnceLocked(const std::string& url, uint32_t connectTimeoutMs);
    bool CutRequested() const;
    void WakeTransfer();
    void CloseRequestLocked();
    void StopTransferLocked(Transfer outcome);
    // Runs the transfer until `enough()` holds, the transfer ends or the deadline passes.
    template <typename Predicate> void DriveLocked(Predicate enough);
    bool StatusKnownLocked() const;
    bool ReadPieceLocked(std::string& piece);
    void ArmWatchdogLocked(uint32_t delayMs);
    void KillWatchdog();
    void OnWatchdog();

    mutable std::mutex m_lock;
    std::mutex m_wakeLock; // keeps m_multi alive while a waker uses it
    CURL* m_easy = nullptr;
    CURLM* m_multi = nullptr;
    curl_slist* m_headers = nullptr;
    std::string m_baseUrl;
    std::string m_user;
    std::string m_password;
    SHttpSessionOptions m_options;

    bool m_requestOpen = false;
    Transfer m_transfer = Transfer::None;
    int m_transferError = 0;
    long m_headerStatus = 0;   // status line of the header block being received
    int64_t m_contentLength = -1; // of the header block being received
    bool m_headersDone = false;
    bool m_bodyStarted = false;
    size_t m_bodyBytes = 0;
    std::string m_buffer;      // received body not yet read
    size_t m_readPos = 0;
    std::chrono::steady_clock::time_point m_deadline;

    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_interrupted{false};
    std::atomic<uint32_t> m_watchdog{0};
    std::atomic<uint32_t> m_timeoutMs{kDefaultTimeoutMs};
    std::atomic<int32_t> m_lastError{0};
};
