/*
 * Runs a worker thread that takes each accepted request from the instance's channel and posts it
 * to the main window. A wizard request goes as a shared copy of the whole request; any other
 * request goes as a shared copy of its task file path. The destructor sets the stop flag, wakes
 * the channel and then joins the thread.
 */
#include "app/core/RequestReceiver.h"

#include "app/core/AppMessages.h"
#include "app/core/RequestChannel.h"

#include <pthread.h>
#include <sched.h>

#include <memory>
#include <string>

namespace {

void BecomeIdleWorker()
{
    pthread_setname_np(pthread_self(), "request-worker");
    sched_param param{};
    // A failure to switch to SCHED_IDLE is ignored, and the worker keeps its default policy.
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param); // best effort
}

} // namespace

CRequestReceiver::CRequestReceiver(CRequestChannel& channel, CMessagePort mainWindow)
    : m_channel(channel), m_mainWindow(std::move(mainWindow))
{
    m_thread = std::thread([this] { Run(); });
}

CRequestReceiver::~CRequestReceiver()
{
    // The flag must be set before the wake, or ReceiveNext could wake, see no stop and wait again,
    // leaving join blocked.
    m_stop.store(true);
    m_channel.WakeReceiver();
    m_thread.join();
}

void CRequestReceiver::Run()
{
    BecomeIdleWorker();
    while (std::optional<CDownloaderRequest> request = m_channel.ReceiveNext(m_stop)) {
        if (request->IsWizard())
            m_mainWindow.PostData(AppMessage::WizardRequest, 0,
                                  std::make_shared<const CDownloaderRequest>(std::move(*request)));
        else
            m_mainWindow.PostData(AppMessage::RunTaskFile, 0, std::make_shared<const std::string>(request->TaskFile()));
    }
}
