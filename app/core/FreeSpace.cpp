/*
 * Measures the file systems under a download's work folder and its output's folder, and asks
 * CDiskSpaceEstimate whether the task's kept recordings fit there. Shortage probes both folders,
 * builds the estimate from the task's records and export size, and compares it with each volume's
 * free bytes less the reserve. It turns a shortfall into the user's message.
 */
#include "app/core/FreeSpace.h"

#include "app/core/DownloadTask.h"
#include "app/core/StringTable.h"
#include "resources/StringIds.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace FreeSpace {

namespace {

// The folder a file or folder of `path` lies in ("." for a bare name).
std::string FolderOf(const std::string& path)
{
    // A bare file name has an empty parent path, and "." turns it into the current folder so stat
    // and statvfs still get a path.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

unsigned long long WholeMiB(uint64_t bytes)
{
    // Rounds up: one byte more than 3 MiB reports 4 MiB, so the amount needed is never
    // understated.
    return static_cast<unsigned long long>((bytes + CDiskSpaceEstimate::kMiB - 1) / CDiskSpaceEstimate::kMiB);
}

} // namespace

bool Probe(const std::string& folder, CDiskSpaceEstimate::SVolume& volume)
{
    struct stat info {};
    struct statvfs space {};
    // Anything other than an existing, measurable folder fails the probe.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || ::statvfs(folder.c_str(), &space) != 0)
        return false;
    volume.device = static_cast<uint64_t>(info.st_dev);
    uint64_t bytes = 0;
    // Blocks available to unprivileged users times the fragment size; a product that overflows 64
    // bits is clamped to UINT64_MAX instead of wrapping to a small number.
    volume.freeBytes = __builtin_mul_overflow(static_cast<uint64_t>(space.f_bavail), static_cast<uint64_t>(space.f_frsize),
                                              &bytes)
                           ? UINT64_MAX
                           : bytes;
    return true;
}

uint64_t ReserveBytes()
{
    // The largest count of MiB whose byte value still fits in 64 bits.
    constexpr unsigned long long kMaxMiB = UINT64_MAX / CDiskSpaceEstimate::kMiB;
    const char* text = std::getenv(kReserveVariable);
    // Requiring a leading digit refuses empty text, spaces and signs, which strtoull would
    // otherwise accept, for example "-1" as a huge value.
    if (!text || *text < '0' || *text > '9')
        return CDiskSpaceEstimate::kReserveBytes;
    char* end = nullptr;
    errno = 0;
    const unsigned long long mib = std::strtoull(text, &end, 10);
    // Trailing text such as "10MB", or a value too large, falls back to the default reserve
    // instead of using part of the number.
    if (errno != 0 || *end != '\0' || mib > kMaxMiB)
        return CDiskSpaceEstimate::kReserveBytes;
    return mib * CDiskSpaceEstimate::kMiB;
}

std::string Shortage(const CDownloadTask& task, const std::string& workFolder)
{
    const std::string folders[] = {FolderOf(workFolder), FolderOf(task.OutputName())};
    CDiskSpaceEstimate::SVolume work, output;
    if (!Probe(folders[0], work) || !Probe(folders[1], output))
        return {};
    const CDiskSpaceEstimate estimate(CDiskSpaceEstimate::KeptSeconds(task.GetRecords()), task.ExportWidth(),
                                      task.ExportHeight());
    const auto shortfall = estimate.Shortfall(work, output, ReserveBytes());
    if (!shortfall)
        return {};
    // Index 0 is the work folder and 1 the output's, in the order the folders array was built.
    const std::string& folder = folders[shortfall->folder == CDiskSpaceEstimate::Folder::Work ? 0 : 1];
    // The MiB needed is rounded up and the MiB free is rounded down.
    return CStringTable::Format(StringId::DiskSpaceShort, WholeMiB(shortfall->neededBytes),
                                static_cast<unsigned long long>(shortfall->freeBytes / CDiskSpaceEstimate::kMiB), folder.c_str());
}

} // namespace FreeSpace
