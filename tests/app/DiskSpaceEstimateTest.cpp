// The disk a download run is counted to need before it starts, and the measure of the
// folders it writes to.
#include "app/core/DiskSpaceEstimate.h"
#include "app/core/FreeSpace.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sys/stat.h>

namespace {

// What a result beyond 64 bits saturates to.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Per 352 x 288 picture: 12672 + 128 = 12800 bytes downloaded and 15840 + 32 = 15872 exported, 25
// a second, so an hour gives 3600 × 25 × 12800 = 1152000000 and 3600 × 25 × 15872 = 1428480000.
// Below one pixel only the overheads remain: 2 × 25 × 128 = 6400 and 2 × 25 × 32 = 1600.
TEST(DiskSpaceEstimate, BytesOfTheDownloadAndOfTheExport)
{
    struct Case {
        const char* name;
        int64_t seconds;
        int32_t width, height;
        uint64_t download, exported;
    } const cases[] = {
        // 352 x 288: a JPEG of 12672 + 128 bytes and a key frame of 15840 + 32, 25 a second.
        {"an hour at the default size", 3600, 352, 288, 1152000000, 1428480000},
        {"ten seconds at 704 x 576", 10, 704, 576, 12704000, 15848000},
        {"nothing kept", 0, 352, 288, 0, 0},
        {"no size is one pixel: the overheads alone", 2, 0, -5, 6400, 1600},
        {"sides and seconds past any real run saturate", std::numeric_limits<int64_t>::max(),
         std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), kMax, kMax},
    };
    for (const Case& c : cases) {
        const CDiskSpaceEstimate estimate(c.seconds, c.width, c.height);
        EXPECT_EQ(estimate.DownloadBytes(), c.download) << c.name;
        EXPECT_EQ(estimate.ExportBytes(), c.exported) << c.name;
    }
}

// Each record counts end minus start plus one: 10:00:00 to 10:00:04 gives 5, and 12:00:00 to
// 12:00:02 adds 3 for 8. Over midnight, 23:59:50 to 00:00:10 gives 20 + 1 = 21; an end before its
// start adds 0, not a negative count.
TEST(DiskSpaceEstimate, KeptSecondsCountTheWholeLastSecondOfEachRecord)
{
    const auto at = [](int hour, int minute, int second) { return COleDateTime(2007, 3, 5, hour, minute, second); };
    struct Case {
        const char* name;
        std::vector<std::pair<COleDateTime, COleDateTime>> spans;
        int64_t seconds;
    } const cases[] = {
        {"none", {}, 0},
        {"four seconds bring five", {{at(10, 0, 0), at(10, 0, 4)}}, 5},
        {"each record its own last second", {{at(10, 0, 0), at(10, 0, 4)}, {at(12, 0, 0), at(12, 0, 2)}}, 8},
        {"over midnight", {{at(23, 59, 50), COleDateTime(2007, 3, 6, 0, 0, 10)}}, 21},
        {"an end before the start counts nothing", {{at(10, 0, 4), at(10, 0, 0)}}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<CRecordItem>> records;
        for (const auto& [start, end] : c.spans)
            records.push_back(std::make_unique<CRecordItem>(1, start, end, "", "", 0));
        EXPECT_EQ(CDiskSpaceEstimate::KeptSeconds(records), c.seconds) << c.name;
    }
}

// On one disk download and export add up: 3200000 + 3968000 + the 1000000 reserve = 8168000. On
// two disks the work folder needs 3200000 + 1000000 = 4200000 and the output folder 3968000 +
// 1000000 = 4968000, one reserve on each file system. SVolume's first field is the device, so
// equal numbers mean one disk.
TEST(DiskSpaceEstimate, EachFileSystemTakesItsShareAndOneReserve)
{
    // Ten seconds at 352 x 288: 3 200 000 bytes downloaded, 3 968 000 exported.
    const CDiskSpaceEstimate estimate(10, 352, 288);
    constexpr uint64_t reserve = 1000000;
    using F = CDiskSpaceEstimate::Folder;
    struct Case {
        const char* name;
        CDiskSpaceEstimate::SVolume work, output;
        std::optional<F> shortIn;
        uint64_t needed;
    } const cases[] = {
        {"one disk with just enough", {7, 8168000}, {7, 8168000}, std::nullopt, 0},
        {"one disk a byte short: both shares on it", {7, 8167999}, {7, 8167999}, F::Work, 8168000},
        {"two disks with just enough each", {7, 4200000}, {8, 4968000}, std::nullopt, 0},
        {"the output's disk a byte short", {7, 4200000}, {8, 4967999}, F::Output, 4968000},
        {"the work folder's disk a byte short", {7, 4199999}, {8, 4968000}, F::Work, 4200000},
        {"both short: the work folder's first", {7, 0}, {8, 0}, F::Work, 4200000},
    };
    for (const Case& c : cases) {
        const auto shortfall = estimate.Shortfall(c.work, c.output, reserve);
        // A case without shortIn must give no shortfall; comparing presence first keeps the
        // dereferences below to short cases.
        ASSERT_EQ(shortfall.has_value(), c.shortIn.has_value()) << c.name;
        if (!shortfall)
            continue;
        EXPECT_EQ(shortfall->folder, *c.shortIn) << c.name;
        EXPECT_EQ(shortfall->neededBytes, c.needed) << c.name;
        // The free bytes reported are those of the folder found short.
        EXPECT_EQ(shortfall->freeBytes, (*c.shortIn == F::Work ? c.work : c.output).freeBytes) << c.name;
    }
    // kMax / 2 seconds saturates to kMax bytes, so even with no reserve the need exceeds kMax - 1
    // free bytes instead of wrapping to a small number.
    EXPECT_TRUE(CDiskSpaceEstimate(kMax / 2, 352, 288).Shortfall({7, kMax - 1}, {7, kMax - 1}, 0).has_value())
        << "a sum past the largest count is short of any disk";
}

// Probe fills in the device and free bytes of a folder; the device must equal stat's st_dev, and a
// missing path or a plain file makes it return false.
TEST(FreeSpace, ProbeMeasuresTheFolderItsDeviceAndItsFreeBytes)
{
    CTempDir dir;
    CDiskSpaceEstimate::SVolume volume;
    ASSERT_TRUE(FreeSpace::Probe(dir.Path(), volume));
    struct stat info {};
    ASSERT_EQ(::stat(dir.Path().c_str(), &info), 0);
    EXPECT_EQ(volume.device, static_cast<uint64_t>(info.st_dev));
    EXPECT_GT(volume.freeBytes, 0u);
    EXPECT_FALSE(FreeSpace::Probe(dir.File("missing"), volume));
    EXPECT_FALSE(FreeSpace::Probe(dir.Write("file", "x"), volume)) << "a file is no folder";
}

// Only plain digits are taken, as whole MiB, and "0" gives no reserve at all; an empty value, a
// sign, a unit, a leading space or an amount past 64-bit bytes falls back to kReserveBytes.
TEST(FreeSpace, TheReserveVariableTakesWholeMiBAndNothingElse)
{
    const struct {
        const char* value;
        uint64_t bytes;
    } cases[] = {
        {"0", 0},
        {"12", 12 * CDiskSpaceEstimate::kMiB},
        {"", CDiskSpaceEstimate::kReserveBytes},
        {"-1", CDiskSpaceEstimate::kReserveBytes},
        {"12MiB", CDiskSpaceEstimate::kReserveBytes},
        {" 12", CDiskSpaceEstimate::kReserveBytes},
        {"99999999999999999999", CDiskSpaceEstimate::kReserveBytes},
        {"17592186044416", CDiskSpaceEstimate::kReserveBytes}, // 2^44 MiB: past 64-bit bytes
    };
    for (const auto& c : cases) {
        // The variable is set for one pass of the loop only.
        const CScopedEnvironment reserve(FreeSpace::kReserveVariable, c.value);
        EXPECT_EQ(FreeSpace::ReserveBytes(), c.bytes) << '"' << c.value << '"';
    }
}

} // namespace
