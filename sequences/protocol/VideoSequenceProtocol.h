#pragma once

#include "sequences/download/FastSocket.h"
#include "sequences/download/MD5.h"
#include "sequences/protocol/FramedReader.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The framed protocol of recorders of type codes 1 and 2, on one TCP connection: the
// framing of messages both ways, and the login that answers the recorder's challenge with
// MD5(challenge + password). A derived class sends its commands once logged in and gets
// the recorder's replies. A session ends with kLoginTimedOut when nothing comes from the
// recorder for kConnectTimeoutMs, while connecting and logging in as later.
//
// Messages to the recorder: 0xA0, one length byte (the command plus the payload), the
// command, the payload, 0xA1. From the recorder: see CFramedReader.
class CVideoSequenceProtocol : public CFastSocket, private IFramedMessageSink {
public:
    static constexpr uint16_t kDefaultPort = 2001;
    static constexpr uint32_t kConnectTimeoutMs = 10000;
    static constexpr size_t kMaxPayload = 254;
    enum Command : uint8_t {
        kLogin = 0xC0,
        kLoginAnswer = 0xC1,
        kDayList = 0xB1,
        kSequenceList = 0xB7,
        kDownload = 0xB4,
        kFrameData = 0xB5,
    };
    // How a session that did not get going ends.
    static constexpr int kConnectFailed = -1;
    static constexpr int kLoginTimedOut = -4;
    static constexpr int kLoginRefused = -5;

    CVideoSequenceProtocol();
    ~CVideoSequenceProtocol() override;

    void SetConnection(const std::string& host, uint16_t port, const std::string& user, const std::string& password);

    // The bytes of a message to the recorder; empty when the payload is too long.
    static std::vector<uint8_t> Frame(uint8_t command, const uint8_t* payload, size_t length);
    // The answer to a login challenge.
    static CMD5::Digest LoginAnswer(const uint8_t* challenge, size_t length, const std::string& password);

protected:
    // Connects and logs in: OnLoggedIn follows on the event thread, or OnSessionLost. False
    // when the connection cannot even be started (nothing follows then).
    bool StartSession();
    bool IsSessionOpen() const { return m_loggedIn.load(); }
    // False when it could not be sent.
    bool SendCommand(uint8_t command, const uint8_t* payload = nullptr, size_t length = 0);
    // Closes the connection; nothing follows. Any thread.
    void EndSession();
    // Stops the event thread and the connect timer: call in the destructor of the derived class.
    void Shutdown();

    virtual void OnLoggedIn() = 0;
    // The session ended without EndSession: kConnectFailed, kLoginTimedOut, kLoginRefused,
    // or -1 when the recorder closed the connection.
    virtual void OnSessionLost(int result) = 0;
    virtual void OnReply(uint8_t command, const uint8_t* payload, size_t length) = 0;
    // Frame data while it arrives (see CFramedReader); how many bytes were taken.
    virtual size_t OnFrames(uint8_t tag, uint8_t* data, size_t length) = 0;
    virtual void OnSequenceListEntry(const uint8_t* entry) = 0;
    // A reply that cannot be held is skipped; RefusedReplyText() names it and its length.
    virtual void OnReplyRefused(uint8_t command) = 0;
    // Why the last reply was refused, e.g. "a reply 177 of 200000 bytes is longer than the
    // receive buffer of 131072 bytes".
    std::string RefusedReplyText() const { return m_reader.RefusalText(); }

private:
    void OnConnect() override;
    void OnReceive() override;
    void OnClose(int error) override;
    void OnUserEvent() override;

    void OnMessage(uint8_t command, const uint8_t* payload, size_t length) override;
    size_t OnFrameData(uint8_t tag, uint8_t* data, size_t length) override;
    void OnSequenceEntry(const uint8_t* entry) override;
    void OnMessageRefused(uint8_t command) override;

    void StopConnectTimer();
    void ArmTimer(uint32_t delayMs);
    static uint32_t NowMs();
    void LoseSession(int result);
    bool FeedIsCurrent() const;

    CFramedReader m_reader;
    std::vector<uint8_t> m_chunk;
    std::string m_host = "127.0.0.1";
    uint16_t m_port = kDefaultPort;
    std::string m_user;
    std::string m_password;
    std::atomic<bool> m_connecting{false};
    std::atomic<bool> m_loggedIn{false};
    std::atomic<bool> m_timedOut{false};
    std::atomic<uint32_t> m_connectTimer{0};
    std::atomic<uint32_t> m_lastActivityMs{0};
    std::atomic<uint64_t> m_session{0}; // counts StartSession calls
    uint64_t m_feedSession = 0;         // the session whose bytes the event thread reads
};
