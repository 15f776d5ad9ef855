#pragma once

#include "app/core/DownloaderRequest.h"

#include <semaphore.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// The names of the single-instance channel's objects. When the environment variable
// CLIPHARVEST_CHANNEL is set, its value is appended to every name, so that test runs (and
// runs side by side) use objects of their own.
struct ChannelNames {
    std::string block;   // shared memory: the request block and the channel's header
    std::string request; // semaphore: a sender has written a request
    std::string ready;   // semaphore: the receiver has copied the request and answered
    std::string sender;  // semaphore: one sender at a time (1 when free)

    static ChannelNames FromEnvironment();
};

// Bookkeeping of the channel, in the shared memory right after the request block. Any
// process of any user may write it; the fields are read and written atomically.
struct ChannelHeader {
    uint32_t instanceUid; // user of the running instance
    int32_t instancePid;  // the running instance; 0 while none has settled
    int32_t senderPid;    // the sender holding the sender semaphore; 0 when unknown
    uint32_t sequence;    // number of the last request written to the block
};

// Opens the channel's shared memory and semaphores, creating each one that does not exist
// yet with mode 0666 so that every user can take part. An existing object is always opened
// without O_CREAT: in a sticky /dev/shm with fs.protected_regular, O_CREAT on another
// user's object fails even for root.
class CChannelObjects {
public:
    static constexpr size_t kObjectSize = 4096;
    static constexpr size_t kHeaderOffset = CDownloaderRequest::kBlockSize;

    CChannelObjects() = default;
    ~CChannelObjects();
    CChannelObjects(const CChannelObjects&) = delete;
    CChannelObjects& operator=(const CChannelObjects&) = delete;

    // False with the reason when an object can be neither opened nor created.
    bool Open(const ChannelNames& names, std::string& error);

    int Descriptor() const { return m_fd; }
    CDownloaderRequest::Block Block() const { return CDownloaderRequest::Block(m_memory, CDownloaderRequest::kBlockSize); }
    sem_t* Request() const { return m_request; }
    sem_t* Ready() const { return m_ready; }
    sem_t* Sender() const { return m_sender; }

    std::atomic_ref<uint32_t> InstanceUid() const { return std::atomic_ref<uint32_t>(Header().instanceUid); }
    std::atomic_ref<int32_t> InstancePid() const { return std::atomic_ref<int32_t>(Header().instancePid); }
    std::atomic_ref<int32_t> SenderPid() const { return std::atomic_ref<int32_t>(Header().senderPid); }
    std::atomic_ref<uint32_t> Sequence() const { return std::atomic_ref<uint32_t>(Header().sequence); }

private:
    ChannelHeader& Header() const { return *reinterpret_cast<ChannelHeader*>(m_memory + kHeaderOffset); }
    bool OpenBlock(const std::string& name, std::string& error);
    void Close();

    int m_fd = -1;
    uint8_t* m_memory = nullptr;
    sem_t* m_request = SEM_FAILED;
    sem_t* m_ready = SEM_FAILED;
    sem_t* m_sender = SEM_FAILED;
};
