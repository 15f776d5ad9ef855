// The program as users start it: a running instance (offscreen), second starts that hand
// their requests to it, headless runs, and starts without a display.
#include "platform/SettingsStore.h"
#include "tests/app/ProgramEnvironment.h"
#include "tests/support/TempDir.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Upper bound in milliseconds for a program to start, for a run to end and for each WaitForError
// scan; the stopped-instance test hands RunToEnd a shorter 15000 instead.
constexpr int kWaitMs = 20000;

// A task file of `cameras` cameras of one recorder, private to its owner as the program
// requires of files handed to a running instance. The outputs go to `outputs` (default: dir).
std::string WriteTaskFile(const CTempDir& dir, const std::string& name, int cameras, const std::string& base = "Cam",
                          const std::string& outputs = {})
{
    // An empty `outputs` puts every camera's output file into the task file's own folder.
    const std::string folder = outputs.empty() ? dir.Path() : outputs;
    std::string text = "[INTERVAL]\nFrom=05/03/2007 08:00:00\nTo=05/03/2007 09:00:00\n[OPTIONS]\nAutoDelete=NO\n"
                       "[DESTINATION]\nStampCamera=YES\n";
    // Sections and names count from 1 while DeviceID counts from 0: with cameras 2 and base "Cam"
    // the file gets CAMERA1 named Cam1 with DeviceID=0 writing folder/Cam1.avi, then CAMERA2 named
    // Cam2 with DeviceID=1 writing folder/Cam2.avi. A count of 0 writes no camera section at all,
    // which the headless test uses for its "names no camera" case.
    for (int i = 1; i <= cameras; ++i) {
        text += "[CAMERA" + std::to_string(i) + "]\nIPAddress=127.0.0.1\nPort=2001\nDeviceID=" + std::to_string(i - 1) +
                "\nName=" + base + std::to_string(i) + "\nFileName=" + folder + "/" + base + std::to_string(i) + ".avi\n";
    }
    // Mode 0600 leaves the file readable and writable by its owner alone; the returned path is the
    // one dir.Write gives.
    const std::string path = dir.Write(name, text);
    ::chmod(path.c_str(), 0600);
    return path;
}

// Sends a signal to a process that is still running (never to a process group).
void Signal(const QProcess& process, int signalNumber)
{
    // processId is 0 once no process runs, so the assertion returns before kill could get pid 0,
    // which would signal the whole process group instead of one process.
    const qint64 pid = process.processId();
    ASSERT_GT(pid, 0) << "the process has ended";
    ::kill(static_cast<pid_t>(pid), signalNumber);
}

// Every program started by one test shares the test's environment.
class ClipHarvestProcessTest : public ::testing::Test {
protected:
    // Every program started through m_env runs on the offscreen platform, so an instance needs no
    // real display; WithoutDisplay takes this entry out again.
    ClipHarvestProcessTest() { m_env.insert("QT_QPA_PLATFORM", "offscreen"); }

    ~ClipHarvestProcessTest() override
    {
        // m_started owns every QProcess that Start created; those still running at the end of the
        // test, also after a failed assertion, are killed, reaped for up to 5 s and freed.
        for (QProcess* process : m_started) {
            process->kill();
            process->waitForFinished(5000);
            delete process;
        }
    }

    // Starts the program and leaves it running.
    QProcess* Start(const QStringList& args, const QProcessEnvironment& env)
    {
        auto* process = new QProcess;
        m_started.push_back(process);
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(QString::fromStdString(m_work.Path()));
        // The working folder is m_work, so a relative task file named in the arguments is looked
        // up there.
        process->start(CLIPHARVEST_PATH, args);
        // A failed start is only recorded, and the process is still returned, so callers cannot
        // count on it running.
        EXPECT_TRUE(process->waitForStarted(kWaitMs));
        return process;
    }
    QProcess* Start(const QStringList& args) { return Start(args, m_env); }

    struct Ended {
        // Also stays -1 for a run that crashed or was killed, since only a normal exit fills in
        // the code.
        int status = -1; // -1: did not end in time
        std::string err;
        std::string out;
    };
    // Runs the program to its end.
    Ended RunToEnd(const QStringList& args, const QProcessEnvironment& env, int waitMs = kWaitMs)
    {
        return RunProgram(CLIPHARVEST_PATH, args, env, waitMs);
    }
    Ended RunToEnd(const QStringList& args) { return RunToEnd(args, m_env); }
    Ended RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                     int waitMs = kWaitMs)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QString::fromStdString(m_work.Path()));
        process.start(program, args);
        Ended ended;
        // A run that times out or does not exit normally is killed and given 5 s to be reaped
        // before its output is read.
        if (process.waitForFinished(waitMs) && process.exitStatus() == QProcess::NormalExit)
            ended.status = process.exitCode();
        else
            process.kill(), process.waitForFinished(5000);
        // Both streams are read after the end, so everything the program wrote is kept, also from
        // a killed run.
        ended.err = process.readAllStandardError().toStdString();
        ended.out = process.readAllStandardOutput().toStdString();
        return ended;
    }

    // Waits until the process's standard error (all of it so far, kept in `seen`) holds
    // `text` `count` times.
    static bool WaitForError(QProcess& process, std::string& seen, const std::string& text, int count = 1)
    {
        // One deadline for the whole wait, not one per read.
        const QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired()) {
            // New text is appended to `seen`, so the count covers all that earlier waits on the
            // same process read too; a later wait for ": Detenido" with count 2 therefore counts
            // from the instance's start.
            seen += process.readAllStandardError().toStdString();
            if (Count(seen, text) >= count)
                return true;
            // A process that has ended can give no more text, so the loop stops instead of
            // spinning until the deadline.
            if (process.state() == QProcess::NotRunning)
                return false;
            // Blocks at most 100 ms for new output, so the deadline and the process state are
            // checked about ten times a second.
            process.waitForReadyRead(100);
        }
        return false;
    }
    static int Count(const std::string& text, const std::string& part)
    {
        int count = 0;
        // The search resumes one character after each hit, so overlapping matches count: "aa" is
        // found twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    // A running instance that has opened its channel.
    QProcess* StartInstance(std::string& seen)
    {
        // Started with no arguments, the program becomes the running instance; waiting for
        // "running instance" on its standard error makes sure senders started later find the
        // channel open.
        QProcess* instance = Start({});
        EXPECT_TRUE(WaitForError(*instance, seen, "running instance")) << seen;
        return instance;
    }

    // Removes both display variables and the offscreen platform, so the program sees no display of
    // any kind; the rest of m_env stays.
    QProcessEnvironment WithoutDisplay() const
    {
        QProcessEnvironment env = m_env;
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        return env;
    }

    // Declared before m_home and m_env, which refer into it, because members are built in
    // declaration order.
    CProgramEnvironment m_program{"test"};
    const CTempDir& m_home = m_program.Home();
    // A reference, so changes made in a test, such as LANG in the language test, reach every later
    // Start and RunToEnd.
    QProcessEnvironment& m_env = m_program.Get();
    // The working folder of every started program and the place of the task files.
    CTempDir m_work;
    std::vector<QProcess*> m_started;
};

// A sender given a quoted relative path must end with 0, and the instance must receive the path
// made absolute and run both cameras.
TEST_F(ClipHarvestProcessTest, RelativeTaskFileIsQueuedInTheRunningInstanceAndTheSecondStartEnds)
{
    std::string seen;
    QProcess* instance = StartInstance(seen);
    WriteTaskFile(m_work, "T.ini", 2);

    const Ended sender = RunToEnd({"-file:\"T.ini\""});
    EXPECT_EQ(sender.status, 0) << sender.err;
    // Each camera reaches the stopped state, shown as ": Detenido" in the default Spanish, so two
    // hits mean both cameras ran.
    ASSERT_TRUE(WaitForError(*instance, seen, ": Detenido", 2)) << seen;
    EXPECT_NE(seen.find("request: run the task file " + m_work.File("T.ini")), std::string::npos)
        << "the relative path arrives made absolute against the sender's folder:\n" << seen;
    EXPECT_NE(seen.find("Cam1 127.0.0.1:2001"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Cam2 127.0.0.1:2001"), std::string::npos) << seen;
}

// The sender passes -cameras and -center and no -file, so the instance is asked to open its wizard
// with both values instead of running a task.
TEST_F(ClipHarvestProcessTest, StartWithoutSwitchesOpensTheWizardOfTheRunningInstance)
{
    std::string seen;
    QProcess* instance = StartInstance(seen);
    const std::string cameras = WriteTaskFile(m_work, "cameras.ini", 1);

    const Ended sender = RunToEnd({"-cameras:" + QString::fromStdString(cameras), "-center:Puerta Norte"});
    EXPECT_EQ(sender.status, 0) << sender.err;
    EXPECT_TRUE(WaitForError(*instance, seen,
                             "request: open the wizard (cameras \"" + cameras + "\", center \"Puerta Norte\")"))
        << seen;
}

// Both senders start before either is waited for, so their hand-overs can overlap at the
// instance's channel.
TEST_F(ClipHarvestProcessTest, TwoSendersAtOnceBothArrive)
{
    std::string seen;
    QProcess* instance = StartInstance(seen);
    WriteTaskFile(m_work, "A.ini", 1, "Alfa");
    WriteTaskFile(m_work, "B.ini", 1, "Beta");

    QProcess* first = Start({"-file:A.ini"});
    QProcess* second = Start({"-file:B.ini"});
    for (QProcess* sender : {first, second}) {
        ASSERT_TRUE(sender->waitForFinished(kWaitMs));
        EXPECT_EQ(sender->exitCode(), 0) << sender->readAllStandardError().toStdString();
    }
    // Each one-camera task ends in ": Detenido", so two hits mean both requests arrived; Alfa1 and
    // Beta1 tell them apart.
    EXPECT_TRUE(WaitForError(*instance, seen, ": Detenido", 2)) << seen;
    EXPECT_NE(seen.find("Alfa1"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Beta1"), std::string::npos) << seen;
}

TEST_F(ClipHarvestProcessTest, AStartAfterTheInstanceWasKilledTakesOver)
{
    std::string seen;
    QProcess* instance = StartInstance(seen);
    // SIGKILL gives the instance no chance to close its channel; the next start must still become
    // the instance instead of handing over to a dead one.
    Signal(*instance, SIGKILL);
    ASSERT_TRUE(instance->waitForFinished(kWaitMs));

    std::string seenAgain;
    QProcess* next = StartInstance(seenAgain);
    // Still running after StartInstance shows the second start took over instead of forwarding and
    // ending.
    EXPECT_EQ(next->state(), QProcess::Running) << seenAgain;
    WriteTaskFile(m_work, "T.ini", 1);
    EXPECT_EQ(RunToEnd({"-file:T.ini"}).status, 0);
    EXPECT_TRUE(WaitForError(*next, seenAgain, ": Detenido")) << seenAgain;
}

// SIGSTOP leaves the instance alive but unanswering; the sender, given 15 s, must end by itself
// with 1 and say why.
TEST_F(ClipHarvestProcessTest, AStoppedInstanceMakesTheSenderFailWithinItsWait)
{
    std::string seen;
    QProcess* instance = StartInstance(seen);
    WriteTaskFile(m_work, "T.ini", 1);
    Signal(*instance, SIGSTOP);
    const Ended sender = RunToEnd({"-file:T.ini"}, m_env, 15000);
    // The instance is resumed right after the sender has ended, whatever the sender returned.
    Signal(*instance, SIGCONT);
    // 1 means the sender gave up by itself; -1 would mean it was still waiting when the 15 s ran
    // out.
    EXPECT_EQ(sender.status, 1) << sender.err;
    EXPECT_FALSE(sender.err.empty()) << "the failure is said";
}

TEST_F(ClipHarvestProcessTest, AStartOfAnotherUserForwardsNothing)
{
    // Starting the program as another user needs both root and runuser, so the test is skipped
    // without them.
    if (::geteuid() != 0 || ::access("/usr/sbin/runuser", X_OK) != 0)
        GTEST_SKIP() << "needs root and runuser to start the program as another user";
    std::string seen;
    QProcess* instance = StartInstance(seen);
    // The task file stays 0600 and owned by the test's user; the folder is opened to others so
    // that "nobody" can reach it.
    const std::string file = WriteTaskFile(m_work, "T.ini", 1);
    ::chmod(m_work.Path().c_str(), 0755);

    // The same program, its channel and the same task file, started as "nobody".
    const Ended other = RunProgram("/usr/sbin/runuser", {"-u", "nobody", "--", CLIPHARVEST_PATH,
                                                         QString::fromStdString("-file:" + file)}, m_env);
    // The foreign start must end with 1 and say that the file belongs to another user.
    EXPECT_EQ(other.status, 1) << other.err;
    EXPECT_NE(other.err.find("belongs to another user"), std::string::npos) << other.err;
    // Up to 500 ms for late output, after which nothing the instance wrote may hold "request:".
    instance->waitForReadyRead(500);
    seen += instance->readAllStandardError().toStdString();
    EXPECT_EQ(seen.find("request:"), std::string::npos) << "nothing was handed over:\n" << seen;
}

// In order: a window start without a display, a named but unreachable display, a missing task
// file, a task file without cameras, a headless run against a silent recorder, and forwarding
// without a display.
TEST_F(ClipHarvestProcessTest, WithoutADisplay)
{
    const QProcessEnvironment env = WithoutDisplay();
    WriteTaskFile(m_work, "T.ini", 2);

    const Ended window = RunToEnd({}, env);
    // Exit code 2 with a hint at --headless instead of opening a window.
    EXPECT_EQ(window.status, 2) << window.err;
    EXPECT_NE(window.err.find("--headless"), std::string::npos) << window.err;
    // A display that is named but cannot be reached ends the same way, not in an abort.
    QProcessEnvironment unreachable = env;
    // A display is named this time, one where no server is expected to answer.
    unreachable.insert("DISPLAY", ":97");
    const Ended absent = RunToEnd({}, unreachable);
    EXPECT_EQ(absent.status, 2) << absent.err;
    EXPECT_NE(absent.err.find("cannot be reached"), std::string::npos) << absent.err;

    // A task file absent from m_work ends with 2 and the program's Spanish message.
    const Ended missing = RunToEnd({"--headless", "-file:nothing.ini"}, env);
    EXPECT_EQ(missing.status, 2) << missing.err;
    EXPECT_NE(missing.err.find("No se ha encontrado el fichero de inicialización de descarga"), std::string::npos)
        << missing.err;
    // Zero cameras writes the interval, options and destination but no camera section.
    WriteTaskFile(m_work, "none.ini", 0);
    const Ended noCamera = RunToEnd({"--headless", "-file:none.ini"}, env);
    EXPECT_EQ(noCamera.status, 2) << "a task file without cameras is not carried out:\n" << noCamera.err;
    EXPECT_NE(noCamera.err.find("names no camera"), std::string::npos) << noCamera.err;

    // A headless run carries its tasks out: no recorder answers on their port.
    const Ended unreachableRecorder = RunToEnd({"--headless", "-file:T.ini"}, env);
    EXPECT_EQ(unreachableRecorder.status, 1) << unreachableRecorder.err;
    EXPECT_NE(unreachableRecorder.err.find(": Error (the recordings cannot be listed"), std::string::npos)
        << unreachableRecorder.err;

    // Forwarding to an instance needs no display either.
    std::string instanceSeen;
    // The instance still runs with the offscreen platform of m_env; only the sender gets the
    // environment without a display.
    QProcess* instance = StartInstance(instanceSeen);
    EXPECT_EQ(RunToEnd({"-file:T.ini"}, env).status, 0);
    // T.ini was written with two cameras, hence two stopped states.
    EXPECT_TRUE(WaitForError(*instance, instanceSeen, ": Detenido", 2)) << instanceSeen;
}

// The outputs argument points at m_work/missing, a folder that is never created.
TEST_F(ClipHarvestProcessTest, AHeadlessRunWhoseOutputCannotBeCreatedFails)
{
    // The output folder does not exist: the camera's export cannot start, nothing is queued.
    WriteTaskFile(m_work, "T.ini", 1, "Cam", m_work.File("missing"));
    const Ended run = RunToEnd({"--headless", "-file:T.ini"}, WithoutDisplay());
    // Exit code 1, and the error names the output file that could not be created.
    EXPECT_EQ(run.status, 1) << "nothing was run, which is no success:\n" << run.err;
    EXPECT_NE(run.err.find(m_work.File("missing/Cam1.avi")), std::string::npos) << run.err;
}

TEST_F(ClipHarvestProcessTest, LanguageSwitchWinsOverTheStoredChoice)
{
    // The user's settings as the program finds them under XDG_CONFIG_HOME.
    CSettingsStore::SetFolder(CSettingsStore::Hive::CurrentUser, m_home.File("config"));
    // Stores 1033 as the user's Language value under the key the program reads.
    ASSERT_TRUE(CSettingsStore(CSettingsStore::Hive::CurrentUser, "Software\\Veltrisco Vududov\\ClipHarvest\\Window")
                    .WriteDword("Language", 1033));
    WriteTaskFile(m_work, "T.ini", 1);
    // LANG asks for Spanish, so English can only come from the stored value, and the switch 3082
    // brings Spanish back over it.
    m_env.insert("LANG", "es_ES.UTF-8");

    struct Case {
        QStringList switches;
        std::string state;
    } const cases[] = {
        {{}, ": Stopped"},                  // the stored choice
        {{"-LANGUAGE:3082"}, ": Detenido"}, // the switch over it
    };
    for (const Case& c : cases) {
        // Started, not run to its end: the wait ends once the state text appears, and the fixture
        // kills whatever still runs.
        QProcess* run = Start(c.switches + QStringList{"--headless", "-file:T.ini"});
        std::string seen;
        EXPECT_TRUE(WaitForError(*run, seen, c.state)) << seen;
    }
}

TEST_F(ClipHarvestProcessTest, CommandLineMistakesAndHelp)
{
    // Each case gives the arguments, the exit code and a text that must appear in standard output
    // or standard error.
    struct Case {
        QStringList args;
        int status;
        std::string said;
    } const cases[] = {
        {{"--help"}, 0, "-file:PATH"},
        {{"--version"}, 0, "clipharvest "},
        {{"-fiel:T.ini"}, 2, "unknown switch \"fiel\""},
        {{"--headless"}, 2, "--headless needs a task file"},
        {{"-file:" + QString(300, 'a')}, 2, "longer than 259 bytes"},
    };
    for (const Case& c : cases) {
        // Run without a display so that no case can open a window, and every case must end by
        // itself.
        const Ended ended = RunToEnd(c.args, WithoutDisplay());
        EXPECT_EQ(ended.status, c.status) << c.args.join(' ').toStdString() << "\n" << ended.err;
        EXPECT_NE((ended.out + ended.err).find(c.said), std::string::npos) << ended.out << ended.err;
    }
    // The standard output of --help must name every switch the program takes.
    const std::string help = RunToEnd({"--help"}).out;
    for (const char* name : {"-file:", "-cameras:", "-center:", "-language:", "-register", "-unregister", "--headless",
                             "--help", "--version"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

} // namespace
