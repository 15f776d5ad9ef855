// -register and -unregister: what starts the due-run pass every minute (a crontab line or a
// systemd user timer), written and removed with the real crontab and systemd tools; and the
// install layout, whose program registers its own stable path.
#include "app/core/RunnerCronLine.h"
#include "app/core/RunnerInstaller.h"
#include "app/core/RunnerUnits.h"
#include "tests/app/ProgramEnvironment.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 60000;
constexpr const char* kCrontab = "/usr/bin/crontab";

struct Ended {
    int status = -1; // -1: did not end in time
    std::string out;
    std::string err;
};

Ended RunProgram(const std::string& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(program), args);
    Ended ended;
    if (process.waitForFinished(kWaitMs) && process.exitStatus() == QProcess::NormalExit)
        ended.status = process.exitCode();
    else
        process.kill(), process.waitForFinished(5000);
    ended.out = process.readAllStandardOutput().toStdString();
    ended.err = process.readAllStandardError().toStdString();
    return ended;
}

std::string CronLineFor(const std::string& program)
{
    return "* * * * * '" + program + "' --run-due # clipharvest-run-due\n";
}

// The user's crontab as it was before the test, put back at the end whatever happened.
class CrontabGuard {
public:
    CrontabGuard()
    {
        const ProcessResult listed = RunProcess(kCrontab, {"-l"});
        m_had = listed.exitCode == 0;
        m_saved = listed.out;
        m_valid = m_had || listed.err.find("no crontab for") != std::string::npos;
    }
    ~CrontabGuard()
    {
        if (!m_valid)
            return;
        if (m_had)
            RunProcess(kCrontab, {"-"}, kWaitMs, m_saved);
        else
            RunProcess(kCrontab, {"-r"});
    }
    CrontabGuard(const CrontabGuard&) = delete;
    CrontabGuard& operator=(const CrontabGuard&) = delete;
    bool Valid() const { return m_valid; }

    static bool Set(const std::string& table) { return RunProcess(kCrontab, {"-"}, kWaitMs, table).exitCode == 0; }
    static std::string Get() { return RunProcess(kCrontab, {"-l"}).out; }

private:
    bool m_had = false;
    bool m_valid = false;
    std::string m_saved;
};

// The program in a home of its own, with a PATH that offers crontab and nothing else: the
// crontab path is taken whether or not a systemd user manager runs on the machine.
class RegisterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access(kCrontab, X_OK) != 0)
            GTEST_SKIP() << "no crontab program (the cron package) on this machine";
        ASSERT_TRUE(m_crontab.Valid()) << "the user's crontab cannot be read: not touching it";
        std::filesystem::create_symlink(kCrontab, m_tools.File("crontab"));
        m_environment.Get().insert("PATH", QString::fromStdString(m_tools.Path()));
    }

    Ended Run(const std::string& program, const QStringList& args)
    {
        return RunProgram(program, args, m_environment.Get());
    }

    CrontabGuard m_crontab;
    CTempDir m_tools;
    CProgramEnvironment m_environment{"register"};
};

TEST_F(RegisterTest, CrontabKeepsOneLineOfItsOwnAndEveryOtherLineAsItWas)
{
    const std::string before = "# the user's own table\n"
                               "MAILTO=\"\"\n"
                               "0 3 * * * echo 'kept  as is' # a comment of the user's\n";
    const std::string after = "\t@reboot  true   \n"
                              "30 4 1 * * /usr/bin/env   x=1 true\n";
    // A line from a registration at an older path, between the user's lines.
    ASSERT_TRUE(CrontabGuard::Set(before + CronLineFor("/old/place/clipharvest") + after));

    const std::string expected = before + CronLineFor(CLIPHARVEST_PATH) + after;
    for (int round = 0; round < 2; ++round) {
        const Ended registered = Run(CLIPHARVEST_PATH, {"-register"});
        ASSERT_EQ(registered.status, 0) << registered.err;
        EXPECT_EQ(CrontabGuard::Get(), expected) << "round " << round;
        EXPECT_NE(registered.out.find("runs from its build tree"), std::string::npos) << registered.out;
    }

    const Ended unregistered = Run(CLIPHARVEST_PATH, {"-unregister"});
    ASSERT_EQ(unregistered.status, 0) << unregistered.err;
    EXPECT_EQ(CrontabGuard::Get(), before + after);
}

TEST_F(RegisterTest, WithNeitherTimerNorCrontabRegisterSaysSoAndFails)
{
    const std::string table = "0 3 * * * true\n";
    ASSERT_TRUE(CrontabGuard::Set(table));
    CTempDir emptyPath;
    m_environment.Get().insert("PATH", QString::fromStdString(emptyPath.Path()));

    const Ended registered = Run(CLIPHARVEST_PATH, {"-register"});
    EXPECT_EQ(registered.status, 1);
    EXPECT_NE(registered.err.find("no systemd user manager runs and there is no crontab"), std::string::npos)
        << registered.err;
    // Nothing to remove is no failure.
    EXPECT_EQ(Run(CLIPHARVEST_PATH, {"-unregister"}).status, 0);
    EXPECT_EQ(CrontabGuard::Get(), table);

    // Units left from a time a manager ran go without one, with the link enabling made.
    namespace fs = std::filesystem;
    const fs::path units = m_environment.Get().value("XDG_CONFIG_HOME").toStdString() + "/systemd/user";
    fs::create_directories(units / "timers.target.wants");
    std::string error;
    ASSERT_TRUE(CRunnerUnits::Write(units.string(), "/opt/clipharvest/bin/clipharvest", error)) << error;
    fs::create_symlink(units / CRunnerUnits::kTimer, units / "timers.target.wants" / CRunnerUnits::kTimer);
    EXPECT_EQ(Run(CLIPHARVEST_PATH, {"-unregister"}).status, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(units / "timers.target.wants" / CRunnerUnits::kTimer)));
    EXPECT_FALSE(fs::exists(units / CRunnerUnits::kTimer));
    EXPECT_FALSE(fs::exists(units / CRunnerUnits::kService));
}

// The installed tree: its programs find their libraries and the language library, and
// -register writes the installed program's path, not the build tree's.
TEST_F(RegisterTest, InstalledProgramRunsAndRegistersItsOwnPath)
{
    CTempDir prefix;
    const ProcessResult installed =
        RunProcess(CMAKE_COMMAND, {"--install", CLIPHARVEST_BUILD_DIR, "--prefix", prefix.Path()}, kWaitMs);
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    for (const char* file : {"share/applications/clipharvest.desktop", "share/icons/hicolor/scalable/apps/clipharvest.svg",
                             "share/clipharvest/pam/clipharvest"})
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix.File(file))) << file;
    EXPECT_NE(ReadWholeFile(prefix.File("share/applications/clipharvest.desktop")).find("\nExec=clipharvest\n"),
              std::string::npos);

    const std::string program = prefix.File("bin/clipharvest");
    const Ended version = Run(program, {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_NE(version.out.find("clipharvest "), std::string::npos);
    // English texts come from the language library beside the installed program.
    const Ended english = Run(program, {"--headless", "-file:" + QString::fromStdString(prefix.File("none.ini")),
                                        "-language:1033"});
    EXPECT_NE(english.err.find("The download initialization file was not found"), std::string::npos) << english.err;
    for (const char* tool : {"bin/vtseq", "bin/kivora-snap"}) {
        const Ended help = Run(prefix.File(tool), {"--help"});
        EXPECT_EQ(help.status, 0) << tool << ": " << help.err;
    }

    ASSERT_TRUE(CrontabGuard::Set(""));
    const Ended registered = Run(program, {"-register"});
    ASSERT_EQ(registered.status, 0) << registered.err;
    EXPECT_NE(registered.out.find("registered: " + prefix.File("lib/clipharvest/libvtsequences2.so")),
              std::string::npos)
        << registered.out;
    EXPECT_EQ(registered.out.find("build tree"), std::string::npos) << registered.out;
    EXPECT_EQ(CrontabGuard::Get(), CronLineFor(program));
    EXPECT_EQ(Run(program, {"-unregister"}).status, 0);
    EXPECT_EQ(CrontabGuard::Get(), "");
}

// The crontab line as cron hands it to the shell: the quoted path starts that very program.
TEST(RunnerCronLineTest, ShellStartsTheQuotedPathAndRefusesWhatCronCannotCarry)
{
    CTempDir dir;
    const std::string folder = dir.File("it's a $HOME `x` \"dir\"");
    std::filesystem::create_directory(folder);
    const std::string marker = dir.File("ran");
    const std::string program = dir.Write("it's a $HOME `x` \"dir\"/run-due", "#!/bin/sh\necho \"$@\" > '" + marker + "'\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    std::string line;
    std::string error;
    ASSERT_TRUE(CRunnerCronLine::Make(program, line, error)) << error;
    const std::string fields = "* * * * * ";
    ASSERT_EQ(line.compare(0, fields.size(), fields), 0) << line;
    const ProcessResult shell = RunProcess("/bin/sh", {"-c", line.substr(fields.size())});
    EXPECT_EQ(shell.exitCode, 0) << shell.err;
    EXPECT_EQ(ReadWholeFile(marker), "--run-due\n");

    for (const std::string refused : {"/opt/50%/clipharvest", "/opt/a\nb/clipharvest", "relative/clipharvest"})
        EXPECT_FALSE(CRunnerCronLine::Make(refused, line, error)) << refused;
}

// The units as systemd reads them: systemd-analyze checks every setting and that the
// program exists, without a running manager.
TEST(RunnerUnitsTest, UnitsPassSystemdVerifyAndOddPathsAreRefused)
{
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0)
        GTEST_SKIP() << "no systemd-analyze on this machine";
    CTempDir dir;
    // A space and a "%" (systemd's specifier sign) in the program's path.
    const std::string folder = dir.File("a b%c");
    std::filesystem::create_directory(folder);
    std::filesystem::create_symlink(CLIPHARVEST_PATH, folder + "/clipharvest");
    const std::string units = dir.File("units");
    std::string error;
    ASSERT_TRUE(CRunnerUnits::Write(units, folder + "/clipharvest", error)) << error;

    const ProcessResult verified = RunProcess("/usr/bin/systemd-analyze",
                                              {"verify", units + "/" + CRunnerUnits::kTimer,
                                               units + "/" + CRunnerUnits::kService});
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    // Written whole and named: nothing else is left in the folder.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(units))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{CRunnerUnits::kService, CRunnerUnits::kTimer}));

    std::string text;
    for (const std::string refused : {"/opt/a\"b/clipharvest", "/opt/a\\b/clipharvest", "/opt/a'b/clipharvest",
                                      "/opt/a\nb/clipharvest", "relative/clipharvest"})
        EXPECT_FALSE(CRunnerUnits::ServiceText(refused, text, error)) << refused;
}

// Against this user's running systemd manager, with a harmless program: the timer is
// enabled and started, and removed again. Units are found only in the folder the manager
// reads, so this uses that folder; a user who has these units already is left alone.
TEST(RunnerInstallerTest, UserTimerIsEnabledStartedAndRemoved)
{
    if (!CRunnerInstaller::UserManagerRuns())
        GTEST_SKIP() << "no systemd user manager runs for this user";
    const std::string folder = CRunnerUnits::Folder();
    if (CRunnerUnits::Present(folder))
        GTEST_SKIP() << "this user has ClipHarvest's runner units installed already: not touching them";
    // Removing the runner also removes a marked crontab line: the table is put back after.
    std::unique_ptr<CrontabGuard> crontab;
    if (::access(kCrontab, X_OK) == 0)
        crontab = std::make_unique<CrontabGuard>();
    struct Cleanup {
        ~Cleanup() { CRunnerInstaller::Uninstall(); }
    } cleanup;

    for (int round = 0; round < 2; ++round) {
        const CRunnerInstaller::Outcome outcome = CRunnerInstaller::Install("/bin/true");
        ASSERT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(outcome.method, CRunnerInstaller::Method::SystemdTimer);
    }
    const ProcessResult enabled = RunProcess("/usr/bin/systemctl", {"--user", "is-enabled", CRunnerUnits::kTimer});
    EXPECT_EQ(enabled.out, "enabled\n");
    const ProcessResult active = RunProcess("/usr/bin/systemctl", {"--user", "is-active", CRunnerUnits::kTimer});
    EXPECT_EQ(active.out, "active\n");
    EXPECT_NE(ReadWholeFile(folder + "/" + CRunnerUnits::kService).find("ExecStart=\"/bin/true\" --run-due\n"),
              std::string::npos);

    const CRunnerInstaller::Outcome removed = CRunnerInstaller::Uninstall();
    EXPECT_TRUE(removed.ok) << removed.error;
    EXPECT_FALSE(CRunnerUnits::Present(folder));
    EXPECT_NE(RunProcess("/usr/bin/systemctl", {"--user", "is-enabled", CRunnerUnits::kTimer}).exitCode, 0);
}

} // namespace
