#pragma once

#include "app/core/RecordItem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// How much disk a download run takes before it starts: the recordings downloaded into the
// work folder and the video exported into the output folder, each with a reserve left
// free, against what the file systems of those folders have free. No file system is
// touched here: the caller measures the folders.
//
// The download is the framed recorders' Motion-JPEG at 25 pictures a second; the picture
// size of a recording is only known once it arrives, so the task's export size stands in
// for it. A recorder's JPEG of a surveillance scene takes about 0.85 bit a pixel (42 KB at
// 704 x 576); 1 bit is counted. The export writes every picture as an MPEG-4 key frame at
// quantiser 3, which comes out 6 to 14 % larger than a JPEG of the same picture: 1.25 bit
// is counted.
class CDiskSpaceEstimate {
public:
    static constexpr uint64_t kMiB = 1024 * 1024;
    // Left free on every file system the run writes to: room for the estimate's error and
    // for the rest of the system.
    static constexpr uint64_t kReserveBytes = 64 * kMiB;
    static constexpr uint64_t kPicturesPerSecond = 25;
    // Bits a pixel, in eighths: 8 = 1 bit (download), 10 = 1.25 bit (export).
    static constexpr uint64_t kDownloadEighthBitsPerPixel = 8;
    static constexpr uint64_t kExportEighthBitsPerPixel = 10;
    // A picture's bytes beside its JPEG or MPEG-4 data: the recorder's segments, the AVI
    // chunk head and its index entry.
    static constexpr uint64_t kDownloadPictureOverhead = 128;
    static constexpr uint64_t kExportPictureOverhead = 32;
    // Larger sides are counted as this (no real picture has them; the products stay far
    // from overflowing).
    static constexpr int32_t kMaxSide = 65535;

    // A file system as the caller found it: its device number and the bytes an ordinary
    // user may still write there.
    struct SVolume {
        uint64_t device = 0;
        uint64_t freeBytes = 0;
    };
    enum class Folder { Work, Output };
    struct SShortfall {
        Folder folder;
        uint64_t neededBytes; // the run's share on that file system, with the reserve
        uint64_t freeBytes;
    };

    // The kept parts of `seconds` in all, pictures of width x height.
    CDiskSpaceEstimate(int64_t seconds, int32_t width, int32_t height);

    // The seconds a framed download brings of the records: each kept part, plus the whole
    // second it ends in (the recorder sends whole seconds, the last one included).
    static int64_t KeptSeconds(const std::vector<std::unique_ptr<CRecordItem>>& records);

    uint64_t DownloadBytes() const;
    uint64_t ExportBytes() const;

    // The first file system that cannot take its share (the work folder's first), or none.
    // One file system that holds both folders takes both shares and one reserve.
    std::optional<SShortfall> Shortfall(const SVolume& work, const SVolume& output, uint64_t reserveBytes) const;

private:
    uint64_t Bytes(uint64_t eighthBitsPerPixel, uint64_t pictureOverhead) const;

    uint64_t m_seconds;
    uint64_t m_pixels;
};
