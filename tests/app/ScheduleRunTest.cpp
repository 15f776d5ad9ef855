// Schedules without a display, as a server uses them: `clipharvest --schedule` making work
// items, `--schedules` listing them, `--unschedule` removing one, and `--run-due` passes
// starting due items as detached headless runs whose logs and results stay behind.
#include "app/core/ScheduleRegistration.h"
#include "platform/PasswordCipher.h"
#include "tasks/ScheduledTask.h"
#include "tasks/WorkItemStore.h"
#include "tests/app/ProgramEnvironment.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/SimProcess.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempDir.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Used both as the runner's TZ and when StoreDueItem computes the current local minute, so the
// item's start minute is the runner's current minute. The expected listings use this zone's +01:00
// winter offset.
constexpr const char* kZone = "Europe/Madrid";
// The bound on each program run and on each wait for an ended run record.
constexpr int kRunMs = 120000;

struct Ran {
    // Also stays -1 when the process crashed, since only a normal exit fills it.
    int status = -1; // -1: it did not end in time
    std::string out;
    std::string err;
};

class ScheduleRunTest : public ::testing::Test {
protected:
    ScheduleRunTest()
    {
        // Without DISPLAY or WAYLAND_DISPLAY the program runs without a display, as on a server.
        m_env.Get().remove("DISPLAY");
        m_env.Get().remove("WAYLAND_DISPLAY");
        m_env.Get().insert("TZ", kZone);
        // The data and state homes point under the test's home, so the store and runs folders
        // below are the ones the program uses.
        m_env.Get().insert("XDG_DATA_HOME", QString::fromStdString(Home() + "/data"));
        m_env.Get().insert("XDG_STATE_HOME", QString::fromStdString(Home() + "/state"));
        // The store folder must exist before StoreDueItem writes into it.
        fs::create_directories(Store().Folder());
        fs::create_directories(Out());
    }

    std::string Home() const { return m_env.Home().Path(); }
    CWorkItemStore Store() const { return CWorkItemStore(Home() + "/data/ClipHarvest/WorkItems"); }
    std::string Runs() const { return Home() + "/state/ClipHarvest/runs"; }

    std::unique_ptr<QProcess> Start(const std::vector<std::string>& args)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_env.Get());
        // Runs from the temporary folder, so relative paths the program writes land there.
        process->setWorkingDirectory(QString::fromStdString(m_dir.Path()));
        QStringList list;
        for (const std::string& arg : args)
            list << QString::fromStdString(arg);
        process->start(CLIPHARVEST_PATH, list);
        // A start failure is recorded as non-fatal, and the process object is still returned.
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    static Ran Finish(QProcess& process)
    {
        Ran ran;
        // A timeout or crash kills the process and leaves the status at -1. The output is read
        // after the end so that all of it is captured.
        if (process.waitForFinished(kRunMs) && process.exitStatus() == QProcess::NormalExit)
            ran.status = process.exitCode();
        else
            process.kill(), process.waitForFinished(5000);
        ran.out = process.readAllStandardOutput().toStdString();
        ran.err = process.readAllStandardError().toStdString();
        return ran;
    }

    Ran Run(const std::vector<std::string>& args) { return Finish(*Start(args)); }

    // A task file of one camera at the port, its video going to the output folder.
    std::string TaskFile(uint16_t port, const std::string& folder = {})
    {
        const std::string text = "[INTERVAL]\nFrom=05/03/2007 08:00:00\nTo=05/03/2007 09:00:00\n[OPTIONS]\n"
                                 "AutoDelete=NO\n[DESTINATION]\nCenterName=Sede\n[CAMERA1]\nIPAddress=127.0.0.1\n"
                                 "Port=" + std::to_string(port) + "\nDeviceID=1\nUsername=admin\nPassword=" +
                                 CPasswordCipher::Scramble("1234") + "\nName=Entrada\nFileName=" + Out() +
                                 "/entrada.avi\n";
        // The file is always named task.ini, so tests that need several task files give each one
        // its own subfolder.
        const std::string inside = folder.empty() ? m_dir.Path() : m_dir.File(folder);
        fs::create_directories(inside);
        const std::string path = inside + "/task.ini";
        std::ofstream(path) << text;
        return path;
    }

    std::string Out() const { return m_dir.File("videos"); }

    // Stores a work item of this program for the task file whose run is at the current
    // minute and that no runner has looked at yet, so that the next pass finds it due
    // (whenever within the next day that pass comes).
    void StoreDueItem(const std::string& name, CScheduledTask::TriggerKind kind, const std::string& taskFile,
                      const std::string& account, uint32_t flags = 0)
    {
        // The local time is taken under the runner's zone only inside this block. The scoped zone
        // is restored before the item is stored.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        {
            const CScopedTimeZone zone(kZone); // the runner's time zone
            localtime_r(&now, &local);
        }
        CScheduledTask task;
        task.SetSchedule(kind, 1, 0, 0);
        task.SetStartDateTime(
            COleDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, 0));
        task.SetProgram(CLIPHARVEST_PATH);
        task.SetParameters(CScheduledTask::TaskFileParameters(taskFile));
        task.SetAccount(account);
        // kRunOnlyIfLoggedOn is added to every item stored here, along with any flags the test
        // passes.
        task.AddFlags(CScheduledTask::kRunOnlyIfLoggedOn | flags);
        WorkItem item = CWorkItemStore::ItemOf(task);
        // The last check is set one minute before the current minute, so the pass treats the start
        // minute as not yet looked at.
        item.lastCheck = WorkItem::MinuteOf(now) - 60;
        std::string error;
        ASSERT_TRUE(Store().Replace(name, item, error)) << error;
    }

    static std::string OwnAccount()
    {
        return CScheduleRegistration::HostName() + "\\" + CScheduleRegistration::UserName();
    }

    // The logs of the runs, and the record of the item's last run once that run has ended
    // (what it holds while it still runs when the wait runs out).
    std::vector<std::string> Logs() const
    {
        std::vector<std::string> logs;
        std::error_code error;
        // The overload with an error code gives an empty list when the runs folder does not exist
        // yet, instead of throwing.
        for (const auto& entry : fs::directory_iterator(Runs(), error)) {
            if (entry.path().extension() == ".log")
                logs.push_back(entry.path().string());
        }
        return logs;
    }

    std::string EndedRecord(const std::string& name) const
    {
        // The do-while reads the record at least once. The loop stops when the record is non-empty
        // and no longer says State=running, or when the time bound runs out. In that case the last
        // text read is returned, which may be empty or still say running.
        const std::string path = Runs() + "/" + name + ".last";
        QDeadlineTimer deadline(kRunMs);
        std::string text;
        do {
            text = ReadWholeFile(path);
            if (!text.empty() && text.find("State=running") == std::string::npos)
                break;
            QThread::msleep(50);
        } while (!deadline.hasExpired());
        return text;
    }

    // The JSON objects of `--schedules --json`, by name.
    std::map<std::string, QJsonObject> Listed()
    {
        const Ran listed = Run({"--schedules", "--json"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::map<std::string, QJsonObject> items;
        std::istringstream lines(listed.out);
        // Each line of the output must be one JSON object. An object without a name is stored
        // under the empty key.
        for (std::string line; std::getline(lines, line);) {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
            EXPECT_TRUE(document.isObject()) << line;
            items[document.object().value("name").toString().toStdString()] = document.object();
        }
        return items;
    }

    CProgramEnvironment m_env{"schedule"};
    CTempDir m_dir;
};

TEST_F(ScheduleRunTest, ADueItemStartsOnceHoweverManyRunnersMeetAndItsFailureStaysVisible)
{
    StoreDueItem("due", CScheduledTask::Daily, TaskFile(ClosedPort()), OwnAccount());

    // Two runners at once, then one more in the same minute (or the next: the item is done
    // either way until tomorrow).
    auto first = Start({"--run-due"});
    // The single-dash spelling of the switch is accepted as well.
    auto second = Start({"-run-due"});
    const Ran a = Finish(*first), b = Finish(*second), c = Run({"--run-due"});
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(c.status, 0) << c.err;
    const std::string lines = a.err + b.err + c.err;
    EXPECT_NE(lines.find("started due"), std::string::npos) << lines;
    // The first and last positions of "started due" are equal, so across the three passes exactly
    // one of them started the item.
    EXPECT_EQ(lines.find("started due"), lines.rfind("started due")) << lines;

    const std::string record = EndedRecord("due");
    EXPECT_NE(record.find("State=exited"), std::string::npos) << record;
    EXPECT_NE(record.find("Code=1"), std::string::npos) << record; // the recorder was not there
    const std::vector<std::string> logs = Logs();
    // A single log shows that the item ran once.
    ASSERT_EQ(logs.size(), 1u);
    // The run's log includes the camera address from the task file.
    EXPECT_NE(ReadWholeFile(logs[0]).find("127.0.0.1"), std::string::npos) << ReadWholeFile(logs[0]);

    const QJsonObject listed = Listed()["due"];
    EXPECT_EQ(listed.value("lastResult").toString(), "exit 1");
    EXPECT_EQ(listed.value("lastSucceeded"), QJsonValue(false));
    EXPECT_EQ(listed.value("log").toString().toStdString(), logs[0]);
}

TEST_F(ScheduleRunTest, AOneTimeItemIsGoneOnceStarted)
{
    StoreDueItem("once", CScheduledTask::Once, TaskFile(ClosedPort()), OwnAccount());
    const Ran ran = Run({"--run-due"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.err.find("started once"), std::string::npos) << ran.err;
    // Starting a one-time item removes its stored file.
    EXPECT_FALSE(fs::exists(Store().PathOf("once")));
    EXPECT_NE(EndedRecord("once").find("State=exited"), std::string::npos);
    EXPECT_EQ(Logs().size(), 1u);
}

TEST_F(ScheduleRunTest, AnItemOfAnotherAccountIsNotStarted)
{
    // Neither the host nor the user of this account is the test's own.
    StoreDueItem("foreign", CScheduledTask::Daily, TaskFile(ClosedPort()), "otherhost\\nobody");
    const Ran ran = Run({"--run-due"});
    EXPECT_EQ(ran.status, 0) << ran.err; // the pass ran; the item is refused and said so
    EXPECT_NE(ran.err.find("failed foreign"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("belongs to another account"), std::string::npos) << ran.err;
    // No log is written because nothing ran. The refusal is kept only in the run record.
    EXPECT_TRUE(Logs().empty());
    EXPECT_NE(ReadWholeFile(Runs() + "/foreign.last").find("State=not-started"), std::string::npos);
    EXPECT_EQ(Listed()["foreign"].value("lastResult").toString().toStdString(),
              "not started: belongs to another account (otherhost\\nobody)");
}

TEST_F(ScheduleRunTest, ARunThatGoesOnKeepsNoHoldOnTheStore)
{
    // A recorder that never answers keeps the first run going while the next pass comes.
    auto silent = std::make_unique<CSimProcess>(std::vector<std::string>{"--framed-fault", "silent"});
    // The recorder never answers, so the first run is still going when the next pass comes.
    StoreDueItem("long", CScheduledTask::Daily, TaskFile(silent->FramedPort(), "long"), OwnAccount());
    const Ran first = Run({"--run-due"});
    ASSERT_EQ(first.status, 0) << first.err;
    // The first pass has already ended while its run still shows as running, so the run is
    // detached from the pass.
    ASSERT_NE(ReadWholeFile(Runs() + "/long.last").find("State=running"), std::string::npos);

    StoreDueItem("next", CScheduledTask::Daily, TaskFile(ClosedPort(), "next"), OwnAccount());
    const Ran second = Run({"--run-due"});
    EXPECT_EQ(second.status, 0) << second.err;
    // The second pass starts the new item while the first run still goes on.
    EXPECT_NE(second.err.find("started next"), std::string::npos) << second.err;
    EXPECT_NE(ReadWholeFile(Runs() + "/long.last").find("State=running"), std::string::npos)
        << "the first run was still going";

    // Ending the simulated recorder makes the first run fail and end.
    silent.reset(); // the first run now fails and ends
    EXPECT_NE(EndedRecord("long").find("State=exited"), std::string::npos);
    EXPECT_NE(EndedRecord("next").find("State=exited"), std::string::npos);
}

TEST_F(ScheduleRunTest, AScheduledTaskFileRunsHeadlessIntoAVideo)
{
    // One channel, one record dated 2007-03-05, and one sequence starting at 08:10. The sequence
    // falls inside the task file's interval of 08:00 to 09:00.
    const std::string catalogue = "channel|name=Entrada|group=1|description=x\n"
                                  "record|id=1001|channel=Entrada|date=2007-03-05|description=x|group=1|format=2\n"
                                  "sequence|record=1001|ids=5001|start=08:10:00|duration=2000\n";
    CSimProcess sim({"--catalogue", m_dir.Write("catalogue.txt", catalogue)});
    StoreDueItem("chain", CScheduledTask::Daily, TaskFile(sim.FramedPort()), OwnAccount());

    const Ran ran = Run({"--run-due"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string record = EndedRecord("chain");
    EXPECT_NE(record.find("State=exited"), std::string::npos) << record;
    // On failure, the first run log is shown with the record.
    EXPECT_NE(record.find("Code=0"), std::string::npos) << record << ReadWholeFile(Logs().at(0));

    std::vector<std::string> videos;
    for (const auto& entry : fs::directory_iterator(Out()))
        videos.push_back(entry.path().filename().string());
    std::sort(videos.begin(), videos.end());
    // The output folder holds only the video and its manifest.
    ASSERT_EQ(videos, (std::vector<std::string>{"entrada.avi", "entrada.avi.manifest.json"}));
    EXPECT_GT(fs::file_size(Out() + "/entrada.avi"), 1000u);

    const QJsonObject listed = Listed()["chain"];
    EXPECT_EQ(listed.value("lastResult").toString(), "exit 0");
    EXPECT_EQ(listed.value("lastSucceeded"), QJsonValue(true));
    EXPECT_TRUE(fs::exists(listed.value("log").toString().toStdString()));
}

TEST_F(ScheduleRunTest, ScheduleRefusesEachBadValueNamingItsSwitch)
{
    // The task file points at a closed port. It is never run, because every case is refused.
    const std::string file = "-file:" + TaskFile(ClosedPort());
    const std::string at = "--at=2030-03-02 08:00";
    struct Case {
        std::vector<std::string> args;
        const char* named; // in the message
    };
    const Case cases[] = {
        {{"--schedule=hourly", at, file}, "--schedule="},
        {{"--schedule=daily", file}, "--at="},
        {{"--schedule=daily", "--at=2030-02-30 08:00", file}, "--at="},
        {{"--schedule=daily", "--at=2030-03-02 24:00", file}, "--at="},
        {{"--schedule=once", "--at=2001-01-01 08:00", file}, "--at:"},
        {{"--schedule=daily", at, "--every=0", file}, "--every="},
        {{"--schedule=daily", at, "--every=366", file}, "--every="},
        {{"--schedule=weekly", at, "--every=61", "--days=mon", file}, "--every="},
        {{"--schedule=once", at, "--every=2", file}, "--every does not apply"},
        {{"--schedule=weekly", at, file}, "--days="},
        {{"--schedule=weekly", at, "--days=mon,funday", file}, "--days="},
        {{"--schedule=monthly", at, "--days=32", file}, "--days="},
        {{"--schedule=monthly", at, "--days=mon,tue", "--weeks=2", file}, "--days="},
        {{"--schedule=monthly", at, "--days=mon", "--weeks=5", file}, "--weeks="},
        {{"--schedule=monthly", at, "--days=31", "--months=feb", file}, "--days and --months"},
        {{"--schedule=monthly", at, "--days=1", "--months=jan,smarch", file}, "--months="},
        {{"--schedule=daily", at, "--until=2030-03-01", file}, "--until"},
        {{"--schedule=daily", at, "--until=2030/03/05", file}, "--until="},
        {{"--schedule=daily", at}, "-file:PATH"},
        {{"--schedule=daily", at, "-file:" + m_dir.File("missing.ini")}, "-file:"},
        {{"--schedule=daily", at, "-file:" + TaskFile(ClosedPort(), "say \"cheese\"")}, "double quote"},
        {{"--schedules", at}, "--at"},
        {{"--schedules", "--run-due"}, "cannot be given together"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args)
            line += arg + " ";
        SCOPED_TRACE(line);
        const Ran ran = Run(c.args);
        // Every refused argument set ends with status 2, and its message names the offending
        // switch.
        EXPECT_EQ(ran.status, 2);
        EXPECT_NE(ran.err.find(c.named), std::string::npos) << ran.err;
    }
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(Store().List(names, error)) << error;
    // The check is done once, after all cases, so no refused case stored anything.
    EXPECT_TRUE(names.empty()) << "a refused schedule stores nothing";
}

TEST_F(ScheduleRunTest, SchedulesListsEachItemAsJsonAndUnscheduleRemovesOne)
{
    // A folder name with control characters that JSON must escape and a letter beyond ASCII
    // (the account name brings a backslash).
    const std::string taskFile = TaskFile(ClosedPort(), "a\tc\x01d ñ");
    // The switches can be spelled "--x=" as here or "-x:" as in the next run.
    const Ran weekly = Run({"--schedule=weekly", "--at=2030-03-02 08:00", "--every=2", "--days=mon,SUN",
                            "--until=2030-06-30", "-file:" + taskFile});
    ASSERT_EQ(weekly.status, 0) << weekly.err;
    const Ran monthly = Run({"-schedule:monthly", "-at:2030-01-01 10:00", "-days:monday", "-weeks:last",
                             "-months:feb,mar", "-file:" + taskFile});
    ASSERT_EQ(monthly.status, 0) << monthly.err;
    // The first line of a successful --schedule output is the new item's name.
    const std::string weeklyName = weekly.out.substr(0, weekly.out.find('\n'));
    const std::string monthlyName = monthly.out.substr(0, monthly.out.find('\n'));
    // 2030-03-02 is a Saturday, so the first chosen weekday on or after it is Sunday 2030-03-03 at
    // 08:00. The +0100 offset is the zone's winter offset.
    EXPECT_NE(weekly.out.find("next run: 2030-03-03 08:00 +0100"), std::string::npos) << weekly.out;

    std::map<std::string, QJsonObject> items = Listed();
    ASSERT_EQ(items.size(), 2u);
    const QJsonObject first = items[weeklyName], second = items[monthlyName];
    EXPECT_EQ(first.value("trigger").toString(), "every 2 weeks on Mon, Sun at 08:00, from 2030-03-02, until 2030-06-30");
    EXPECT_EQ(first.value("nextRun").toString(), "2030-03-03T08:00:00+01:00");
    EXPECT_EQ(first.value("lastRun"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(first.value("program").toString(), CLIPHARVEST_PATH);
    EXPECT_EQ(first.value("account").toString().toStdString(), OwnAccount());
    EXPECT_EQ(first.value("taskFile").toString().toStdString(), m_dir.File("a\tc\x01d ñ") + "/task.ini");
    EXPECT_EQ(second.value("trigger").toString(), "on the last Mon of Feb, Mar at 10:00, from 2030-01-01");
    // February 2030 starts on a Friday, so its last Monday is the 25th. This is the first run on
    // or after 2030-01-01.
    EXPECT_EQ(second.value("nextRun").toString(), "2030-02-25T10:00:00+01:00");

    const Ran removed = Run({"--unschedule=" + weeklyName});
    EXPECT_EQ(removed.status, 0) << removed.err;
    items = Listed();
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(items.count(monthlyName), 1u);
    // Removing a name that is no longer stored gives status 1 with a message. Refused arguments
    // give status 2 instead.
    const Ran again = Run({"-unschedule:" + weeklyName});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("no work item is named"), std::string::npos) << again.err;
}

// The user's instance, started offscreen and ended with the test; WaitFor reads its standard
// error until a text comes (bounded).
class RunningInstance {
public:
    explicit RunningInstance(QProcessEnvironment env)
    {
        // The offscreen platform lets the instance run with the test's environment, which has no
        // display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        m_process.setProcessEnvironment(env);
        m_process.start(CLIPHARVEST_PATH, {});
    }
    ~RunningInstance() { m_process.kill(), m_process.waitForFinished(5000); }
    RunningInstance(const RunningInstance&) = delete;
    RunningInstance& operator=(const RunningInstance&) = delete;

    // Standard error is collected in m_seen across calls, so text seen during an earlier wait
    // still counts. The wait also stops when the process ends or the time bound runs out.
    bool WaitFor(const std::string& text)
    {
        QDeadlineTimer deadline(kRunMs);
        while (m_seen.find(text) == std::string::npos && !deadline.hasExpired() &&
               m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            m_seen += m_process.readAllStandardError().toStdString();
        }
        return m_seen.find(text) != std::string::npos;
    }
    const std::string& Seen() const { return m_seen; }

private:
    QProcess m_process;
    std::string m_seen;
};

// A run handed to the instance is listed as handed over, not as a success: how it ends shows
// in the instance (here its download fails).
TEST_F(ScheduleRunTest, AHandedOverRunThatFailsIsNotListedAsASuccess)
{
    RunningInstance instance(m_env.Get());
    // The instance must be up before the runner's pass, so the pass finds it and hands the run
    // over.
    ASSERT_TRUE(instance.WaitFor("running instance")) << instance.Seen();

    StoreDueItem("handed", CScheduledTask::Daily, TaskFile(ClosedPort()), OwnAccount());
    const Ran ran = Run({"--run-due"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    ASSERT_TRUE(instance.WaitFor("request: run the task file")) << instance.Seen() << ran.err;
    ASSERT_TRUE(instance.WaitFor(": Error")) << instance.Seen(); // the instance's download failed
    // The record says handed-over, not exited, because the run itself happened in the instance.
    ASSERT_NE(EndedRecord("handed").find("State=handed-over"), std::string::npos);

    const QJsonObject listed = Listed()["handed"];
    EXPECT_FALSE(listed.value("lastSucceeded").toBool())
        << "listed as " << listed.value("lastResult").toString().toStdString();
}

// A task file the instance refuses (others may write it) still runs, without a window, and
// its result is the run's own.
TEST_F(ScheduleRunTest, AHandOverTheInstanceRefusesRunsWithoutAWindow)
{
    RunningInstance instance(m_env.Get());
    ASSERT_TRUE(instance.WaitFor("running instance")) << instance.Seen();

    const std::string taskFile = TaskFile(ClosedPort());
    // Giving others write access to the task file makes the instance refuse it. The runner then
    // runs the task itself, without a window.
    fs::permissions(taskFile, fs::perms::others_write, fs::perm_options::add);
    StoreDueItem("refused", CScheduledTask::Daily, taskFile, OwnAccount());
    const Ran ran = Run({"--run-due"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string record = EndedRecord("refused");
    EXPECT_NE(record.find("State=exited"), std::string::npos) << record;
    EXPECT_NE(record.find("Code=1"), std::string::npos) << record; // the download failed: no recorder
    const QJsonObject listed = Listed()["refused"];
    const std::string log = ReadWholeFile(listed.value("log").toString().toStdString());
    EXPECT_NE(log.find("running it without a window"), std::string::npos) << log;
    EXPECT_NE(log.find("Error"), std::string::npos) << log;
}

} // namespace
