/*
 * Estimates a download run's bytes from a total of seconds and a picture size, and compares them
 * with the free space of the work and output file systems. The constructor clamps its inputs,
 * Bytes turns pixels, bits per pixel and overhead into bytes with saturating arithmetic, and
 * Shortfall checks each file system's share plus the reserve.
 */
#include "app/core/DiskSpaceEstimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// On overflow the result sticks at the largest value, so an absurd estimate still reports a
// shortfall instead of wrapping to a small number.
uint64_t SaturatingMultiply(uint64_t a, uint64_t b)
{
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? kMax : product;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? kMax : sum;
}

// Sides below 1 count as 1 and sides above kMaxSide count as kMaxSide.
uint64_t Side(int32_t side)
{
    return static_cast<uint64_t>(std::clamp(side, 1, CDiskSpaceEstimate::kMaxSide));
}

} // namespace

CDiskSpaceEstimate::CDiskSpaceEstimate(int64_t seconds, int32_t width, int32_t height)
    : m_seconds(static_cast<uint64_t>(std::max<int64_t>(seconds, 0))), m_pixels(Side(width) * Side(height))
{
}

int64_t CDiskSpaceEstimate::KeptSeconds(const std::vector<std::unique_ptr<CRecordItem>>& records)
{
    int64_t seconds = 0;
    for (const auto& record : records) {
        // Dates are in days: a record from 10:00:00 to 10:00:09 gives 9 seconds, counted as 10.
        const double span = std::round((record->m_end.GetDate() - record->m_start.GetDate()) * kSecondsPerDay);
        // A kept part lies within one interval: a span outside a day's count of them is no
        // recording's, and counts as nothing.
        if (span >= 0 && span < std::numeric_limits<int32_t>::max())
            seconds += static_cast<int64_t>(span) + 1;
    }
    return seconds;
}

uint64_t CDiskSpaceEstimate::Bytes(uint64_t eighthBitsPerPixel, uint64_t pictureOverhead) const
{
    // Eighths of a bit a pixel: pixels x eighths / 64 bytes.
    const uint64_t picture = SaturatingMultiply(m_pixels, eighthBitsPerPixel) / 64 + pictureOverhead;
    // At 704 x 576 the download takes 405504 x 8 / 64 + 128 = 50816 bytes a picture, which is
    // 1270400 bytes a second.
    return SaturatingMultiply(SaturatingMultiply(picture, kPicturesPerSecond), m_seconds);
}

uint64_t CDiskSpaceEstimate::DownloadBytes() const
{
    return Bytes(kDownloadEighthBitsPerPixel, kDownloadPictureOverhead);
}

uint64_t CDiskSpaceEstimate::ExportBytes() const
{
    return Bytes(kExportEighthBitsPerPixel, kExportPictureOverhead);
}

std::optional<CDiskSpaceEstimate::SShortfall> CDiskSpaceEstimate::Shortfall(const SVolume& work, const SVolume& output,
                                                                            uint64_t reserveBytes) const
{
    // Equal device numbers mean one file system: the work share then includes the export, and the
    // output entry is skipped.
    const bool shared = work.device == output.device;
    const uint64_t workShare = SaturatingAdd(DownloadBytes(), shared ? ExportBytes() : 0);
    const struct {
        Folder folder;
        const SVolume& volume;
        uint64_t share;
    } demands[] = {{Folder::Work, work, workShare}, {Folder::Output, output, ExportBytes()}};
    for (const auto& demand : demands) {
        if (shared && demand.folder == Folder::Output)
            break; // counted with the work folder
        const uint64_t needed = SaturatingAdd(demand.share, reserveBytes);
        if (needed > demand.volume.freeBytes)
            return SShortfall{demand.folder, needed, demand.volume.freeBytes};
    }
    return std::nullopt;
}
