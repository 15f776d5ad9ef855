#include "app/core/ChannelObjects.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr mode_t kSharedMode = 0666;
// Another process may create or remove the object between our open and create attempts.
constexpr int kOpenAttempts = 8;

static_assert(CChannelObjects::kHeaderOffset % alignof(ChannelHeader) == 0);
static_assert(CChannelObjects::kHeaderOffset + sizeof(ChannelHeader) <= CChannelObjects::kObjectSize);

std::string SystemError(const char* what, const std::string& name, int error)
{
    return std::string(what) + " " + name + ": " + std::strerror(error);
}

// Creation under umask 0, so that the mode really is 0666 (umask 022 would leave other
// users without write access). The umask is restored at once.
template <typename Create>
auto WithoutUmask(Create create)
{
    const mode_t old = umask(0);
    auto result = create();
    const int error = errno;
    umask(old);
    errno = error;
    return result;
}

// Opens the object when it exists, creates it exclusively when it does not, and tries the
// open again when another process created it in between.
template <typename Handle, typename OpenExisting, typename CreateNew>
bool OpenOrCreate(Handle& handle, Handle failed, OpenExisting openExisting, CreateNew createNew,
                  const std::string& name, std::string& error)
{
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        handle = openExisting();
        if (handle != failed)
            return true;
        if (errno != ENOENT) {
            error = SystemError("cannot open", name, errno);
            return false;
        }
        handle = WithoutUmask(createNew);
        if (handle != failed)
            return true;
        if (errno != EEXIST) {
            error = SystemError("cannot create", name, errno);
            return false;
        }
    }
    error = "cannot open " + name + ": it keeps being created and removed";
    return false;
}

bool OpenSemaphore(sem_t*& sem, const std::string& name, unsigned initial, std::string& error)
{
    return OpenOrCreate(
        sem, SEM_FAILED, [&] { return sem_open(name.c_str(), 0); },
        [&] { return sem_open(name.c_str(), O_CREAT | O_EXCL, kSharedMode, initial); }, name, error);
}

void CloseSemaphore(sem_t*& sem)
{
    if (sem != SEM_FAILED)
        sem_close(sem);
    sem = SEM_FAILED;
}

} // namespace

ChannelNames ChannelNames::FromEnvironment()
{
    const char* suffix = std::getenv("CLIPHARVEST_CHANNEL");
    const std::string tail = suffix ? suffix : "";
    return {"/DownloaderExecute" + tail, "/DownloaderRequest" + tail, "/DownloaderReady" + tail,
            "/DownloaderSender" + tail};
}

CChannelObjects::~CChannelObjects()
{
    Close();
}

bool CChannelObjects::Open(const ChannelNames& names, std::string& error)
{
    Close();
    if (OpenBlock(names.block, error) && OpenSemaphore(m_request, names.request, 0, error) &&
        OpenSemaphore(m_ready, names.ready, 0, error) && OpenSemaphore(m_sender, names.sender, 1, error))
        return true;
    Close();
    return false;
}

bool CChannelObjects::OpenBlock(const std::string& name, std::string& error)
{
    if (!OpenOrCreate(
            m_fd, -1, [&] { return shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0); },
            [&] { return shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kSharedMode); }, name,
            error))
        return false;
    // A new object is empty, and one made by an older or foreign program may be short:
    // grow it (never shrink) before mapping, or touching the missing part would fault.
    struct stat st {};
    if (fstat(m_fd, &st) != 0) {
        error = SystemError("cannot examine", name, errno);
        return false;
    }
    if (st.st_size < static_cast<off_t>(kObjectSize) && ftruncate(m_fd, kObjectSize) != 0) {
        error = SystemError("cannot size", name, errno);
        return false;
    }
    void* memory = mmap(nullptr, kObjectSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (memory == MAP_FAILED) {
        error = SystemError("cannot map", name, errno);
        return false;
    }
    m_memory = static_cast<uint8_t*>(memory);
    return true;
}

void CChannelObjects::Close()
{
    CloseSemaphore(m_sender);
    CloseSemaphore(m_ready);
    CloseSemaphore(m_request);
    if (m_memory)
        munmap(m_memory, kObjectSize);
    m_memory = nullptr;
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}
