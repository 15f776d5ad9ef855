/*
 * Tests the export tool in two ways: the command-line parser is called directly, and the built
 * executable is run as a child process on test AVI and MP4 files written into a temporary
 * directory. The parser tests check parsed fields, defaults and refusals, including that a refusal
 * always comes with a non-empty error. The process tests check the exit status and the stdout and
 * stderr text, then check the output with probe and decode helpers. They also check whether each
 * source file is still on disk afterwards.
 */
#include "tools/xpeg-export/ExportCommandLine.h"

#include "platform/ByteOrder.h"
#include "tests/export/ExportFixtures.h"
#include "tests/support/RunProcess.h"
#include "tests/support/Words.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>


// The first call sets every option; "--center" takes the empty string as its value and still turns
// the centre stamp on, while "--date" takes no value, so "--start" after it is read as an option
// of its own.
TEST(ExportCommandLineTest, OptionsAndRefusals)
{
    ExportOptions options;
    std::string error;
    ASSERT_TRUE(ParseExportCommandLine({"--out", "o.avi", "--size", "704x576", "--camera", "Entrada", "--center", "",
                                        "--date", "--start", "2026-12-05 10:00:00", "a.AVI", "b.mpg", "--delete-sources"},
                                       options, error))
        << error;
    EXPECT_EQ(options.out, "o.avi");
    EXPECT_EQ(options.width, 704);
    EXPECT_EQ(options.height, 576);
    EXPECT_TRUE(options.stampCamera);
    EXPECT_EQ(options.camera, "Entrada");
    EXPECT_TRUE(options.stampCenter);
    EXPECT_TRUE(options.stampDate);
    EXPECT_FALSE(options.stampTime);
    EXPECT_TRUE(options.startGiven);
    EXPECT_EQ(options.start, COleDateTime(2026, 12, 5, 10, 0, 0));
    EXPECT_TRUE(options.deleteSources);
    EXPECT_EQ(options.inputs, (std::vector<std::string>{"a.AVI", "b.mpg"}));
    // The same options object is passed again and is expected to hold defaults, so the parser must
    // reset every field before reading, including deleteSources, which the call before set.
    ASSERT_TRUE(ParseExportCommandLine(Words("--out o x.mp4"), options, error));
    EXPECT_EQ(options.width, 352) << "the default size";
    EXPECT_FALSE(options.Stamps());
    EXPECT_FALSE(options.deleteSources) << "sources are kept by default";

    // Each entry must return false with an error: "352" lacks the WxH form, month 13 and the
    // underscore make the start time invalid, "--fast" is not an option, and a trailing "--out"
    // has no value.
    const char* refused[] = {
        "x.avi",                              // no output
        "--out o.avi",                        // no input
        "--out o.avi x.mkv",                  // unknown kind
        "--out o.avi --size 353x288 x.avi",   // odd side
        "--out o.avi --size 8x8 x.avi",       // too small
        "--out o.avi --size 352 x.avi",
        "--out o.avi --start 2026-13-01_10:00:00 x.avi",
        "--out o.avi --fast x.avi",
        "--out",
    };
    for (const char* args : refused) {
        error.clear();
        EXPECT_FALSE(ParseExportCommandLine(Words(args), options, error)) << args;
        EXPECT_FALSE(error.empty()) << args;
    }
    // A start time must name a real calendar moment: 30 February and hour 24 are refused, while
    // the last second of a day is accepted.
    COleDateTime start;
    EXPECT_FALSE(ParseStartTime("2026-02-30 10:00:00", start));
    EXPECT_FALSE(ParseStartTime("2026-02-03 24:00:00", start));
    EXPECT_TRUE(ParseStartTime("2026-02-03 23:59:59", start));
}

// Each test gets a fresh temporary directory; Export runs the executable at XPEG_EXPORT_PATH with
// the given arguments.
class XpegExportTest : public ::testing::Test {
protected:
    ProcessResult Export(const std::vector<std::string>& args) { return RunProcess(XPEG_EXPORT_PATH, args); }

    CTempDir m_dir;
};

// Inputs of different sizes and containers are joined into one output at the default 352x288;
// without --delete-sources both sources stay on disk.
TEST_F(XpegExportTest, ExportsStampedInputsAndKeepsThem)
{
    const std::string avi = m_dir.File("a.avi");
    const std::string mp4 = m_dir.File("b.mp4");
    WriteTestAvi(avi, 176, 144, 3);
    WriteTestMp4(mp4, EncodeTestMpeg4(352, 288, 4));
    const std::string out = m_dir.File("out.avi");
    const ProcessResult result = Export({"--out", out, "--camera", "Entrada", "--center", "Sede", "--date", "--time",
                                         "--start", "2026-12-05 10:00:00", avi, mp4});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, out + "\n");
    const std::string probed = ProbeVideo(out);
    // The first 18 characters are the codec name, width and height, each followed by a space.
    EXPECT_EQ(probed.substr(0, 18), "msmpeg4v2 352 288 ") << probed;
    EXPECT_EQ(DecodeErrors(out), "");
    EXPECT_TRUE(std::filesystem::exists(avi));
    EXPECT_TRUE(std::filesystem::exists(mp4));
}

// A failure while running exits with 1 and a usage error exits with 2; each case checks part of
// the stderr text.
TEST_F(XpegExportTest, FailuresAreClear)
{
    const std::string avi = m_dir.File("a.avi");
    WriteTestAvi(avi, 64, 48, 2);
    const ProcessResult missingInput = Export({"--out", m_dir.File("o.avi"), m_dir.File("missing.avi"), avi});
    EXPECT_EQ(missingInput.exitCode, 1);
    EXPECT_NE(missingInput.err.find("not every input could be read"), std::string::npos) << missingInput.err;

    const ProcessResult badFolder = Export({"--out", m_dir.File("no/such/folder/o.avi"), avi});
    EXPECT_EQ(badFolder.exitCode, 1);
    EXPECT_NE(badFolder.err.find("AVI Engine failed to initialize. Check filename"), std::string::npos) << badFolder.err;

    // Only an input and no --out, so the parser refuses and usage is printed.
    const ProcessResult usage = Export({avi});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage:"), std::string::npos);
}

// An input that cannot be read to its end fails the export and, even with delete-sources,
// keeps its file; the inputs that were exported are deleted.
TEST_F(XpegExportTest, DamagedInputFailsAndIsKept)
{
    const std::string good = m_dir.File("good.avi");
    const std::string damaged = m_dir.File("damaged.mp4");
    WriteTestAvi(good, 64, 48, 2);
    WriteTestMp4(damaged, EncodeTestMpeg4(64, 48, 6));
    Bytes mp4 = ReadBytes(damaged);
    const char stsz[] = "stsz";
    // The search finds the "stsz" type tag, and the box begins 4 bytes before it, at its size
    // field.
    const size_t box = static_cast<size_t>(std::search(mp4.begin(), mp4.end(), stsz, stsz + 4) - mp4.begin()) - 4;
    // Past the 8-byte box header, the 4-byte version and flags, sample size and sample count end
    // at offset 20, and entry 3 lies 12 bytes further on, at box + 32.
    PutBe32(&mp4[box + 20 + 4 * 3], 1 << 20); // sample 3 runs past the media data
    WriteBytes(damaged, mp4);
    const ProcessResult result = Export({"--out", m_dir.File("o.avi"), "--delete-sources", good, damaged});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("not every input could be read"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(good));
    EXPECT_TRUE(std::filesystem::exists(damaged));
}
