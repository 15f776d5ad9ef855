#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CEvent;
class QObject;
class QThread;

// A message is a number with two arguments, as the system's components exchange them
// across threads: wParam is usually a connection slot, lParam a result or a pointer.
using MessageHandler = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

struct MessageTargetLink;

// A copyable handle through which any thread reaches a CMessageTarget. It stays safe to
// use after the target is gone: Post() then fails and Send() reports no delivery.
class CMessagePort {
public:
    CMessagePort() = default;

    bool IsValid() const;
    // Queues the message for the target's thread; false when the target is gone.
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) const;
    // The same with data that travels with the message: the handler gets data.get() as
    // lParam, valid while it handles the message; the data is released with the message,
    // whether it was handled or dropped (a target that went away).
    bool PostData(uint32_t message, uintptr_t wParam, std::shared_ptr<const void> data) const;
    // Runs the message on the target's thread and returns the handler's result: a direct
    // call on that thread, otherwise a blocking hand-over. Returns nothing when the target
    // went away first, or when `abandon` is set before the target took the message (the
    // message is then dropped, never run later).
    std::optional<intptr_t> Send(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                 CEvent* abandon = nullptr) const;

private:
    friend class CMessageTarget;
    explicit CMessagePort(std::shared_ptr<MessageTargetLink> link) : m_link(std::move(link)) {}
    std::shared_ptr<MessageTargetLink> m_link;
};

// The receiving end: messages are handled on the thread the target lives in (the thread
// that created it, or `thread` when given). Destroy it on that thread, or after that
// thread has finished.
class CMessageTarget {
public:
    explicit CMessageTarget(MessageHandler handler, QThread* thread = nullptr);
    ~CMessageTarget();
    CMessageTarget(const CMessageTarget&) = delete;
    CMessageTarget& operator=(const CMessageTarget&) = delete;

    CMessagePort Port() const { return CMessagePort(m_link); }
    QThread* Thread() const;

private:
    std::shared_ptr<MessageTargetLink> m_link;
    std::unique_ptr<QObject> m_receiver;
};
