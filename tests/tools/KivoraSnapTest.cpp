// kivora-snap run as users run it: pictures fetched from the recorder simulator, files
// decoded to PNG, the library registered, and the failures it names.
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

// Runs the built kivora-snap binary with a default limit of 30 s and returns its exit code
// together with what it wrote to standard output and standard error.
ProcessResult Snap(const std::vector<std::string>& args, int timeoutMs = 30000)
{
    return RunProcess(KIVORA_SNAP_PATH, args, timeoutMs);
}

// Loads a file as PNG. A missing or undecodable file gives a null QImage, which the tests check
// with isNull.
QImage Png(const std::string& path)
{
    return QImage(QString::fromStdString(path), "PNG");
}

// With --period 100 and --count 3 the tool writes cam-0001.png to cam-0003.png, numbered from 1 in
// four digits after the --out prefix. It prints each path followed by the picture's size, here
// 176x144.
TEST(KivoraSnap, FetchWritesOnePictureARequestUntilTheCount)
{
    CSimProcess sim;
    CTempDir dir;
    const ProcessResult run = Snap({"fetch", "--host", "127.0.0.1", "--port", std::to_string(sim.Port()), "--camera",
                                    "2", "--period", "100", "--count", "3", "--out", dir.File("cam")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The raw pixel bytes of each picture go into a set, so identical pictures would collapse into
    // fewer than three entries.
    std::set<std::string> pictures;
    for (const char* name : {"cam-0001.png", "cam-0002.png", "cam-0003.png"}) {
        const QImage image = Png(dir.File(name));
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.size(), QSize(176, 144)) << name;
        EXPECT_NE(run.out.find(dir.File(name) + " 176x144"), std::string::npos) << run.out;
        pictures.insert(std::string(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    EXPECT_EQ(pictures.size(), 3u) << "the recorder sends a new picture each request";
    // At least three snapshot requests must arrive, and more may arrive while the tool runs. The
    // first one is checked against the exact query string.
    const auto requests = sim.RequestsStartingWith("treal.jpg");
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests.front(), "treal.jpg?60,1,2");
}

// The simulator demands digest login as op with password s3cret. The good file holds "s3cret\n"
// and is accepted, so the trailing newline is not taken as part of the password.
TEST(KivoraSnap, OneShotOrdersAndCredentials)
{
    CSimProcess sim({"--auth", "digest", "--user", "op", "--password", "s3cret"});
    CTempDir dir;
    const std::string good = dir.Write("good", "s3cret\n");
    const std::string bad = dir.Write("bad", "guess\n");
    const std::vector<std::string> base = {"fetch", "--host", "127.0.0.1", "--port", std::to_string(sim.Port()),
                                           "--camera", "1", "--user", "op", "--period", "0"};

    std::vector<std::string> args = base;
    args.insert(args.end(), {"--password-file", good, "--count", "2", "--out", dir.File("ok")});
    const ProcessResult accepted = Snap(args);
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
    // With --period 0 the second picture exists only if the tool orders the pictures one after
    // another.
    EXPECT_FALSE(Png(dir.File("ok-0002.png")).isNull()) << "a period of 0 orders one picture at a time";

    // A wrong password does not fail at once. The tool keeps trying until --timeout 2 runs out,
    // then exits 1 and says how many of the one picture asked for arrived.
    args = base;
    args.insert(args.end(), {"--password-file", bad, "--timeout", "2", "--out", dir.File("no")});
    const ProcessResult refused = Snap(args);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("timed out after 2 s with 0 of 1 pictures"), std::string::npos) << refused.err;
}

// The same JPEG bytes are written under a .jpg name and a .bin name. The .bin copy is decoded only
// because --as jpeg says what it is, and both runs must give identical PNGs.
TEST(KivoraSnap, DecodeWritesThePictureOfAFile)
{
    CTempDir dir;
    const Bytes jpeg = EncodeTestJpeg(320, 240, 7);
    const std::string path = dir.Write("still.jpg", std::string(jpeg.begin(), jpeg.end()));
    const std::string raw = dir.Write("frame.bin", std::string(jpeg.begin(), jpeg.end()));

    const ProcessResult file = Snap({"decode", path, "--out", dir.File("still.png")});
    ASSERT_EQ(file.exitCode, 0) << file.err;
    EXPECT_EQ(Png(dir.File("still.png")).size(), QSize(320, 240));
    const ProcessResult asJpeg = Snap({"decode", raw, "--as", "jpeg", "--out", dir.File("raw.png")});
    ASSERT_EQ(asJpeg.exitCode, 0) << asJpeg.err;
    EXPECT_EQ(Png(dir.File("raw.png")), Png(dir.File("still.png"))) << "the same picture either way";

    // Failures while running exit with status 1, while a command-line mistake such as a missing
    // --out exits with 2. A missing .avi is reported as not a Motion-JPEG AVI, a .gif name is
    // refused for its extension, and a JPEG read as mpeg2 cannot be decoded.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    } const cases[] = {
        {{"decode", dir.File("missing.avi"), "--out", dir.File("x.png")}, 1, "missing.avi: not a Motion-JPEG AVI"},
        {{"decode", dir.File("still.gif"), "--out", dir.File("x.png")}, 1, "must be .avi, .mpg or .mp4"},
        {{"decode", raw, "--as", "mpeg2", "--out", dir.File("x.png")}, 1, "cannot be decoded"},
        {{"decode", path, "--out", dir.File("no/such/folder.png")}, 1, "cannot write"},
        {{"decode", path}, 2, "needs --out"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = Snap(c.args);
        EXPECT_EQ(run.exitCode, c.status) << ::testing::PrintToString(c.args) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

// A PNG the disk refuses must not be left under its name as if it were the picture: the
// file size limit makes every write fail, for a picture larger than the file's write buffer
// (the encoder sees the failure) and for a small one (only the final flush fails).
TEST(KivoraSnap, DecodeLeavesNoPngWhenTheWriteFails)
{
    CTempDir dir;
    const struct {
        int width;
        int height;
    } sizes[] = {{320, 240}, {16, 16}};
    for (const auto& size : sizes) {
        const Bytes jpeg = EncodeTestJpeg(size.width, size.height, 3);
        const std::string path = dir.Write("in.jpg", std::string(jpeg.begin(), jpeg.end()));
        // In the sh -c script, $0, $1 and $2 are the tool path, the input and the output given
        // after the script. exec makes the tool itself the process whose exit status RunProcess
        // sees. Each size gets its own output name, 320.png or 16.png, while in.jpg is rewritten
        // on each pass.
        const std::string out = dir.File(std::to_string(size.width) + ".png");
        // The shell ignores the signal of an oversized write, and its children inherit that.
        // Qt's PNG writer keeps 1,920 bytes when libpng fails: in a sanitizer build that leak
        // of the library's would change the exit status, so leak checking is off here.
        const ProcessResult run = RunProcess(
            "/bin/sh", {"-c",
                        "ulimit -f 0; trap '' XFSZ; ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                        "exec \"$0\" decode \"$1\" --out \"$2\"",
                        KIVORA_SNAP_PATH, path, out});
        // Both sizes must exit 1 with "cannot write", the same report as an output folder that
        // does not exist.
        EXPECT_EQ(run.exitCode, 1) << size.width << " " << run.err;
        EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
        // std::ifstream(...).good() is false when the file cannot be opened, so here it checks
        // that neither the output name nor a .part file beside it is left behind.
        EXPECT_FALSE(std::ifstream(out).good()) << size.width << ": a partial PNG is left under its name";
        EXPECT_FALSE(std::ifstream(out + ".part").good()) << size.width;
    }
}

// XDG_CONFIG_HOME is set through /usr/bin/env for the child process only, so registration writes
// clipharvest/registry.ini inside the temporary folder and not in the user's configuration.
TEST(KivoraSnap, RegistersTheSnapshotControlLibrary)
{
    CTempDir home;
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    const ProcessResult registered = RunProcess("/usr/bin/env", {env, KIVORA_SNAP_PATH, "register"}, 30000);
    ASSERT_EQ(registered.exitCode, 0) << registered.err;
    EXPECT_NE(registered.out.find("KIVORASNAPSHOT.KivoraSnapshotCtrl.1 registered: "), std::string::npos);
    EXPECT_NE(registered.out.find("libkivorasnapshot.so"), std::string::npos)
        << "the snapshot library registers itself, not the sequences library beside it: " << registered.out;
    // Registration stores the class id in the registry file. After unregister, no line may name
    // KivoraSnapshotCtrl.
    const std::string registry = ReadWholeFile(home.File("clipharvest/registry.ini"));
    EXPECT_NE(registry.find("9CDD19FA-EF80-4269-9472-E65FDDC50241"), std::string::npos) << registry;

    const ProcessResult unregistered = RunProcess("/usr/bin/env", {env, KIVORA_SNAP_PATH, "unregister"}, 30000);
    EXPECT_EQ(unregistered.exitCode, 0) << unregistered.err;
    EXPECT_EQ(ReadWholeFile(home.File("clipharvest/registry.ini")).find("KivoraSnapshotCtrl"), std::string::npos);
}

} // namespace
