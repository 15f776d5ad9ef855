#pragma once

#include "platform/Event.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// A TCP socket in non-blocking mode whose events are handled on its own event thread: the
// thread waits on the socket and a wake descriptor, and calls OnConnect when a connection
// is made, OnReceive when data (or the end of the stream) can be read, OnOutOfBandData,
// OnSend when it asked to write, and OnClose when the connection ended. Error codes are
// errno values.
//
// Close(), called from another thread, hands the close to the event thread and waits for
// it while handling the calling thread's messages, so that a thread the socket sends
// messages to keeps answering; called on the event thread (from a handler) it closes at
// once. A derived class must call ShutdownEventThread() in its own destructor, so that no
// handler runs on a half-destroyed object.
//
// Each Create() starts a new connection: what the event thread learned of an earlier one
// (a hang-up, say) never reaches the new one.
class CFastSocket {
public:
    CFastSocket();
    virtual ~CFastSocket();
    CFastSocket(const CFastSocket&) = delete;
    CFastSocket& operator=(const CFastSocket&) = delete;

    // A new IPv4 stream socket; false (with errno) when it cannot be made.
    bool Create();
    // Starts connecting to a dotted address or a host name: 0 when started, else the
    // error (EINVAL when the name cannot be looked up).
    int Connect(const std::string& host, uint16_t port);
    // Closes the socket for `reason`, which OnClose receives if the peer's close comes
    // first. Waits for the event thread unless called on it. True when the socket was open
    // and this call closed it (false: it was closed already, by the peer or another call).
    virtual bool Close(int reason);
    // Closes a socket whose connect was never started or failed at once: the event thread
    // does not watch it, so nothing is waited for (and no messages are handled meanwhile).
    void CloseUnconnected();

    // Bytes read (> 0); 0 when the peer closed the stream; -1 with errno (EAGAIN: nothing
    // to read now).
    ssize_t Receive(void* buffer, size_t size);
    // Sends everything, waiting for room up to `timeoutMs`; the bytes sent.
    size_t Send(const void* data, size_t size, int timeoutMs = 10000);

    bool IsValid() const;
    // From any thread: OnUserEvent runs on the event thread soon after. Never blocks.
    void PostUserEvent();
    bool OnEventThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

protected:
    virtual void OnConnect() {}
    virtual void OnReceive() {}
    virtual void OnSend() {}
    virtual void OnOutOfBandData() {}
    virtual void OnClose(int error) { (void)error; }
    virtual void OnUserEvent() {}

    // Ends the event thread and waits for it (handling the caller's messages meanwhile).
    void ShutdownEventThread();

private:
    enum class Request { None, Close, Stop };
    // How often a Close that waits looks whether a new connection replaced the one it closes.
    static constexpr int kCloseCheckMs = 100;

    void Run();
    void Wake();
    void CloseSocketLocked();
    // The connection ended (by the peer, or a failed connect): OnClose with `error`.
    void HandlePeerClose(int error);
    void HandleSocketEvents(short events, uint64_t connection);

    mutable std::mutex m_mutex;
    int m_fd = -1;
    int m_wakeFd = -1;
    bool m_connecting = false;
    bool m_active = false;     // a connect was issued: the event thread watches the socket
    bool m_peerClosed = false; // Receive saw the end of the stream
    int m_closeReason = 0;
    bool m_closeRequested = false;
    bool m_stop = false;
    bool m_userEvent = false;
    uint64_t m_connection = 0; // counts Create() calls
    bool m_closedByRequest = false; // the last close was asked for by Close()
    CEvent m_closed{CEvent::ResetMode::Manual, true};
    CEvent m_threadEnded{CEvent::ResetMode::Manual};
    std::thread m_thread;
};
