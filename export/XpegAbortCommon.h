#pragma once

#include <atomic>
#include <cstdint>

namespace XPegVideoFile {

// Asked now and then by a running walk or decode: a non-zero answer stops it.
using AbortCallback = int (*)(void* context);

// The abort mechanism shared by the readers. The flag is set by Stop (from any thread) or
// by the callback's answer, and cleared only by the reader's Reset.
class CXpegAbortCommon {
public:
    CXpegAbortCommon() = default;
    virtual ~CXpegAbortCommon() = default;
    CXpegAbortCommon(const CXpegAbortCommon&) = delete;
    CXpegAbortCommon& operator=(const CXpegAbortCommon&) = delete;

    // Stores the callback and its context; returns the callback.
    virtual AbortCallback SetAbortCallback(AbortCallback callback, void* context);
    // The flag when it is set or no callback is installed; otherwise the callback's answer,
    // which is kept as the flag.
    virtual bool IsAborted();

protected:
    void SetAborted(bool aborted) { m_aborted.store(aborted ? 1 : 0); }
    // The flag as it stands, without asking the callback.
    bool AbortedFlag() const { return m_aborted.load() != 0; }

private:
    std::atomic<int32_t> m_aborted{0};
    AbortCallback m_callback = nullptr;
    void* m_context = nullptr;
};

} // namespace XPegVideoFile
