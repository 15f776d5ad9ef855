#pragma once

#include "app/core/ChannelObjects.h"
#include "app/core/DownloaderRequest.h"

#include <atomic>
#include <optional>
#include <string>

enum class SendStatus {
    Accepted,    // the running instance took the request
    Refused,     // the running instance answered with a refusal (see answer)
    OtherUser,   // the running instance belongs to another user: nothing was forwarded
    NoInstance,  // no running instance settled in time (it may just have ended)
    Busy,        // other senders kept the channel for too long
    NotTaken,    // the instance did not take the request in time; it was withdrawn
    NoAnswer,    // the instance took the request but did not answer in time
    Invalid,     // the request does not fit the block; nothing was forwarded
    Failed,      // the channel is not open, or this process is the instance
};

struct SendResult {
    SendStatus status = SendStatus::Failed;
    RequestAnswer answer = RequestAnswer::Pending;
    std::string message; // what happened, for standard error
};

// The single-instance channel: one shared block, a "request" and a "ready" semaphore and
// a semaphore that lets one sender at a time use the block. The running instance is the
// process that holds an exclusive flock on the block's descriptor: the kernel drops it
// when the process ends in any way, so a crashed instance never keeps the mark. A new
// instance takes over whatever a crashed one left behind.
class CRequestChannel {
public:
    static constexpr int kReadyWaitMs = 5000;
    static constexpr int kLateAnswerWaitMs = 1000;
    static constexpr int kSenderTurnWaitMs = 15000;
    static constexpr int kInstanceSettleWaitMs = 2000;

    CRequestChannel() = default;
    ~CRequestChannel();
    CRequestChannel(const CRequestChannel&) = delete;
    CRequestChannel& operator=(const CRequestChannel&) = delete;

    // Opens (or creates) the objects named by ChannelNames::FromEnvironment().
    bool Open(std::string& error);

    // Takes the running-instance mark without waiting. True when this process is now the
    // instance: the semaphores are back at their idle values, the block is cleared and the
    // header names this process and its user.
    bool BecomeInstance();
    bool IsInstance() const { return m_instance; }

    // Second start: hands the request to the running instance and waits for its answer
    // (at most kReadyWaitMs once the request is posted). Never called by the instance.
    SendResult Send(const CDownloaderRequest& request);

    // Instance: waits for the next request, answers it and returns it when accepted;
    // refused requests are answered and logged on standard error, and the wait goes on.
    // Returns nothing once `stop` is set and WakeReceiver() was called.
    std::optional<CDownloaderRequest> ReceiveNext(const std::atomic<bool>& stop);
    // Wakes a ReceiveNext() waiting in this process, so that it sees its stop flag.
    void WakeReceiver();

private:
    void TakeOver();
    void RestoreSenderTurn();
    bool WaitForInstance(uint32_t& uid) const;
    bool AcquireSenderTurn();
    void ReleaseSenderTurn();
    SendResult AwaitAnswer();
    SendResult ResultOfAnswer();
    std::optional<CDownloaderRequest> AnswerRequest();
    RequestAnswer Decide(CDownloaderRequest& request) const;

    CChannelObjects m_objects;
    bool m_open = false;
    bool m_instance = false;
    uint32_t m_lastSequence = 0; // of the last request the instance handled
};
