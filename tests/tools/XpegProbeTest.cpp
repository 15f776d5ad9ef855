/*
 * Tests the probe tool in two ways: the command-line parser is called directly, and the built
 * executable is run on AVI files written to a temporary directory. The parser test checks how the
 * stream type follows from the file extension and which argument mixes are refused. The process
 * tests read the printed listing and compare a written PNG with ffmpeg's decode of the same frame.
 * They also check the exit status of files that fail to open and of paths the parser refuses.
 */
#include "tools/xpeg-probe/ProbeCommandLine.h"

#include "tests/export/ExportFixtures.h"
#include "tests/support/RunProcess.h"
#include "tests/support/Words.h"
#include "tests/support/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>


// The stream type comes from the file's own extension, matched regardless of case: .AVI gives 2,
// .mpg 0 and .mp4 1, and the dot in the folder "a.b" is ignored.
TEST(ProbeCommandLineTest, OptionsAndRefusals)
{
    ProbeOptions options;
    std::string error;
    ASSERT_TRUE(ParseProbeCommandLine(Words("cam/Camara1.AVI --frame 12 --out p.png"), options, error)) << error;
    EXPECT_EQ(options.streamType, 2);
    EXPECT_EQ(options.frame, 12);
    EXPECT_EQ(options.out, "p.png");
    ASSERT_TRUE(ParseProbeCommandLine(Words("a.b/x.mpg --walk-only --quiet"), options, error)) << error;
    EXPECT_EQ(options.streamType, 0);
    EXPECT_TRUE(options.walkOnly);
    EXPECT_TRUE(options.quiet);
    ASSERT_TRUE(ParseProbeCommandLine(Words("x.mp4"), options, error));
    EXPECT_EQ(options.streamType, 1);

    // Refused: no file, --frame without a value, a negative or non-numeric frame, --frame without
    // --out or the reverse, --walk-only with --frame, two files, an unknown option, .mkv, and a
    // path whose file name has no extension.
    const char* refused[] = {"",
                             "x.avi --frame",
                             "x.avi --frame -1 --out p.png",
                             "x.avi --frame 2x --out p.png",
                             "x.avi --frame 2",
                             "x.avi --out p.png",
                             "x.avi --walk-only --frame 1 --out p.png",
                             "x.avi y.avi",
                             "x.avi --fast",
                             "x.mkv",
                             "dir.avi/x"};
    for (const char* args : refused) {
        error.clear();
        EXPECT_FALSE(ParseProbeCommandLine(Words(args), options, error)) << args;
        EXPECT_FALSE(error.empty()) << args;
    }
}

// Each test gets a fresh temporary directory; Probe runs the executable at XPEG_PROBE_PATH.
class XpegProbeTest : public ::testing::Test {
protected:
    ProcessResult Probe(const std::vector<std::string>& args) { return RunProcess(XPEG_PROBE_PATH, args); }

    CTempDir m_dir;
};

// Four 96x64 frames: payloads and pictures are numbered from 0, so the last is 3, and the totals
// follow the per-item lines.
TEST_F(XpegProbeTest, ListsPayloadsAndPicturesAndWritesOne)
{
    const std::string path = m_dir.File("Camara1.avi");
    WriteTestAvi(path, 96, 64, 4);
    const ProcessResult listed = Probe({path});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("stream type 2"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("payload 3 size "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("picture 3 96x64"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("payloads 4\npictures 4\n"), std::string::npos) << listed.out;

    const std::string png = m_dir.File("p2.png");
    const ProcessResult written = Probe({path, "--frame", "2", "--out", png, "--quiet"});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(96, 64));
    // The PNG holds the decoded picture: compare it with ffmpeg's decode of that frame.
    const QImage bgra = image.convertToFormat(QImage::Format_ARGB32);
    const std::vector<Bytes> reference = FfmpegPictures(path, 96, 64);
    ASSERT_EQ(reference.size(), 4u);
    // reference[2] is ffmpeg's third picture, the same frame as "--frame 2"; above 40 dB counts as
    // a match.
    EXPECT_GT(Psnr(bgra.constBits(), static_cast<size_t>(bgra.bytesPerLine()), reference[2], 96, 64), 40.0);

    // Frames run from 0 to 3, so 4 is past the end and fails at run time with exit 1, not as a
    // usage error.
    const ProcessResult beyond = Probe({path, "--frame", "4", "--out", png});
    EXPECT_EQ(beyond.exitCode, 1);
    EXPECT_NE(beyond.err.find("there is no picture 4"), std::string::npos) << beyond.err;
}

// A missing file and AVI bytes under a .mp4 name both fail when opened; a .mkv path never gets
// that far, because the parser refuses it and exits with 2.
TEST_F(XpegProbeTest, FilesThatDoNotOpenFailClearly)
{
    const std::string avi = m_dir.File("cam.avi");
    WriteTestAvi(avi, 64, 48, 2);
    const std::string notMp4 = m_dir.File("cam.mp4");
    std::filesystem::copy_file(avi, notMp4);
    for (const std::string& path : {m_dir.File("missing.avi"), notMp4}) {
        const ProcessResult result = Probe({path});
        EXPECT_EQ(result.exitCode, 1) << path;
        EXPECT_NE(result.err.find("cannot be read as"), std::string::npos) << result.err;
    }
    const ProcessResult usage = Probe({m_dir.File("cam.mkv")});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage:"), std::string::npos);
}
