#include "sequences/download/FastSocket.h"

#include "platform/PumpingWait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

CFastSocket::CFastSocket()
{
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_thread = std::thread([this] { Run(); });
}

CFastSocket::~CFastSocket()
{
    ShutdownEventThread();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void CFastSocket::ShutdownEventThread()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    Wake();
    if (!OnEventThread()) {
        WaitPumping(m_threadEnded, -1);
        m_thread.join();
    } else {
        m_thread.detach(); // cannot wait for ourselves; the thread ends after this handler
    }
    std::lock_guard lock(m_mutex);
    CloseSocketLocked();
    m_closed.Set();
}

void CFastSocket::Wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

bool CFastSocket::Create()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard lock(m_mutex);
    CloseSocketLocked();
    m_fd = fd;
    m_connecting = false;
    m_active = false;
    m_peerClosed = false;
    m_closeReason = 0;
    m_closeRequested = false;
    m_closedByRequest = false;
    ++m_connection;
    m_closed.Reset();
    return true;
}

int CFastSocket::Connect(const std::string& host, uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
            return EINVAL;
        address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return EBADF;
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)
        return errno;
    m_connecting = true; // OnConnect comes from the event thread either way
    m_active = true;
    Wake();
    return 0;
}

void CFastSocket::PostUserEvent()
{
    {
        std::lock_guard lock(m_mutex);
        m_userEvent = true;
    }
    Wake();
}

bool CFastSocket::IsValid() const
{
    std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

bool CFastSocket::Close(int reason)
{
    if (OnEventThread()) {
        // Nothing else watches the socket while a handler runs: close it now, so that no
        // request is left behind for a later connection.
        std::lock_guard lock(m_mutex);
        if (m_fd < 0)
            return false;
        m_closeReason = reason;
        CloseSocketLocked();
        m_closeRequested = false;
        m_closedByRequest = true;
        m_closed.Set();
        return true;
    }
    uint64_t connection;
    {
        std::lock_guard lock(m_mutex);
        if (m_fd < 0)
            return false;
        m_closeReason = reason;
        m_closeRequested = true;
        connection = m_connection;
    }
    Wake();
    // The event thread may close the socket itself and, from the same handler, start the
    // next connection, which clears the signal again before this thread sees it: a new
    // connection also means this one is closed.
    for (;;) {
        if (WaitPumping(m_closed, kCloseCheckMs) == WaitOutcome::Signalled)
            break;
        std::lock_guard lock(m_mutex);
        if (m_connection != connection)
            break;
    }
    // The peer's close may have come first: then OnClose ran for it, not this call.
    std::lock_guard lock(m_mutex);
    return m_connection == connection && m_closedByRequest;
}

void CFastSocket::CloseUnconnected()
{
    std::lock_guard lock(m_mutex);
    if (m_active)
        return; // watched by the event thread: only Close() may end it
    CloseSocketLocked();
    m_closeRequested = false;
    m_closed.Set();
}

void CFastSocket::CloseSocketLocked()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_connecting = false;
    m_active = false;
}

ssize_t CFastSocket::Receive(void* buffer, size_t size)
{
    int fd;
    {
        std::lock_guard lock(m_mutex);
        fd = m_fd;
    }
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, size, 0);
        if (got >= 0 || errno != EINTR) {
            if (got == 0 && size > 0) {
                std::lock_guard lock(m_mutex);
                m_peerClosed = true;
            }
            return got;
        }
    }
}

size_t CFastSocket::Send(const void* data, size_t size, int timeoutMs)
{
    int fd;
    {
        std::lock_guard lock(m_mutex);
        fd = m_fd;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (fd >= 0 && sent < size) {
        const ssize_t n = ::send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLOUT, 0};
        if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            break;
    }
    return sent;
}

void CFastSocket::HandlePeerClose(int error)
{
    int reason;
    {
        std::lock_guard lock(m_mutex);
        CloseSocketLocked();
        reason = error != 0 ? error : m_closeReason;
        m_closeRequested = false;
        m_closedByRequest = false;
    }
    m_closed.Set();
    OnClose(reason);
}

void CFastSocket::HandleSocketEvents(short events, uint64_t connection)
{
    bool connecting;
    {
        std::lock_guard lock(m_mutex);
        if (m_connection != connection)
            return; // the events came from a connection that is gone
        connecting = m_connecting;
    }
    if (connecting) {
        if (!(events & (POLLOUT | POLLERR | POLLHUP)))
            return;
        int error = 0;
        socklen_t length = sizeof error;
        {
            std::lock_guard lock(m_mutex);
            if (m_fd < 0 || m_connection != connection)
                return;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
            m_connecting = false;
        }
        if (error != 0) {
            HandlePeerClose(error);
            return;
        }
        OnConnect();
        return;
    }
    if (events & POLLPRI)
        OnOutOfBandData();
    if (events & (POLLIN | POLLHUP | POLLERR)) {
        OnReceive();
        bool ended;
        {
            std::lock_guard lock(m_mutex);
            // The handler may have ended this connection, and whoever learned of that may
            // have started the next one already: the events seen belong to the old one.
            const bool same = m_fd >= 0 && m_connection == connection;
            int pending = 0;
            // A hang-up with nothing left to read ends the connection even when the
            // handler did not read.
            const bool drained = same && (events & (POLLHUP | POLLERR)) &&
                                 ::ioctl(m_fd, FIONREAD, &pending) == 0 && pending == 0;
            ended = same && !m_closeRequested && (m_peerClosed || drained);
        }
        if (ended)
            HandlePeerClose(0);
    }
}

void CFastSocket::Run()
{
    pthread_setname_np(pthread_self(), "socket-events");
    for (;;) {
        int fd;
        bool connecting;
        bool userEvent;
        uint64_t connection;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                break;
            userEvent = m_userEvent;
            m_userEvent = false;
        }
        if (userEvent) {
            OnUserEvent();
            continue;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_closeRequested) {
                CloseSocketLocked();
                m_closeRequested = false;
                m_closedByRequest = true;
                m_closed.Set();
                continue;
            }
            // A socket is watched once its connect was issued, not before.
            fd = m_active ? m_fd : -1;
            connecting = m_connecting;
            connection = m_connection;
        }
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {fd, static_cast<short>(connecting ? POLLOUT : (POLLIN | POLLPRI)), 0}};
        const int ready = ::poll(fds, fd >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = ::read(m_wakeFd, &count, sizeof count);
            continue; // look at the requests first
        }
        if (fd >= 0 && fds[1].revents)
            HandleSocketEvents(fds[1].revents, connection);
    }
    m_threadEnded.Set();
}
