#include "platform/PartFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace PartFile {

namespace {

std::string Cause(const std::string& path, int error)
{
    return path + ": " + std::strerror(error);
}

// Flushes the file's data to the disk, so that the rename never publishes a file whose
// contents a power cut could still lose.
bool SyncFile(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = Cause(path, errno);
        return false;
    }
    const bool synced = ::fdatasync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    if (!synced)
        error = Cause(path, syncError);
    return synced;
}

} // namespace

std::string PathOf(const std::string& finalPath)
{
    return finalPath + kSuffix;
}

bool Publish(const std::string& finalPath, std::string& error)
{
    const std::string part = PathOf(finalPath);
    if (!SyncFile(part, error)) {
        Discard(finalPath);
        return false;
    }
    if (std::rename(part.c_str(), finalPath.c_str()) != 0) {
        error = Cause(finalPath, errno);
        Discard(finalPath);
        return false;
    }
    return true;
}

void Discard(const std::string& finalPath)
{
    std::remove(PathOf(finalPath).c_str());
}

} // namespace PartFile
