/*
 * Tests CCompressedAviWriter end to end by encoding a synthetic moving pattern into real AVI files
 * in a temporary folder and checking them with the ffprobe and ffmpeg programs, run as child
 * processes. Two plain tests check how many AVI frames each source picture takes and how a quality
 * percent becomes a stored value and a quantiser. The fixture tests cover encoding, frame rates,
 * quality, open failures, and how a finished file gets its name. Each writer is used in one order:
 * set name, rate, codec, quality and input format, then Open, then WriteFrame repeatedly, then
 * Close, Discard or destruction. Decoded pictures are compared with the pattern by PSNR, so lossy
 * coding passes but a picture shown in the wrong frame does not.
 */
#include "export/CompressedAviWriter.h"

#include "tests/export/ExportFixtures.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Both sizes are even, so the 4:2:0 chroma planes are whole: 88 x 72.
constexpr int kWidth = 176;
constexpr int kHeight = 144;

// A moving test pattern of 32-bit pixels: smooth gradients that brighten with `index` and
// a square that moves 8 pixels a picture, its edges on the 2 x 2 chroma grid (so that the
// 4:2:0 conversion loses nothing there). The unused fourth byte holds noise, which must not
// matter.
Bytes MakePicture(int width, int height, int index)
{
    // Four bytes a pixel with rows packed: 176 x 144 x 4 = 101376 bytes, the same size
    // DecodedPictures cuts from ffmpeg's bgra output.
    Bytes pixels(static_cast<size_t>(width) * height * 4);
    // The square starts at x = 16 and moves 8 a picture, so picture 5 covers x 56 to 87. From
    // picture 17 (left 152) its right part falls past the 176-pixel width and is clipped by the
    // bounds test below.
    const int left = 8 * index + 16;
    // 144 / 2 - 16 = 56, an even row, so the 32-row square spans rows 56 to 87.
    const int top = height / 2 - 16;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            const bool square = x >= left && x < left + 32 && y >= top && y < top + 32;
            // Bytes 0, 1 and 2 are blue, green and red, the order ffmpeg's bgra output returns.
            // The casts wrap the gradients modulo 256: x = 175 at picture 20 gives 275, stored as
            // 19.
            p[0] = static_cast<uint8_t>(square ? 240 : x + 5 * index);
            p[1] = static_cast<uint8_t>(square ? 220 : y + 7 * index);
            p[2] = static_cast<uint8_t>(square ? 40 : (x + y) / 2 + 11 * index);
            p[3] = static_cast<uint8_t>(x * 31 + y * 17);
        }
    }
    return pixels;
}

// The lines ffprobe prints for `entries` ("stream=..." or "packet=...") of the video stream.
std::vector<std::string> ProbeEntries(const std::string& path, const std::string& entries)
{
    // With nokey=1 and noprint_wrappers=1, ffprobe prints bare values, one per line. A stream
    // field gives one line and a packet field gives one line per packet.
    const ProcessResult result =
        RunProcess("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of",
                                        "default=noprint_wrappers=1:nokey=1", path});
    std::vector<std::string> lines;
    std::istringstream in(result.out);
    // No output gives an empty vector.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string StreamField(const std::string& path, const std::string& field)
{
    const std::vector<std::string> lines = ProbeEntries(path, "stream=" + field);
    // Any count other than exactly one line becomes a text such as "(0 lines)", so a failed probe
    // shows in the expectation's message instead of as a bad index.
    return lines.size() == 1 ? lines[0] : "(" + std::to_string(lines.size()) + " lines)";
}

// Every picture ffmpeg decodes from the file, as 32-bit blue, green, red, alpha rows.
std::vector<Bytes> DecodedPictures(const std::string& path, int width, int height)
{
    // "-" sends the raw pictures to standard output, and -nostdin keeps ffmpeg from reading the
    // test's input.
    const ProcessResult result =
        RunProcess("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    const size_t size = static_cast<size_t>(width) * height * 4;
    std::vector<Bytes> pictures;
    // Cuts the output into whole pictures of width x height x 4 bytes. A trailing partial picture
    // is dropped, so a short decode shows up as fewer pictures.
    for (size_t at = 0; at + size <= result.out.size(); at += size)
        pictures.emplace_back(result.out.begin() + static_cast<ptrdiff_t>(at),
                              result.out.begin() + static_cast<ptrdiff_t>(at + size));
    return pictures;
}

// Peak signal-to-noise ratio over the blue, green and red bytes of two pictures.
double Psnr(const Bytes& a, const Bytes& b)
{
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Bytes 3, 7, 11 and so on are the fourth byte of each pixel and are left out.
        if (i % 4 != 3)
            squares += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    }
    // The divisor is the number of colour bytes: 101376 / 4 * 3 = 76032.
    const double mse = squares / (a.size() / 4 * 3);
    // Identical pictures give 99 dB instead of dividing by zero. Otherwise an mse of 65.025 gives
    // 10 x log10(65025 / 65.025) = 30 dB, the floor the export test uses.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

TEST(CompressedAviWriterRepeatTest, RepeatsFollowTheRateRatioWithCarriedFractions)
{
    struct Case {
        double output;
        double source;
        std::vector<uint32_t> counts;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 25 / 6.25 is exactly 4, so nothing is carried. 30 / 7 carries 2/7, 4/7, 6/7, then 8/7; that
    // last carry passes 1 and gives 5, and the next picture is back to 4. Zero, NaN, 1, 0.5, and
    // sources at or above the output rate all give one frame a picture.
    const Case cases[] = {
        {25.0, 10.0, {2, 2, 3, 2, 3, 2, 3, 2}}, // the second picture's carry is exactly 1: still 2
        {25.0, 6.25, {4, 4, 4, 4}},
        {30.0, 7.0, {4, 4, 4, 5, 4}},           // 30/7 = 4 + 2/7: the fourth carry passes 1
        {25.0, 0.0, {1, 1, 1}},
        {25.0, 1.0, {1, 1}},                    // a source of at most one picture a second
        {25.0, 0.5, {1, 1}},
        {25.0, nan, {1, 1}},
        {25.0, 30.0, {1, 1}},
        {25.0, 25.0, {1, 1}},
    };
    for (const Case& c : cases) {
        // A fresh writer for each case, so no carry passes from one case to the next.
        CCompressedAviWriter writer;
        // Only the output rate is set; RepeatCount is called with no Open.
        writer.SetFrameRate(c.output);
        std::vector<uint32_t> counts;
        for (size_t i = 0; i < c.counts.size(); ++i)
            counts.push_back(writer.RepeatCount(c.source));
        EXPECT_EQ(counts, c.counts) << c.output << " from " << c.source;
    }
}

TEST(CompressedAviWriterQualityTest, PercentIsKeptTimesOneHundredAndGivesTheQuantiser)
{
    CCompressedAviWriter writer;
    // Before any SetQuality the stored value is 7500, that is 75 percent.
    EXPECT_EQ(writer.GetQuality(), 7500u);
    struct Case {
        uint32_t percent;
        uint32_t quality;
        int quantiser;
    };
    // The percent is multiplied by 100 and capped at 10000, so 150 and 0xFFFFFFFF both give 10000,
    // not an overflowed product. The quantiser falls as quality rises, from 31 at 0 and 100 down
    // to 2 at 10000, with 7500 giving 9.
    const Case cases[] = {
        {0, 0, 31},     {1, 100, 31},    {2, 200, 30},    {50, 5000, 16},         {75, 7500, 9},
        {95, 9500, 3},  {100, 10000, 2}, {150, 10000, 2}, {0xFFFFFFFF, 10000, 2},
    };
    for (const Case& c : cases) {
        // One writer serves all cases; each SetQuality replaces the value before it.
        writer.SetQuality(c.percent);
        EXPECT_EQ(writer.GetQuality(), c.quality) << c.percent << "%";
        // Quantiser is static and takes the stored value, not the percent.
        EXPECT_EQ(CCompressedAviWriter::Quantiser(writer.GetQuality()), c.quantiser) << c.percent << "%";
    }
}

using PublishMode = CCompressedAviWriter::PublishMode;

class CompressedAviWriterTest : public ::testing::Test {
protected:
    // The default 95 percent is stored as 9500, which gives quantiser 3. No publish mode is set
    // here, so tests that skip SetPublishMode get the writer's default; the replace test shows
    // that default replacing an existing file.
    void Configure(CCompressedAviWriter& writer, const std::string& path, uint32_t quality = 95)
    {
        writer.SetFileName(path);
        writer.SetFrameRate(25.0);
        writer.SetCodec(MakeFourCc("MP42"));
        writer.SetQuality(quality);
        writer.SetInputFormat(BitmapInfoHeader::Bgrx(kWidth, kHeight));
    }

    // Writes `count` pictures of the pattern from a source of `sourceRate` and closes;
    // returns the AVI frames written.
    uint32_t Export(const std::string& path, int count, double sourceRate, uint32_t quality = 95)
    {
        CCompressedAviWriter writer;
        Configure(writer, path, quality);
        // Open returns 0 on success, and the message then reads "Ok".
        EXPECT_EQ(writer.Open(), 0) << writer.GetMessage();
        EXPECT_EQ(writer.GetMessage(), "Ok");
        uint32_t written = 0;
        // WriteFrame adds each picture's frames to `written`, which is passed by reference. The
        // replace test sees it reach 5 over two files, so after this loop it holds the total.
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(writer.WriteFrame(MakePicture(kWidth, kHeight, i).data(), sourceRate, written), 0)
                << writer.GetMessage();
        // FrameIndex counts the frames of the current file; with one file it equals the total.
        EXPECT_EQ(writer.FrameIndex(), written);
        writer.Close();
        EXPECT_FALSE(writer.IsOpen());
        return written;
    }

    // Opens `writer` for `path` with `mode` and writes `count` pictures; leaves it open.
    void OpenAndWrite(CCompressedAviWriter& writer, const std::string& path, PublishMode mode, int count)
    {
        Configure(writer, path);
        writer.SetPublishMode(mode);
        // An ASSERT inside a void helper only returns from the helper; the calling test carries on
        // with a writer that did not open.
        ASSERT_EQ(writer.Open(), 0) << writer.GetMessage();
        Append(writer, count);
    }
    // Writes pictures 0 onward at a source rate of 25, the fixture's output rate, so each picture
    // takes one frame.
    void Append(CCompressedAviWriter& writer, int count)
    {
        uint32_t written = 0;
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(writer.WriteFrame(MakePicture(kWidth, kHeight, i).data(), 25.0, written), 0)
                << writer.GetMessage();
    }

    CTempDir m_dir;
    std::string m_path = m_dir.File("export.avi");
};

// Six pictures from a 10 per second source at 25 per second: 2 + 2 + 3 + 2 + 3 + 2 frames,
// each a key frame holding its own picture.
TEST_F(CompressedAviWriterTest, ExportsKeyFramesWithRepeatsThatDecodeToTheirPictures)
{
    // Which picture each of the 14 frames shows: 2 + 2 + 3 + 2 + 3 + 2 = 14.
    const std::vector<int> sourceOfFrame = {0, 0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4, 5, 5};
    ASSERT_EQ(Export(m_path, 6, 10.0), sourceOfFrame.size());

    const std::string frames = std::to_string(sourceOfFrame.size());
    EXPECT_EQ(ProbeVideo(m_path), "msmpeg4v2 176 144 " + frames);
    EXPECT_EQ(StreamField(m_path, "codec_tag_string"), "MP42");
    EXPECT_EQ(StreamField(m_path, "r_frame_rate"), "25/1");
    EXPECT_EQ(StreamField(m_path, "nb_frames"), frames) << "the header's count, written when the file is finished";
    const std::vector<std::string> flags = ProbeEntries(m_path, "packet=flags");
    ASSERT_EQ(flags.size(), sourceOfFrame.size());
    // ffprobe's packet flags start with K for a key frame, so every frame, repeats included, is
    // checked.
    for (const std::string& flag : flags)
        EXPECT_EQ(flag.substr(0, 1), "K");
    EXPECT_EQ(DecodeErrors(m_path), "");

    const std::vector<Bytes> decoded = DecodedPictures(m_path, kWidth, kHeight);
    ASSERT_EQ(decoded.size(), sourceOfFrame.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        const Bytes source = MakePicture(kWidth, kHeight, sourceOfFrame[i]);
        EXPECT_GT(Psnr(decoded[i], source), 30.0) << "frame " << i;
        const Bytes next = MakePicture(kWidth, kHeight, sourceOfFrame[i] + 1);
        // Comparing with the following picture catches a frame shifted by one. The moving square
        // and the brightening gradients make neighbouring pictures differ.
        EXPECT_GT(Psnr(decoded[i], source), Psnr(decoded[i], next) + 3.0) << "frame " << i << " is its own picture";
    }
}

// A rate that is not a whole number is kept as a fraction, not rounded.
TEST_F(CompressedAviWriterTest, FractionalFrameRatesAreKept)
{
    // ffprobe reports r_frame_rate as a reduced fraction.
    const std::pair<double, const char*> rates[] = {{12.5, "25/2"}, {29.97, "2997/100"}};
    for (const auto& [rate, fraction] : rates) {
        // Each rate uses a fresh writer on the same m_path. The second file replaces the first, so
        // each probe sees only its own two frames.
        CCompressedAviWriter writer;
        Configure(writer, m_path);
        writer.SetFrameRate(rate);
        ASSERT_EQ(writer.Open(), 0) << writer.GetMessage();
        uint32_t written = 0;
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(writer.WriteFrame(MakePicture(kWidth, kHeight, i).data(), rate, written), 0);
        writer.Close();
        EXPECT_EQ(StreamField(m_path, "r_frame_rate"), fraction);
        EXPECT_EQ(ProbeVideo(m_path), "msmpeg4v2 176 144 2");
    }
}

// The quality reaches the encoder: a low one gives much smaller, poorer pictures.
TEST_F(CompressedAviWriterTest, LowerQualityGivesSmallerPoorerPictures)
{
    const std::string low = m_dir.File("low.avi");
    ASSERT_EQ(Export(m_path, 3, 25.0, 95), 3u);
    ASSERT_EQ(Export(low, 3, 25.0, 10), 3u);
    // Sums ffprobe's packet sizes, which are the encoded picture bytes without the AVI headers or
    // index.
    const auto bytes = [](const std::string& path) {
        size_t total = 0;
        for (const std::string& size : ProbeEntries(path, "packet=size"))
            total += std::stoul(size);
        return total;
    };
    EXPECT_GT(bytes(m_path), 2 * bytes(low));
    const Bytes source = MakePicture(kWidth, kHeight, 2);
    // at(2) is the third decoded frame, which is picture 2 because each picture took one frame.
    // at() throws instead of reading past a short decode.
    const double good = Psnr(DecodedPictures(m_path, kWidth, kHeight).at(2), source);
    const double poor = Psnr(DecodedPictures(low, kWidth, kHeight).at(2), source);
    EXPECT_GT(good, poor + 5.0);
}

// A file gets its name only when it is complete: one whose writing failed (the file size
// limit fails writes as a full disk does) or that was discarded is deleted, its temporary
// file too, and an earlier file of that name stays; no numbered name is taken either.
TEST_F(CompressedAviWriterTest, AFailedOrDiscardedFileLeavesNothingBehind)
{
    // Every one of the four runs below must leave this earlier export as it is.
    const std::string earlier = m_dir.Write("export.avi", "an earlier export");
    for (const PublishMode mode : {PublishMode::Replace, PublishMode::KeepExisting}) {
        for (const bool full : {true, false}) {
            SCOPED_TRACE(std::string(mode == PublishMode::Replace ? "replace, " : "keep existing, ") +
                         (full ? "disk full" : "discarded"));
            CCompressedAviWriter writer;
            OpenAndWrite(writer, m_path, mode, 1);
            // Two files: the earlier export and the writer's temporary file. Nothing has been
            // written under the target name yet.
            ASSERT_EQ(FilesIn(m_dir.Path()).size(), 2u);
            EXPECT_EQ(TemporaryFilesOf(m_path).size(), 1u) << "written under a temporary name beside the name";
            if (full) {
                // The limit lasts only for this block.
                CFileSizeLimit limit(16384);
                int32_t failed = 0;
                uint32_t written = 0;
                // Writes until a write fails or 2000 pictures are done; `failed` keeps the first
                // non-zero result.
                for (int i = 0; i < 2000 && failed == 0; ++i)
                    failed = writer.WriteFrame(MakePicture(kWidth, kHeight, i).data(), 25.0, written);
                ASSERT_EQ(failed, CCompressedAviWriter::kErrorWrite) << "the limit was never reached";
                EXPECT_EQ(writer.WriteFrame(MakePicture(kWidth, kHeight, 0).data(), 25.0, written),
                          CCompressedAviWriter::kErrorWrite)
                    << "a broken file takes no more pictures";
                // Closing a broken file reports kErrorWrite, and its message says the file was
                // deleted.
                EXPECT_EQ(writer.Close(), CCompressedAviWriter::kErrorWrite);
                EXPECT_NE(writer.GetMessage().find("deleted"), std::string::npos) << writer.GetMessage();
            } else {
                // Discard drops the open file without giving it a name.
                writer.Discard();
            }
            EXPECT_FALSE(writer.IsOpen());
            EXPECT_EQ(writer.GetPublishedName(), "");
            // FilesIn gives bare names; only the earlier export is left.
            EXPECT_EQ(FilesIn(m_dir.Path()), std::vector<std::string>{"export.avi"});
            EXPECT_EQ(ReadWholeFile(earlier), "an earlier export");
        }
    }
}

TEST_F(CompressedAviWriterTest, ReplacesExistingFilesAndFinishesEachFile)
{
    {
        std::ofstream old(m_path);
        // A 500000-byte file is made read-only below. The smaller size checked later shows its
        // bytes are gone, not just overwritten at the start.
        old << std::string(500000, 'x');
    }
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_read);
    const std::string second = m_dir.File("second.avi");
    {
        CCompressedAviWriter writer;
        Configure(writer, m_path);
        uint32_t written = 0;
        ASSERT_EQ(writer.Open(), 0) << writer.GetMessage();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(writer.WriteFrame(MakePicture(kWidth, kHeight, i).data(), 25.0, written), 0);
        // Calling Open again with a new name finishes the open file; its header frame count reads
        // 3 below.
        writer.SetFileName(second);
        ASSERT_EQ(writer.Open(), 0) << writer.GetMessage();
        // The new file's frame index starts again at 0.
        EXPECT_EQ(writer.FrameIndex(), 0u);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(writer.WriteFrame(MakePicture(kWidth, kHeight, i).data(), 25.0, written), 0);
        // Open does not reset `written`: 3 + 2 = 5.
        EXPECT_EQ(written, 5u);
    }
    EXPECT_EQ(ProbeVideo(m_path), "msmpeg4v2 176 144 3");
    EXPECT_EQ(StreamField(m_path, "nb_frames"), "3");
    EXPECT_LT(std::filesystem::file_size(m_path), 500000u);
    EXPECT_EQ(ProbeVideo(second), "msmpeg4v2 176 144 2");
    EXPECT_EQ(StreamField(second, "nb_frames"), "2");
}

// Open starts the carried fractions again: after two pictures from 10 per second at 25
// (carry 1.0, next would be 3) the first picture of the new file takes 2 frames.
TEST_F(CompressedAviWriterTest, OpenResetsTheRepeatCarry)
{
    CCompressedAviWriter writer;
    Configure(writer, m_path);
    // Calls RepeatCount directly, before Open, to build up the carry.
    writer.RepeatCount(10.0);
    writer.RepeatCount(10.0);
    ASSERT_EQ(writer.Open(), 0) << writer.GetMessage();
    uint32_t written = 0;
    ASSERT_EQ(writer.WriteFrame(MakePicture(kWidth, kHeight, 0).data(), 10.0, written), 0);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(writer.FrameIndex(), 2u);
}

TEST_F(CompressedAviWriterTest, OpenFailuresReportTheCauseAndLeaveNothingOpen)
{
    // A folder under the name tests a target that exists but is not a file; `missing` is under a
    // folder that does not exist.
    const std::string folder = m_dir.File("folder");
    std::filesystem::create_directory(folder);
    const std::string missing = m_dir.File("missing/export.avi");
    // The failing path goes between this text and `disk`, followed by the system's error text in
    // parentheses.
    const std::string engine = "AVI Engine failed to initialize. Check filename ";
    const std::string disk = ". A disk error occurred while opening the file.";
    const std::string stream = "AVI Stream creation failed. Check Bitmap info.";
    struct Case {
        const char* name;
        std::string path;
        uint32_t codec;
        BitmapInfoHeader input;
        double frameRate;
        int32_t result;
        std::string message;
    };
    const BitmapInfoHeader good = BitmapInfoHeader::Bgrx(kWidth, kHeight);
    BitmapInfoHeader rgb24 = good;
    // Same as `good` except for 24 bits a pixel.
    rgb24.bitCount = 24;
    // Codec failures return 1. Path failures and format failures return the two values given,
    // compared as int32_t after the cast.
    const Case cases[] = {
        {"unknown codec", m_path, MakeFourCc("XVID"), good, 25.0, 1, "Error opening codec (XVID)"},
        {"no codec", m_path, 0, good, 25.0, 1, "Error opening codec ()"},
        {"missing folder", missing, MakeFourCc("MP42"), good, 25.0, static_cast<int32_t>(0x8004406Fu),
         engine + missing + disk + " (No such file or directory)"},
        {"name of a folder", folder, MakeFourCc("MP42"), good, 25.0, static_cast<int32_t>(0x8004406Fu),
         engine + folder + disk + " (Is a directory)"},
        {"zero width", m_path, MakeFourCc("MP42"), BitmapInfoHeader::Bgrx(0, kHeight), 25.0,
         static_cast<int32_t>(0x80044072u), stream},
        {"zero height", m_path, MakeFourCc("MP42"), BitmapInfoHeader::Bgrx(kWidth, 0), 25.0,
         static_cast<int32_t>(0x80044072u), stream},
        {"bottom-up rows", m_path, MakeFourCc("MP42"), BitmapInfoHeader::Bgrx(kWidth, -kHeight), 25.0,
         static_cast<int32_t>(0x80044072u), stream},
        {"24-bit pixels", m_path, MakeFourCc("MP42"), rgb24, 25.0, static_cast<int32_t>(0x80044072u), stream},
        {"no frame rate", m_path, MakeFourCc("MP42"), good, 0.0, static_cast<int32_t>(0x80044072u), stream},
    };
    for (const Case& c : cases) {
        // The target is removed before each case, so any file left afterwards would come from that
        // case.
        std::filesystem::remove(m_path);
        CCompressedAviWriter writer;
        writer.SetFileName(c.path);
        writer.SetCodec(c.codec);
        writer.SetInputFormat(c.input);
        writer.SetFrameRate(c.frameRate);
        EXPECT_EQ(writer.Open(), c.result) << c.name;
        EXPECT_EQ(writer.GetMessage(), c.message) << c.name;
        EXPECT_FALSE(writer.IsOpen()) << c.name;
        uint32_t written = 0;
        // A writer whose Open failed takes no picture: WriteFrame returns 1 and adds no frames.
        EXPECT_EQ(writer.WriteFrame(MakePicture(kWidth, kHeight, 0).data(), 25.0, written), 1) << c.name;
        EXPECT_EQ(written, 0u) << c.name;
        EXPECT_EQ(FilesIn(m_dir.Path()), std::vector<std::string>{"folder"}) << c.name << ": no half-made file is left";
    }
    // A folder that holds the target name is not removed.
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << "a folder of the name is not deleted";
}

// An unknown codec is refused before anything is deleted.
TEST_F(CompressedAviWriterTest, UnknownCodecKeepsTheExistingFile)
{
    const std::string existing = m_dir.Write("export.avi", "earlier export");
    CCompressedAviWriter writer;
    Configure(writer, existing);
    writer.SetCodec(MakeFourCc("XVID"));
    // Returns 1, as in the open-failure table.
    EXPECT_EQ(writer.Open(), 1);
    EXPECT_EQ(ReadWholeFile(existing), "earlier export");
}

// Closing gives the finished file its name as the mode says; with KeepExisting, files that
// hold a name stay byte for byte and the first free numbered name is taken.
TEST_F(CompressedAviWriterTest, PublishModeDecidesTheNameOfTheFinishedFile)
{
    struct Case {
        const char* name;
        PublishMode mode;
        std::string target;
        std::vector<std::string> existing;
        std::string published;
    };
    // A numbered name puts "_(NNN)" with three digits before ".avi", or at the end when there is
    // no ".avi". The lowest free number is taken, so 001 is used when only 002 is taken. A folder
    // counts as taken.
    const Case cases[] = {
        {"keep, name free", PublishMode::KeepExisting, "export.avi", {}, "export.avi"},
        {"keep, name taken", PublishMode::KeepExisting, "export.avi", {"export.avi"}, "export_(001).avi"},
        {"keep, name and 001 taken", PublishMode::KeepExisting, "export.avi", {"export.avi", "export_(001).avi"},
         "export_(002).avi"},
        {"keep, 001 free before 002", PublishMode::KeepExisting, "export.avi", {"export.avi", "export_(002).avi"},
         "export_(001).avi"},
        {"keep, a folder of the name", PublishMode::KeepExisting, "export.avi", {"export.avi/"},
         "export_(001).avi"},
        {"keep, name without .avi", PublishMode::KeepExisting, "export", {"export"}, "export_(001)"},
        {"replace", PublishMode::Replace, "export.avi", {"export.avi"}, "export.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        // The sorted set of every name that should exist. FilesIn is compared with it in order, so
        // FilesIn must list names in the same sorted order.
        std::set<std::string> expected = {c.published};
        for (const std::string& name : c.existing) {
            if (name.ends_with('/'))
                std::filesystem::create_directory(dir.File(name));
            else
                dir.Write(name, "earlier " + name);
            // The trailing slash is stripped because FilesIn gives bare names.
            expected.insert(name.ends_with('/') ? name.substr(0, name.size() - 1) : name);
        }
        CCompressedAviWriter writer;
        OpenAndWrite(writer, dir.File(c.target), c.mode, 2);
        EXPECT_EQ(writer.GetPublishedName(), "") << "no name before the file is finished";
        ASSERT_EQ(writer.Close(), 0) << writer.GetMessage();
        EXPECT_EQ(writer.GetPublishedName(), dir.File(c.published));
        EXPECT_EQ(ProbeVideo(dir.File(c.published)), "msmpeg4v2 176 144 2");
        for (const std::string& name : c.existing) {
            // Only files that were not replaced are checked; under Replace the published name was
            // overwritten.
            if (name != c.published && !name.ends_with('/')) {
                EXPECT_EQ(ReadWholeFile(dir.File(name)), "earlier " + name) << name << " is untouched";
            }
        }
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>(expected.begin(), expected.end()));
    }
}

// The numbers run to 999: the last free one is taken, and with none left the file is
// deleted with a clear message and nothing else is touched.
TEST_F(CompressedAviWriterTest, KeepExistingGivesUpAfterNumber999)
{
    m_dir.Write("export.avi", "taken");
    // Together with export.avi this makes 999 taken names, leaving 999 the only free number.
    for (int number = 1; number <= 998; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "export_(%03d).avi", number);
        m_dir.Write(name, "taken");
    }
    CCompressedAviWriter last;
    OpenAndWrite(last, m_path, PublishMode::KeepExisting, 1);
    ASSERT_EQ(last.Close(), 0) << last.GetMessage();
    EXPECT_EQ(last.GetPublishedName(), m_dir.File("export_(999).avi"));

    CCompressedAviWriter refused;
    OpenAndWrite(refused, m_path, PublishMode::KeepExisting, 1);
    // With no number left, Close reports kErrorWrite and the message names the last number tried.
    EXPECT_EQ(refused.Close(), CCompressedAviWriter::kErrorWrite);
    EXPECT_NE(refused.GetMessage().find("no free name"), std::string::npos) << refused.GetMessage();
    EXPECT_NE(refused.GetMessage().find("export_(999).avi"), std::string::npos) << refused.GetMessage();
    EXPECT_EQ(refused.GetPublishedName(), "");
    const std::vector<std::string> left = FilesIn(m_dir.Path());
    // 1000 = export.avi + 999 numbered files; the refused file and its temporary file are gone.
    EXPECT_EQ(left.size(), 1000u) << "the file was deleted, its temporary file too";
    // "." sorts before "_", so export.avi comes first and export_(999).avi last.
    EXPECT_EQ(left.back(), "export_(999).avi");
    EXPECT_EQ(ProbeVideo(m_dir.File("export_(999).avi")), "msmpeg4v2 176 144 1");
    EXPECT_EQ(ReadWholeFile(m_path), "taken");
}

// Two writers of one name, both open at once, write files of their own: each file is whole.
// Keeping what exists, both files stay; replacing, the one closed last has the name.
TEST_F(CompressedAviWriterTest, WritersOfOneNameOpenAtOnceDoNotMeet)
{
    struct Case {
        PublishMode mode;
        std::vector<std::string> files;
        std::vector<std::string> probes;
    };
    // KeepExisting: `first` closes first and takes export.avi with 3 frames (2 + 1 appended), and
    // `second` gets 001 with its 2. Replace: `second`, closed last, overwrites and leaves 2
    // frames.
    const Case cases[] = {
        {PublishMode::KeepExisting,
         {"export.avi", "export_(001).avi"},
         {"msmpeg4v2 176 144 3", "msmpeg4v2 176 144 2"}},
        {PublishMode::Replace, {"export.avi"}, {"msmpeg4v2 176 144 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode == PublishMode::Replace ? "replace" : "keep existing");
        CTempDir dir;
        const std::string path = dir.File("export.avi");
        CCompressedAviWriter first;
        CCompressedAviWriter second;
        OpenAndWrite(first, path, c.mode, 2);
        OpenAndWrite(second, path, c.mode, 2);
        // After `second` has written, `first` gets one more picture, so the two files differ in
        // frame count and can be told apart.
        Append(first, 1);
        ASSERT_EQ(first.Close(), 0) << first.GetMessage();
        ASSERT_EQ(second.Close(), 0) << second.GetMessage();
        EXPECT_EQ(FilesIn(dir.Path()), c.files);
        for (size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(ProbeVideo(dir.File(c.files[i])), c.probes[i]) << c.files[i];
            EXPECT_EQ(DecodeErrors(dir.File(c.files[i])), "") << c.files[i];
        }
        EXPECT_EQ(first.GetPublishedName(), dir.File(c.files.front()));
        // Under Replace both writers report export.avi, since front and back are the same element.
        EXPECT_EQ(second.GetPublishedName(), dir.File(c.files.back()));
    }
}

// A companion (the video's manifest) is made from the finished video under its temporary
// name and takes its own name before the video does, beside the name the video gets; with
// KeepExisting a number whose companion name is taken is passed over, so nothing earlier is
// replaced. A companion that cannot be made costs the video too: nothing is left.
TEST_F(CompressedAviWriterTest, ACompanionIsPublishedWithTheVideoUnderItsName)
{
    // A companion's name is the video's published name plus this suffix.
    constexpr const char* kSuffix = ".manifest.json";
    struct Case {
        const char* name;
        PublishMode mode;
        std::vector<std::string> existing;
        bool prepared; // what the companion's preparation answers
        std::string published; // "" when the video is not kept
    };
    // In "a companion without its video", export.avi is free but its companion name is taken, so
    // 001 is used. When preparation is refused nothing is kept, and the earlier companion stays as
    // it was.
    const Case cases[] = {
        {"keep, name free", PublishMode::KeepExisting, {}, true, "export.avi"},
        {"keep, video and companion taken", PublishMode::KeepExisting, {"export.avi", "export.avi.manifest.json"}, true,
         "export_(001).avi"},
        {"keep, a companion without its video", PublishMode::KeepExisting, {"export.avi.manifest.json"}, true,
         "export_(001).avi"},
        {"replace", PublishMode::Replace, {"export.avi", "export.avi.manifest.json"}, true, "export.avi"},
        {"preparation refused", PublishMode::KeepExisting, {"export.avi.manifest.json"}, false, ""},
        {"preparation refused, replace", PublishMode::Replace, {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        for (const std::string& name : c.existing)
            dir.Write(name, "earlier " + name);
        CCompressedAviWriter writer;
        OpenAndWrite(writer, dir.File("export.avi"), c.mode, 2);
        std::string preparedFrom;
        std::vector<std::string> seenAtText;
        CCompressedAviWriter::Companion companion;
        companion.suffix = kSuffix;
        // Gets the video under its temporary path. It sets an error text that Close reports only
        // when this returns false.
        companion.prepare = [&](const std::string& videoPath, std::string& error) {
            preparedFrom = videoPath;
            EXPECT_EQ(ProbeVideo(videoPath), "msmpeg4v2 176 144 2") << "finished before it is prepared";
            error = "no digest today";
            return c.prepared;
        };
        // Gets the video's final name and records the folder's listing at that moment.
        companion.text = [&](const std::string& videoName) {
            seenAtText = FilesIn(dir.Path());
            return "{\"file\": \"" + videoName + "\"}";
        };
        // Close takes the companion by pointer; the other tests call Close() with none.
        const int32_t closed = writer.Close(&companion);

        std::set<std::string> expected(c.existing.begin(), c.existing.end());
        if (c.published.empty()) {
            EXPECT_EQ(closed, CCompressedAviWriter::kErrorWrite);
            EXPECT_NE(writer.GetMessage().find("no digest today"), std::string::npos) << writer.GetMessage();
            EXPECT_TRUE(seenAtText.empty()) << "no companion text without preparation";
        } else {
            ASSERT_EQ(closed, 0) << writer.GetMessage();
            const std::string video = dir.File(c.published);
            EXPECT_EQ(writer.GetPublishedName(), video);
            EXPECT_EQ(ReadWholeFile(video + kSuffix), "{\"file\": \"" + video + "\"}");
            EXPECT_EQ(ProbeVideo(video), "msmpeg4v2 176 144 2");
            // When the text was made, the video was still under its temporary name only.
            EXPECT_EQ(std::count(seenAtText.begin(), seenAtText.end(), c.published), c.mode == PublishMode::Replace ? 1 : 0);
            // The prepared file's name was still in the folder when the text was made, so the
            // temporary file was not yet renamed or removed.
            EXPECT_NE(std::find(seenAtText.begin(), seenAtText.end(),
                                std::filesystem::path(preparedFrom).filename().string()),
                      seenAtText.end());
            expected.insert({c.published, c.published + kSuffix});
        }
        for (const std::string& name : c.existing) {
            // Under Replace the earlier files were replaced, so only KeepExisting runs and refused
            // runs check their contents.
            if (c.mode == PublishMode::KeepExisting || c.published.empty()) {
                EXPECT_EQ(ReadWholeFile(dir.File(name)), "earlier " + name) << name << " is untouched";
            }
        }
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>(expected.begin(), expected.end()))
            << "no temporary file of the video or its companion is left";
    }
}
