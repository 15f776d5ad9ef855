/*
 * Routes SIGINT and SIGTERM through a nonblocking pipe: the handler writes each signal number as
 * one byte, and a notifier on the read end calls Drain on the owning thread, which emits Received
 * per byte.
 */
#include "app/core/QuitSignal.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The handler's write end; -1 while no object holds the signals, which also makes a second
// constructor give up.
int g_writeEnd = -1;

void OnSignal(int signalNumber)
{
    // errno is restored so the interrupted code sees its own value; a full pipe drops the byte
    // rather than block.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (g_writeEnd >= 0)
        [[maybe_unused]] ssize_t written = ::write(g_writeEnd, &byte, 1);
    errno = saved;
}
} // namespace

CQuitSignal::CQuitSignal(QObject* parent) : QObject(parent)
{
    if (g_writeEnd >= 0 || ::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_writeEnd = m_pipe[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &CQuitSignal::Drain);
}

CQuitSignal::~CQuitSignal()
{
    if (m_notifier) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
        g_writeEnd = -1;
    }
    m_notifier.reset();
    for (int fd : m_pipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

void CQuitSignal::Drain()
{
    unsigned char bytes[16];
    const ssize_t count = ::read(m_pipe[0], bytes, sizeof bytes);
    // A failed read returns -1, so nothing is emitted.
    for (ssize_t i = 0; i < count; ++i)
        emit Received(bytes[i]);
}
