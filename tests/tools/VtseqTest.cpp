/*
 * Tests vtseq on two levels. The command-line parser and the password resolution are called
 * in-process, while the built binary is run against the recorder simulator that StartSim starts or
 * that a test builds into m_sim. The VtseqTest fixture points XDG_CONFIG_HOME into the test's
 * files and clears the password variable around each test, and its Vtseq helper puts the running
 * simulator's --port first. Exit statuses are checked throughout: 1 for failures reported by the
 * recorder or the connection, 2 for command-line mistakes and unreadable password files, 3 for a
 * stalled download, and the recorder's own code for a snapshot.
 */
#include "tools/vtseq/VtseqCommandLine.h"
#include "platform/PasswordFile.h"

#include "tests/protocol/CgiFixture.h"
#include "platform/ComponentRegistry.h"
#include "platform/SettingsStore.h"
#include "sequences/protocol/VideoRecord.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunProcess.h"
#include "tests/support/Words.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Splits text at newlines. A last line without a newline is still kept, a trailing newline adds no
// empty line, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

// Global options come before the command and command options after it. --wait -1 is accepted as a
// negative wait, and --day 2007-03-05 is split into year, month and day, checked together as
// 20070305.
TEST(VtseqCommandLineTest, AcceptsEveryCommandWithItsOptions)
{
    VtseqRequest request;
    std::string error;
    ASSERT_TRUE(ParseVtseqCommandLine(
        Words("--type 5 --host 10.0.0.2 --port 8080 --user u --password p --wait -1 --json records --name Entrada "
              "--day 2007-03-05"),
        request, error))
        << error;
    EXPECT_EQ(request.command, VtseqRequest::Command::Records);
    EXPECT_EQ(request.type, 5);
    EXPECT_EQ(request.host, "10.0.0.2");
    EXPECT_EQ(request.port, 8080);
    EXPECT_EQ(request.waitMs, -1);
    EXPECT_TRUE(request.json);
    EXPECT_EQ(request.name, "Entrada");
    EXPECT_EQ(request.year * 10000 + request.month * 100 + request.day, 20070305);

    // The days command takes --month and --year separately, and --group sets both hasGroup and
    // group.
    ASSERT_TRUE(ParseVtseqCommandLine(Words("--type 4 days --name A --month 12 --year 2007 --group 3"), request, error));
    EXPECT_TRUE(request.hasGroup);
    EXPECT_EQ(request.group, 3);
    // The id 4294968302 is above 2^32, so request.recordId must hold more than 32 bits.
    ASSERT_TRUE(ParseVtseqCommandLine(Words("--type 4 details --id 4294968302"), request, error));
    EXPECT_EQ(request.recordId, 4294968302);
    // --help after a command turns the request into Help, whatever command was given.
    ASSERT_TRUE(ParseVtseqCommandLine(Words("recorders --help"), request, error));
    EXPECT_EQ(request.command, VtseqRequest::Command::Help);
}

// Errors are compared whole, so these are the exact messages users see. Range errors quote the
// value as typed, trailing junk such as "80x" included, and the limits for --id are those of a
// signed 64-bit number.
TEST(VtseqCommandLineTest, RefusesBadCommandLinesWithAReason)
{
    struct Case {
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"", "no command given"},
        {"recorders", "--type is needed"},
        {"--type 4 fly", "unknown command fly"},
        {"--type 4 --colour red recorders", "unknown option --colour"},
        {"--type 4 --port 70000 recorders", "--port wants a whole number from 1 to 65535, not \"70000\""},
        {"--type 4 --port 80x recorders", "--port wants a whole number from 1 to 65535, not \"80x\""},
        {"--type 4 days --name A --month 3", "the command needs --year"},
        {"--type 4 days --name A --month 13 --year 2007", "--month wants a whole number from 1 to 12, not \"13\""},
        {"--type 4 records --name A --day 2007-3-5", "--day wants a date YYYY-MM-DD, not \"2007-3-5\""},
        {"--type 4 recorders --id 3", "the command does not take --id"},
        {"--type 4 details --id", "--id needs a value"},
        {"--type 4 details --id 99999999999999999999", "--id wants a whole number from -9223372036854775808 to "
                                                       "9223372036854775807, not \"99999999999999999999\""},
        {"--type 4 recorders extra", "unexpected argument extra"},
    };
    for (const Case& c : cases) {
        VtseqRequest request;
        std::string error;
        EXPECT_FALSE(ParseVtseqCommandLine(Words(c.args), request, error)) << c.args;
        EXPECT_EQ(error, c.error) << c.args;
    }
    VtseqRequest request;
    std::string error;
    // The arguments are given as a list so that the file name can be the empty string, which is
    // refused while parsing.
    EXPECT_FALSE(ParseVtseqCommandLine({"--type", "4", "--password-file", "", "recorders"}, request, error));
    EXPECT_EQ(error, "--password-file needs a file name");
}

// --password wins over --password-file, which wins over VTSEQ_PASSWORD. The environment value is
// handed to ResolveVtseqPassword directly rather than read from the process. Only the first line
// of the file counts, with "\n" or "\r\n" removed. A file without a line end gives its whole text,
// and both an empty file and no source at all give an empty password without an error.
TEST(VtseqCommandLineTest, PasswordComesFromTheOptionThenTheFileThenTheEnvironment)
{
    CTempDir files;
    // A first line of exactly kMaxPasswordFileLine bytes is accepted; one byte more is refused,
    // and the message names 4096 bytes.
    const std::string longLine(kMaxPasswordFileLine, 'x');
    struct Case {
        std::string args;
        const char* environment; // VTSEQ_PASSWORD, null when unset
        bool resolved;
        std::string password; // or the error
    };
    const std::string missing = files.File("missing");
    const Case cases[] = {
        {"--password opt --password-file " + files.Write("a", "file\n"), "env", true, "opt"},
        {"--password-file " + files.Write("b", "file\nsecond line\n"), "env", true, "file"},
        {"--password-file " + files.Write("c", "file\r\n"), nullptr, true, "file"},
        {"--password-file " + files.Write("d", "no line end"), nullptr, true, "no line end"},
        {"--password-file " + files.Write("e", ""), "env", true, ""},
        {"--password-file " + files.Write("f", longLine + "\n"), nullptr, true, longLine},
        {"", "env", true, "env"},
        {"", nullptr, true, ""},
        {"--password-file " + missing, "env", false,
         "cannot read the password file " + missing + ": No such file or directory"},
        {"--password-file " + files.Path(), "env", false,
         "cannot read the password file " + files.Path() + ": Is a directory"},
        {"--password-file " + files.Write("g", longLine + "x\n"), nullptr, false,
         "the first line of the password file " + files.File("g") + " is longer than 4096 bytes"},
    };
    for (const Case& c : cases) {
        VtseqRequest request;
        std::string error;
        // Every case parses, including a missing file or a directory. Those failures come only
        // from ResolveVtseqPassword, which adds the system's reason to its message.
        ASSERT_TRUE(ParseVtseqCommandLine(Words("--type 4 " + c.args + " recorders"), request, error)) << error;
        EXPECT_EQ(ResolveVtseqPassword(request, c.environment, error), c.resolved) << c.args;
        // When resolution fails, the error text is compared in place of the password.
        EXPECT_EQ(c.resolved ? request.password : error, c.password) << c.args;
    }
}

// Keeps the component registry and the password variable of each run inside the test, so the
// user's registry or a stray VTSEQ_PASSWORD cannot change a result.
class VtseqTest : public CgiFixture {
protected:
    // vtseq registers its control in the component registry: keep that in the test's folder.
    void SetUp() override
    {
        // The third argument 1 overwrites any value the test process already had.
        setenv("XDG_CONFIG_HOME", m_files.File("config").c_str(), 1);
        unsetenv(kVtseqPasswordVariable);
    }
    void TearDown() override
    {
        // Both variables are removed, not restored to their earlier values.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv(kVtseqPasswordVariable);
    }

    // args is split into words, while the `more` arguments are appended unchanged, so values
    // containing spaces survive. When a simulator exists, --port and its port go first; without
    // one vtseq gets no --port.
    ProcessResult Vtseq(const std::string& args, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> all = Words(args);
        all.insert(all.end(), more.begin(), more.end());
        if (m_sim) {
            all.insert(all.begin(), "--port");
            all.insert(all.begin() + 1, std::to_string(m_sim->Port()));
        }
        return RunProcess(VTSEQ_PATH, all);
    }
};

// Flavours 4 and 5 must give the same listings, and StartSim is called again on each pass.
TEST_F(VtseqTest, ListsChannelsDaysAndRecordsInBothFlavours)
{
    for (const char* type : {"4", "5"}) {
        StartSim({"--flavour", type});
        const std::string t = std::string("--type ") + type + " ";
        ProcessResult result = Vtseq(t + "recorders");
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // NAME is padded to 20 characters, GROUP is right-aligned to end at column 25, and two
        // spaces separate it from the description: "Entrada" plus 17 spaces puts the 1 in column
        // 25.
        EXPECT_EQ(Lines(result.out),
                  (std::vector<std::string>{"NAME                GROUP  DESCRIPTION",
                                            "Entrada                 1  Puerta principal",
                                            "Camara 2                2  Patio trasero"}));

        result = Vtseq(t + "days --name Entrada --month 3 --year 2007");
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(Lines(result.out), (std::vector<std::string>{"DAY", "2007-03-05", "2007-03-06"}));

        // JSON output is one object per line. start_ms is the time of day in milliseconds:
        // 08:00:00 is 8 × 3600 × 1000 = 28800000, and 08:01:30 is 28890000.
        result = Vtseq(t + "--json records --name Entrada --day 2007-03-05");
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<std::string> lines = Lines(result.out);
        ASSERT_EQ(lines.size(), 2u) << result.out;
        EXPECT_EQ(lines[0], "{\"id\":1001,\"name\":\"Entrada\",\"description\":\"Movimiento\",\"group\":1,\"format\":0,"
                            "\"start\":\"08:00:00\",\"start_ms\":28800000,\"end\":\"08:01:30\",\"end_ms\":28890000}");
        EXPECT_NE(lines[1].find("\"id\":4294968302"), std::string::npos) << lines[1];

        result = Vtseq(t + "--wait -1 details --id 4294968302");
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("4294968302        12:00:00  12:00:10      1      1  Entrada / Alarma"),
                  std::string::npos)
            << result.out;
    }
}

TEST_F(VtseqTest, FailuresExitNonZeroWithTheResultCode)
{
    // A wrong basic-auth password is reported as result -2 together with the HTTP status 401.
    StartSim({"--auth", "basic"});
    ProcessResult result = Vtseq("--type 4 --user admin --password wrong recorders");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "vtseq: listing the channels failed: result -2 (the recorder refused the request): HTTP status 401\n");

    // The port is kept before the simulator is destroyed, so vtseq connects to a port where
    // nothing listens and reports result -1.
    const uint16_t port = m_sim->Port();
    m_sim.reset();
    result = RunProcess(VTSEQ_PATH, Words("--type 4 --port " + std::to_string(port) + " days --name A --month 1 "
                                          "--year 2007"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "vtseq: opening a connection to 127.0.0.1:" + std::to_string(port) +
                              " failed: result -1 (failed): Couldn't connect to server\n");

    // This command line has no --day. A command-line mistake exits 2 and prints the usage after
    // the reason.
    result = RunProcess(VTSEQ_PATH, Words("--type 4 records --name A"));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("the command needs --day"), std::string::npos);
    EXPECT_NE(result.err.find("usage: vtseq"), std::string::npos);
}

// A day without records prints nothing at all, not even the header, and still exits 0.
TEST_F(VtseqTest, AnEmptyListIsNotAFailure)
{
    StartSim();
    const ProcessResult result = Vtseq("--type 4 records --name Entrada --day 2007-04-01");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST_F(VtseqTest, DownloadsRecordsAndSnapshotsIntoFiles)
{
    // The simulator streams MPEG-2 program streams, so vtseq writes clip.mpg instead of the
    // clip.avi asked for and names the kind of stream it found.
    StartSim({"--stream", "mpg2-PS"});
    ProcessResult result = Vtseq("--type 4 download --id 1001 --out " + m_files.File("clip.avi"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, m_files.File("clip.mpg") + " (MPEG program or transport stream)\n");
    EXPECT_EQ(DecodeErrors(m_files.File("clip.mpg")), "");

    // The --from and --to values contain spaces, so they go through `more`. Each id gets its own
    // file in the folder, named after the id.
    result = Vtseq("--type 4 download-many --ids 1001,1004 --folder " + m_files.Path(),
                   {"--from", "2007-03-05 08:00:30", "--to", "2007-03-05 09:00:10"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, m_files.File("1001.mpg") + "\n" + m_files.File("1004.mpg") + "\n");

    // --time 28800000 is 08:00:00 in milliseconds. ".jpg" is added to an output name without an
    // extension, and the probe finds one 176x144 frame.
    result = Vtseq("--type 5 snapshot --id 1001 --time 28800000 --out " + m_files.File("shot"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, m_files.File("shot.jpg") + " (JPEG)\n");
    EXPECT_EQ(ProbeVideo(m_files.File("shot.jpg")), "mjpeg 176 144 1");
}

TEST_F(VtseqTest, DownloadFailuresSetTheExitStatus)
{
    // A download fault ends in result -1 and exit 1, while the same fault on a snapshot makes
    // vtseq exit with the recorder's code 5.
    StartSim({"--fault", "download.cgi=error-code:5", "--fault", "snapshot.cgi=error-code:5"});
    ProcessResult result = Vtseq("--type 5 download --id 1001 --out " + m_files.File("clip.avi"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("the download ended with result -1"), std::string::npos) << "[" << result.err << "] out [" << result.out << "]";
    result = Vtseq("--type 5 snapshot --id 1001 --out " + m_files.File("shot.jpg"));
    EXPECT_EQ(result.exitCode, 5) << "a snapshot ends with the recorder's own code";

    // StartSim replaces the faulty simulator with a plain one.
    StartSim();
    result = Vtseq("--type 4 download --id 4242 --out " + m_files.File("clip.avi"));
    EXPECT_EQ(result.exitCode, 1) << "a record the recorder does not know";
    EXPECT_NE(result.err.find("looking up record 4242 failed"), std::string::npos) << result.err;

    // The reply is held back for 20000 ms, far longer than --stall 500, so vtseq gives up and
    // exits 3.
    StartSim({"--fault", "download.cgi=stall:20000"});
    result = Vtseq("--type 5 download --stall 500 --id 1001 --out " + m_files.File("stalled.avi"));
    EXPECT_EQ(result.exitCode, 3) << "a stalled download is given up";
    EXPECT_NE(result.err.find("no progress for 500 ms"), std::string::npos) << result.err;
}

// Type 1 recorders are reached on the simulator's separate framed port, and their channels are
// named by number. The record id comes from CVideoRecord::MakeId(5, 3, 2007, 1004), and the
// download is a Motion-JPEG AVI of 500 frames at 176x144.
TEST_F(VtseqTest, FramedRecordersListAndDownload)
{
    StartSim();
    const std::vector<std::string> framed = {"--type", "1", "--port", std::to_string(m_sim->FramedPort()), "--user",
                                             "admin", "--password", "1234"};
    // Each lambda copies the shared connection arguments and appends one command, so the runs do
    // not add to each other.
    ProcessResult result = RunProcess(VTSEQ_PATH, [&] {
        auto args = framed;
        args.insert(args.end(), {"days", "--name", "1", "--month", "3", "--year", "2007"});
        return args;
    }());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{"DAY", "2007-03-05", "2007-03-06"}));

    result = RunProcess(VTSEQ_PATH, [&] {
        auto args = framed;
        args.insert(args.end(), {"--json", "records", "--name", "2", "--day", "2007-03-05"});
        return args;
    }());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string id = std::to_string(CVideoRecord::MakeId(5, 3, 2007, 1004));
    EXPECT_EQ(result.out, "{\"id\":" + id + ",\"name\":\"\",\"description\":\"\",\"group\":2,\"format\":0,"
                          "\"start\":\"09:00:00\",\"start_ms\":32400000,\"end\":\"09:00:20\",\"end_ms\":32420000}\n");

    result = RunProcess(VTSEQ_PATH, [&] {
        auto args = framed;
        args.insert(args.end(), {"download", "--id", id, "--out", m_files.File("clip.avi")});
        return args;
    }());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, m_files.File("clip.avi") + " (Motion-JPEG AVI)\n");
    EXPECT_EQ(ProbeVideo(m_files.File("clip.avi")), "mjpeg 176 144 500");
}

// Player commands arrive on standard input, one per line. The empty line gives no output, and
// "jump" is reported on standard error without ending the run. The --port after play is the target
// port 9000, while the first --port is the simulator's. 2250 frames over 90000 ms is one frame
// every 40 ms.
TEST_F(VtseqTest, PlaysARecordingInteractively)
{
    StartSim();
    const ProcessResult result =
        RunProcess(VTSEQ_PATH,
                   {"--type", "4", "--port", std::to_string(m_sim->Port()), "--user", "admin", "--password", "1234",
                    "play", "--id", "1001", "--address", "10.0.0.5", "--port", "9000"},
                   60000, "frame 100\nnext\n\nprevious\npause\ncontinue\nspeed 150\njump\nstop-play\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{"playing record 1001 to 10.0.0.5:9000: 2250 frames, 90000 ms", "frame: 100",
                                        "next: 101", "previous: 100", "pause: 100", "continue: 100", "speed: 0",
                                        "stop-play: 0"}));
    EXPECT_EQ(result.err, "vtseq: unknown player command \"jump\"\n");
    // The play request carries the id, port, user, password and address from the command line, and
    // stop-play sends exactly one cancel-play.cgi.
    EXPECT_EQ(m_sim->RequestsStartingWith("play.cgi"),
              std::vector<std::string>{"play.cgi?id=1001,port=9000,user=admin,pwd=1234,ip=10.0.0.5"});
    EXPECT_EQ(m_sim->RequestsStartingWith("cancel-play.cgi").size(), 1u);
}

// Every command reuses the same connection arguments. A second record-stop fails with the
// recorder's result 1, and deleting record 1003 twice fails the second time.
TEST_F(VtseqTest, RecordingCommandsAndDeletion)
{
    StartSim();
    const std::vector<std::string> connection = {"--type", "5", "--port", std::to_string(m_sim->Port())};
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), connection.begin(), connection.end());
        return RunProcess(VTSEQ_PATH, args);
    };
    // record-start prints the id of the new recording, 9001 in the simulator.
    ProcessResult result = run({"record-start", "--name", "Entrada", "--camera-address", "10.0.0.9",
                                "--camera-port", "554", "--camera", "cam1"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "recording 9001\n");
    EXPECT_EQ(run({"record-stop", "--name", "Entrada"}).exitCode, 0);
    result = run({"record-stop", "--name", "Entrada"});
    EXPECT_EQ(result.exitCode, 1) << "not recording any more";
    EXPECT_NE(result.err.find("result 1"), std::string::npos) << result.err;
    EXPECT_EQ(run({"prerecord-start", "--name", "Patio", "--camera-address", "10.0.0.9", "--camera-port", "554",
                   "--camera", "cam2", "--time", "30"})
                  .exitCode,
              0);
    EXPECT_EQ(run({"prerecord-stop", "--name", "Patio"}).exitCode, 0);
    EXPECT_EQ(run({"delete", "--id", "1003"}).exitCode, 0);
    EXPECT_EQ(run({"delete", "--id", "1003"}).exitCode, 1);
}

// register writes the class id under config/clipharvest/registry.ini in the test's files, and
// unregister removes it.
TEST_F(VtseqTest, TheControlComesFromTheComponentRegistry)
{
    ProcessResult result = RunProcess(VTSEQ_PATH, {"register"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("VTSEQUENCES.VTSequencesCtrl.2 registered: "), std::string::npos) << result.out;
    const std::string registry = ReadWholeFile(m_files.File("config/clipharvest/registry.ini"));
    EXPECT_NE(registry.find("{79DB704D-8E6C-4C36-9DDB-64B2844C82BD}"), std::string::npos) << registry;
    EXPECT_EQ(RunProcess(VTSEQ_PATH, {"unregister"}).exitCode, 0);
    EXPECT_EQ(ReadWholeFile(m_files.File("config/clipharvest/registry.ini")).find("{79DB704D"), std::string::npos);
    // A library that is registered but cannot be loaded is a clear failure.
    CSettingsStore::SetFolder(CSettingsStore::Hive::CurrentUser, m_files.File("config"));
    // SetFolder points the in-process settings at the same folder vtseq reads through
    // XDG_CONFIG_HOME. Registering a library path that does not exist then makes vtseq fail to
    // create the control and exit 1.
    ASSERT_TRUE(CComponentRegistry::Register("{79DB704D-8E6C-4C36-9DDB-64B2844C82BD}", "VTSEQUENCES.VTSequencesCtrl.2",
                                             "VTSequences2 Control", "/nowhere/lib.so"));
    result = RunProcess(VTSEQ_PATH, {"--type", "4", "recorders"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("vtseq: cannot create the sequences control: cannot load /nowhere/lib.so"),
              std::string::npos)
        << result.err;
}

// The simulator demands basic login with s3cret. A wrong file beats a right environment value and
// fails, and with no source at all the login fails as well.
TEST_F(VtseqTest, LogsInWithAPasswordFromTheEnvironmentOrAFile)
{
    StartSim({"--auth", "basic", "--password", "s3cret"});
    const std::string right = m_files.Write("right", "s3cret\n");
    const std::string wrong = m_files.Write("wrong", "guess\n");
    struct Case {
        const char* what;
        const char* environment;
        std::string passwordFile;
        int exitCode;
    };
    const Case cases[] = {
        {"from VTSEQ_PASSWORD", "s3cret", "", 0},
        {"from --password-file", nullptr, right, 0},
        {"--password-file before VTSEQ_PASSWORD", "s3cret", wrong, 1},
        {"nothing: no password", nullptr, "", 1},
    };
    for (const Case& c : cases) {
        // The variable is set in the test process, and the vtseq child inherits it.
        if (c.environment)
            setenv(kVtseqPasswordVariable, c.environment, 1);
        else
            unsetenv(kVtseqPasswordVariable);
        const std::vector<std::string> more =
            c.passwordFile.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--password-file", c.passwordFile};
        std::vector<std::string> args = {"--type", "4", "--user", "admin"};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back("recorders");
        // The word string is empty, so every argument comes through `more`.
        const ProcessResult result = Vtseq("", args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what << ": " << result.err;
    }

    const std::string missing = m_files.File("missing");
    // Requests are counted first to show that an unreadable password file stops vtseq with exit 2
    // before anything is sent.
    const size_t requestsBefore = m_sim->Requests().size();
    const ProcessResult result = Vtseq("--type 4 --user admin --password-file " + missing + " recorders");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "vtseq: cannot read the password file " + missing + ": No such file or directory\n");
    EXPECT_EQ(m_sim->Requests().size(), requestsBefore) << "nothing is sent without the password";
}

// /proc/<pid>/cmdline is read while vtseq waits for the delayed reply. The arguments must name the
// password file but never contain the password itself.
TEST_F(VtseqTest, ThePasswordStaysOutOfTheProcessArguments)
{
    // The recorder holds its reply back, so vtseq is still running when its arguments are read.
    StartSim({"--auth", "basic", "--password", "s3cret", "--fault", "get-recorders.cgi=delay:20000"});
    const std::string file = m_files.Write("password", "s3cret\n");
    const std::vector<std::string> args = {VTSEQ_PATH, "--port", std::to_string(m_sim->Port()), "--type", "4",
                                           "--user", "admin", "--password-file", file, "recorders"};
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The child writes to /dev/null. _exit(127) ends it if execv fails, so the child never goes on
    // running the test's code.
    const int null = open("/dev/null", O_WRONLY);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(VTSEQ_PATH, argv.data());
        _exit(127);
    }
    close(null);
    ASSERT_GT(pid, 0);
    // Until the request that logs in arrives (its reply is the one held back).
    for (int i = 0; i < 500 && m_sim->Heads().find("Authorization:") == std::string::npos; ++i)
        usleep(20000);
    // The loop above waits at most 500 times 20 ms, 10 s in all, for the login to arrive.
    const std::string arguments = ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
    // SIGTERM ends vtseq while it is held on the 20 s delayed reply, and waitpid collects it.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // The header checked is the one the simulator received, which shows that the password from the
    // file reached the recorder.
    ASSERT_NE(m_sim->Heads().find("Authorization: Basic YWRtaW46czNjcmV0"), std::string::npos)
        << "vtseq logs in with the password from the file";
    EXPECT_NE(arguments.find("--password-file"), std::string::npos) << arguments;
    EXPECT_EQ(arguments.find("s3cret"), std::string::npos) << arguments;
}

// A recorder that speaks Windows-1252 beside one that speaks UTF-8.
constexpr char kEncodingsCatalogue[] = "channel|name=C\xE1mara 3|group=3|description=Descripci\xF3n del s\xF3tano\n"
                                         "channel|name=C\xC3\xA1mara 4|group=4|description=Jard\xC3\xADn\n"
                                         "record|id=2001|channel=C\xE1mara 3|date=2007-03-05|"
                                         "description=Movimiento en el s\xF3tano|group=3\n"
                                         "sequence|record=2001|ids=6001|start=10:00:00|duration=5000\n";

// Both encodings are shown as UTF-8, and the padding counts characters: "Cámara 3" is two bytes
// longer than it is wide but is padded as 8 characters.
TEST_F(VtseqTest, RecorderTextsAreShownAsUtf8AndNamesGoBackAsTheRecorderSentThem)
{
    // The simulator is built directly with its own catalogue instead of through StartSim, and
    // Vtseq takes its port from m_sim.
    m_sim = std::make_unique<CSimProcess>(
        std::vector<std::string>{"--catalogue", m_files.Write("encodings.txt", kEncodingsCatalogue)});
    ProcessResult result = Vtseq("--type 4 recorders");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The columns line up by characters, not bytes.
    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{"NAME                GROUP  DESCRIPTION",
                                                           "C\xC3\xA1mara 3                3  Descripci\xC3\xB3n del s\xC3\xB3tano",
                                                           "C\xC3\xA1mara 4                4  Jard\xC3\xADn"}));
    result = Vtseq("--type 4 --json recorders");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{
                  "{\"name\":\"C\xC3\xA1mara 3\",\"group\":3,\"description\":\"Descripci\xC3\xB3n del s\xC3\xB3tano\"}",
                  "{\"name\":\"C\xC3\xA1mara 4\",\"group\":4,\"description\":\"Jard\xC3\xADn\"}"}));

    // The name goes to the recorder in its own bytes, which it finds its recordings by.
    result = Vtseq("--type 4 --json records --day 2007-03-05", {"--name", "C\xE1mara 3"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The name goes back in the recorder's single-byte form, percent-encoded: %E1 is the byte 0xE1
    // and %20 the space.
    EXPECT_EQ(m_sim->RequestsStartingWith("get-sequences.cgi"),
              std::vector<std::string>{"get-sequences.cgi?name=C%E1mara%203,day=5,month=3,year=2007"});
    EXPECT_EQ(result.out, "{\"id\":2001,\"name\":\"C\xC3\xA1mara 3\",\"description\":\"Movimiento en el s\xC3\xB3tano\","
                          "\"group\":3,\"format\":0,\"start\":\"10:00:00\",\"start_ms\":36000000,\"end\":\"10:00:05\","
                          "\"end_ms\":36005000}\n");
}

// The fault makes get-recorders.cgi answer with these two lines. The channel with an empty name is
// printed as blanks padded to the column, and the run still exits 0.
TEST_F(VtseqTest, AChannelWithoutANameIsListedNotTakenForAFailure)
{
    StartSim({"--fault", "get-recorders.cgi=body:" +
                             BodyFile("channels.txt", "name=,group=3,description=Sin nombre\r\n"
                                                      "name=Patio,group=4,description=Trasero\r\n")});
    const ProcessResult result = Vtseq("--type 4 --wait -1 recorders");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{"NAME                GROUP  DESCRIPTION",
                                                           "                        3  Sin nombre",
                                                           "Patio                   4  Trasero"}));
}
