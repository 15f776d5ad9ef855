#pragma once

#include "platform/MessageTarget.h"

#include <atomic>
#include <thread>

class CRequestChannel;

// The running instance's worker that waits for requests of other starts of the program
// and hands each accepted one to the main window:
//   AppMessage::WizardRequest, lParam const CDownloaderRequest* (a copy of its own)
//   AppMessage::RunTaskFile,   lParam const std::string* task file path (a copy of its own)
// The worker runs at idle priority (best effort). Destroying the receiver stops the worker
// and joins it; the channel must be the instance's and outlive the receiver.
class CRequestReceiver {
public:
    CRequestReceiver(CRequestChannel& channel, CMessagePort mainWindow);
    ~CRequestReceiver();
    CRequestReceiver(const CRequestReceiver&) = delete;
    CRequestReceiver& operator=(const CRequestReceiver&) = delete;

private:
    void Run();

    CRequestChannel& m_channel;
    CMessagePort m_mainWindow;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
