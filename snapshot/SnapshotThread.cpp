#include "snapshot/SnapshotThread.h"

#include <algorithm>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kPathStart[] = "treal.jpg?60,1,";

// The worker yields to everything else on the machine (best effort).
void LowerThreadPriority()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

} // namespace

CSnapshotThread::CSnapshotThread(CMessagePort control)
    : m_control(std::move(control))
    , m_buffer(kInitialBufferBytes)
    , m_thread([this] { Run(); })
{
}

CSnapshotThread::~CSnapshotThread()
{
    Stop();
    Quit();
}

uint32_t CSnapshotThread::ConnectTimeoutMs(int32_t refreshMs)
{
    if (refreshMs == -1)
        return kRefreshConnectTimeoutMs;
    const int32_t seconds = refreshMs / 1000;
    return seconds > 0 ? static_cast<uint32_t>(seconds) * 1000 : kDefaultConnectTimeoutMs;
}

bool CSnapshotThread::Start(const std::string& server, uint16_t port, const std::string& user,
                            const std::string& password, uint32_t camera, int32_t refreshMs)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_running || m_quit)
            return false;
        m_order = SOrder{server, port, user, password, kPathStart + std::to_string(camera), refreshMs, ++m_run,
                         std::make_shared<CEvent>(CEvent::ResetMode::Manual), true};
        m_running = true;
        m_wake.Set();
    }
    return true;
}

bool CSnapshotThread::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_running)
            return false;
        m_running = false;
        EndRunLocked();
    }
    return true;
}

void CSnapshotThread::Quit()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        EndRunLocked();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void CSnapshotThread::EndRunLocked()
{
    ++m_run;
    if (m_order.abandon)
        m_order.abandon->Set();
    m_session.Interrupt();
    m_wake.Set();
}

void CSnapshotThread::Run()
{
    pthread_setname_np(pthread_self(), "snapshot");
    LowerThreadPriority();
    while (Step()) {
    }
}

bool CSnapshotThread::Step()
{
    switch (TakeOrder()) {
    case Turn::Quit:
        return false;
    case Turn::Idle:
        m_wake.Wait();
        return true;
    case Turn::Fetch:
        break;
    }
    const auto started = Clock::now();
    const size_t bytes = Fetch(m_current);
    // Start, Stop and Quit end the wait early.
    m_wake.Wait(Report(m_current, bytes, started));
    return true;
}

CSnapshotThread::Turn CSnapshotThread::TakeOrder()
{
    std::lock_guard lock(m_mutex);
    // The worker sees the state every wake so far announced: their signal is spent. (Start,
    // Stop and Quit signal under the lock.)
    m_wake.TryWait();
    if (m_quit)
        return Turn::Quit;
    if (!m_running)
        return Turn::Idle;
    if (m_current.run != m_order.run) {
        m_current = m_order;
        m_order.reopen = false;
    } else {
        m_current.reopen = false;
    }
    // Under the lock that Stop and Quit take to interrupt: a request of this order is cut
    // by any later Stop or Quit, even one that comes before the request starts.
    m_session.ClearInterrupt();
    return Turn::Fetch;
}

size_t CSnapshotThread::Fetch(const SOrder& order)
{
    if ((order.reopen || !m_session.IsOpen()) && !OpenSession(order))
        return 0;
    size_t bytes = 0;
    if (m_session.SendRequest(order.path) / 100 == 2)
        bytes = ReadPicture();
    m_session.CloseRequest();
    return bytes;
}

bool CSnapshotThread::OpenSession(const SOrder& order)
{
    SHttpSessionOptions options;
    options.userAgent = kUserAgent;
    options.connectTimeoutMs = ConnectTimeoutMs(order.refreshMs);
    options.connectRetries = kConnectRetries;
    options.watchdog = SHttpSessionOptions::Watchdog::FromStart;
    m_session.SetOptions(options);
    m_session.SetTimeout(kRequestTimeoutMs);
    return m_session.Open(order.server, order.port, order.user, order.password) == 0;
}

size_t CSnapshotThread::ReadPicture()
{
    const int64_t announced = m_session.ContentLength();
    if (announced > static_cast<int64_t>(kMaxPictureBytes))
        return 0;
    // Without an announced length, one byte past the bound tells a picture that is too long.
    const size_t wanted = announced >= 0 ? static_cast<size_t>(announced) : kMaxPictureBytes + 1;
    if (announced >= 0 && m_buffer.size() < wanted)
        m_buffer.resize(wanted);
    size_t total = 0;
    // Every pass reads at least one byte or ends, and total stays within wanted.
    while (total < wanted) {
        if (total == m_buffer.size())
            m_buffer.resize(std::min(wanted, 2 * m_buffer.size()));
        const size_t got = m_session.Read(m_buffer.data() + total, std::min(wanted, m_buffer.size()) - total);
        if (got == 0)
            break;
        total += got;
    }
    return total > kMaxPictureBytes ? 0 : total;
}

int CSnapshotThread::Report(const SOrder& order, size_t bytes, Clock::time_point started)
{
    // A fetch cut by Stop or Quit tells nothing.
    if (!IsCurrent(order))
        return 0;
    if (bytes == 0) {
        Send(order, kSnapshotFailed, 0, 0);
        return order.refreshMs < 1 ? kOneShotRetryMs : order.refreshMs;
    }
    Send(order, kSnapshotPicture, reinterpret_cast<uintptr_t>(m_buffer.data()), static_cast<intptr_t>(bytes));
    if (order.refreshMs < 1) {
        if (FinishOneShot(order))
            Send(order, kSnapshotOneShotDone, 0, 0);
        return 0;
    }
    const auto next = started + std::chrono::milliseconds(order.refreshMs);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, order.refreshMs));
}

bool CSnapshotThread::IsCurrent(const SOrder& order)
{
    std::lock_guard lock(m_mutex);
    return m_running && !m_quit && m_run == order.run;
}

bool CSnapshotThread::FinishOneShot(const SOrder& order)
{
    std::lock_guard lock(m_mutex);
    if (!m_running || m_quit || m_run != order.run)
        return false;
    // Idle before the control hears of it, so that it may start the next order at once.
    m_running = false;
    return true;
}

void CSnapshotThread::Send(const SOrder& order, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!order.abandon->IsSet())
        m_control.Send(message, wParam, lParam, order.abandon.get());
}
