// A finished wizard's task, without widgets and with real files: the task file and work
// item of a scheduled task, the queue of an immediate one, and the failures that must be
// shown and leave nothing half scheduled.
#include "app/core/CmdLineParser.h"
#include "app/core/ScheduleRegistration.h"
#include "app/core/StringTable.h"
#include "app/core/TaskQueue.h"
#include "app/core/UserMessages.h"
#include "app/core/WizardFinish.h"
#include "platform/PasswordCipher.h"
#include "platform/ProfileFile.h"
#include "resources/StringIds.h"
#include "tasks/DownloadIni.h"
#include "tasks/ScheduledTask.h"
#include "tasks/WorkItemStore.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr char kProgram[] = "/opt/clipharvest/bin/clipharvest";

struct CollectedMessages : IUserMessages {
    void Show(Kind kind, const std::string& text) override { shown.push_back({kind, text}); }
    struct Message {
        Kind kind;
        std::string text;
    };
    std::vector<Message> shown;
};

// A workspace folder and the user's data folder (XDG_DATA_HOME, where the store lives) in
// a folder of the test's own.
class WizardFinishTest : public ::testing::Test {
protected:
    WizardFinishTest() { fs::create_directories(m_workspace); }
    static void SetDataHome(const std::string& path) { setenv("XDG_DATA_HOME", path.c_str(), 1); }

    WizardOutcome Outcome(WizardSchedule::Kind kind) const
    {
        WizardOutcome wizard;
        wizard.from = COleDateTime(2027, 3, 5, 8, 0, 0);
        wizard.to = COleDateTime(2027, 3, 5, 9, 30, 0);
        wizard.options.SplitFile = true;
        wizard.options.StampCamera = true;
        wizard.options.StampTime = true;
        for (int i = 1; i <= 2; ++i) {
            CCameras camera;
            camera.DeviceID = static_cast<uint16_t>(i + 2);
            camera.IPAddress = "127.0.0." + std::to_string(i);
            camera.Port = static_cast<uint16_t>(2000 + i);
            camera.Username = "admin" + std::to_string(i);
            camera.Password = "clave " + std::to_string(i);
            camera.Name = "Entrada " + std::to_string(i);
            camera.FileName = m_dir.File("out" + std::to_string(i) + ".avi");
            wizard.cameras.push_back(camera);
        }
        wizard.schedule.kind = kind;
        wizard.schedule.interval = 3;
        wizard.schedule.onceDate = COleDateTime(2031, 6, 7, 0, 0, 0);
        wizard.schedule.timeOfDay = COleDateTime(1899, 12, 30, 22, 15, 0);
        wizard.schedule.finishDay = COleDateTime(2027, 3, 4, 0, 0, 0);
        wizard.account = CScheduleRegistration::UserName();
        wizard.password = "not kept";
        return wizard;
    }

    CWizardFinish::Outcome Finish(const WizardOutcome& wizard)
    {
        const CWorkItemStore store(CScheduleRegistration::StoreFolder());
        return CWizardFinish::Process(wizard, m_queue, m_workspace, kProgram, store, m_messages);
    }
    std::vector<std::string> WorkspaceFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_workspace))
            names.push_back(entry.path().filename().string());
        return names;
    }
    static std::vector<std::string> StoredItems()
    {
        std::vector<std::string> names;
        std::string error;
        CWorkItemStore(CScheduleRegistration::StoreFolder()).List(names, error);
        return names;
    }

    CTempDir m_dir;
    std::string m_workspace = m_dir.File("workspace");
    CScopedEnvironment m_dataHome{"XDG_DATA_HOME", m_dir.File("data")};
    CollectedMessages m_messages;
    CTaskQueue m_queue{m_messages};
};

// Every field of the task file as another reader sees it.
void ExpectTaskFile(const std::string& path, const WizardOutcome& wizard, const char* autoDelete)
{
    CProfileFile file;
    std::string error;
    ASSERT_TRUE(file.Load(path, error)) << error;
    EXPECT_EQ(file.GetString("INTERVAL", "From", "?"), "05/03/2027 08:00:00");
    EXPECT_EQ(file.GetString("INTERVAL", "To", "?"), "05/03/2027 09:30:00");
    EXPECT_EQ(file.GetString("OPTIONS", "AutoDelete", "?"), autoDelete);
    EXPECT_EQ(file.GetInt("DESTINATION", "SplitFile", -1), 1);
    EXPECT_EQ(file.GetInt("DESTINATION", "StampCamera", -1), 1);
    EXPECT_EQ(file.GetInt("DESTINATION", "StampCenter", -1), 0);
    EXPECT_EQ(file.GetInt("DESTINATION", "StampDate", -1), 0);
    EXPECT_EQ(file.GetInt("DESTINATION", "StampTime", -1), 1);
    EXPECT_EQ(file.GetString("DESTINATION", "CenterName", "?"), "");
    ASSERT_EQ(file.SectionNames().size(), 3 + wizard.cameras.size());
    for (size_t i = 0; i < wizard.cameras.size(); ++i) {
        const CCameras& camera = wizard.cameras[i];
        const std::string section = "CAMERA" + std::to_string(i + 1);
        SCOPED_TRACE(section);
        EXPECT_EQ(file.GetString(section, "IPAddress", "?"), camera.IPAddress);
        EXPECT_EQ(file.GetInt(section, "Port", -1), camera.Port);
        EXPECT_EQ(file.GetInt(section, "DeviceID", -1), camera.DeviceID);
        EXPECT_EQ(file.GetString(section, "Username", "?"), camera.Username);
        const std::string password = file.GetString(section, "Password", "?");
        EXPECT_NE(password, camera.Password) << "never in clear";
        EXPECT_EQ(CPasswordCipher::Unscramble(password), camera.Password);
        EXPECT_EQ(file.GetString(section, "Name", "?"), camera.Name);
        EXPECT_EQ(file.GetString(section, "FileName", "?"), camera.FileName);
    }
}

TEST_F(WizardFinishTest, AScheduledTaskGetsItsTaskFileAndAWorkItemNumberedAfterIt)
{
    // The first task file name is taken: the task gets Download_(001).ini, its item 002.
    fs::create_directories(m_workspace);
    m_dir.Write("workspace/Download_(000).ini", "[OPTIONS]\nAutoDelete=NO\n");
    struct Case {
        WizardSchedule::Kind kind;
        const char* autoDelete;
        TaskTrigger::Type type;
        int beginYear, beginMonth, beginDay;
        bool deleteWhenDone;
    };
    const Case cases[] = {
        // A recurring task counts its days from the wizard's finish day.
        {WizardSchedule::Daily, "NO", TaskTrigger::Type::Daily, 2027, 3, 4, false},
        {WizardSchedule::Once, "YES", TaskTrigger::Type::Once, 2031, 6, 7, true},
    };
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const WizardOutcome wizard = Outcome(c.kind);
        const CWizardFinish::Outcome outcome = Finish(wizard);
        ASSERT_EQ(outcome.status, CWizardFinish::Status::Scheduled) << outcome.error;
        EXPECT_TRUE(m_messages.shown.empty());
        EXPECT_TRUE(m_queue.Tasks().empty()) << "a scheduled task is not queued now";
        char expectedName[32];
        std::snprintf(expectedName, sizeof(expectedName), "Download_(%03d).ini", number);
        EXPECT_EQ(outcome.taskFile, m_workspace + "/" + expectedName);
        ExpectTaskFile(outcome.taskFile, wizard, c.autoDelete);

        std::snprintf(expectedName, sizeof(expectedName), "_(%03d)", number + 1);
        EXPECT_EQ(outcome.itemName, "ClipHarvest_" + CScheduleRegistration::HostName() + "@" +
                                        CScheduleRegistration::UserName() + expectedName);
        WorkItem item;
        std::string error;
        ASSERT_TRUE(CWorkItemStore(CScheduleRegistration::StoreFolder()).Load(outcome.itemName, item, error)) << error;
        EXPECT_EQ(item.program, kProgram);
        EXPECT_EQ(item.parameters, "-file:\"" + outcome.taskFile + "\"");
        EXPECT_EQ(item.account, CScheduleRegistration::HostName() + "\\" + CScheduleRegistration::UserName());
        EXPECT_EQ(item.trigger.type, c.type);
        EXPECT_EQ(item.trigger.daysInterval, c.type == TaskTrigger::Type::Daily ? 3 : 0);
        EXPECT_EQ(item.trigger.beginYear, c.beginYear);
        EXPECT_EQ(item.trigger.beginMonth, c.beginMonth);
        EXPECT_EQ(item.trigger.beginDay, c.beginDay);
        EXPECT_EQ(item.trigger.startHour, 22);
        EXPECT_EQ(item.trigger.startMinute, 15);
        EXPECT_EQ((item.flags & CScheduledTask::kDeleteWhenDone) != 0, c.deleteWhenDone);
        ++number;
    }
}

TEST_F(WizardFinishTest, AnImmediateTaskQueuesItsCamerasAndWritesNothing)
{
    for (bool startedForATaskFile : {false, true}) {
        SCOPED_TRACE(startedForATaskFile);
        m_queue.RemoveAll();
        m_queue.SetShowFlag(startedForATaskFile);
        const WizardOutcome wizard = Outcome(WizardSchedule::Immediate);
        const CWizardFinish::Outcome outcome = Finish(wizard);
        EXPECT_EQ(outcome.status, CWizardFinish::Status::Queued);
        EXPECT_EQ(outcome.queued, 2);
        EXPECT_EQ(outcome.showWindow, startedForATaskFile) << "shown as for a task file";
        ASSERT_EQ(m_queue.Tasks().size(), 2u);
        auto camera = wizard.cameras.begin();
        for (const CDownloadTask& task : m_queue.Tasks()) {
            EXPECT_TRUE(task.m_camera.IsSameCamera(*camera));
            EXPECT_EQ(task.m_camera.FileName, camera->FileName);
            EXPECT_TRUE(task.m_from == wizard.from && task.m_to == wizard.to);
            EXPECT_TRUE(task.m_options.SplitFile && !task.m_options.StampDate);
            ++camera;
        }
        EXPECT_TRUE(m_messages.shown.empty());
        EXPECT_TRUE(WorkspaceFiles().empty());
        EXPECT_FALSE(fs::exists(CScheduleRegistration::StoreFolder()));
    }
    m_queue.RemoveAll();
}

// A task that cannot be scheduled says so, and leaves neither a task file nor a work item:
// nothing looks scheduled that will not run.
TEST_F(WizardFinishTest, ATaskThatCannotBeScheduledIsShownAndLeavesNothing)
{
    struct Case {
        const char* name;
        std::function<void(const CTempDir&, WizardOutcome&)> set;
        CWizardFinish::Status status;
        uint32_t message;
    };
    const Case cases[] = {
        {"another user's account",
         [](const CTempDir&, WizardOutcome& w) { w.account = CScheduleRegistration::UserName() + "-other"; },
         CWizardFinish::Status::AccountError, StringId::AccountError},
        {"another host's account",
         [](const CTempDir&, WizardOutcome& w) { w.account = "elsewhere\\" + CScheduleRegistration::UserName(); },
         CWizardFinish::Status::AccountError, StringId::AccountError},
        {"a store that cannot be made (a file where its folder goes)",
         [](const CTempDir& dir, WizardOutcome&) { SetDataHome(dir.Write("data-file", "x")); },
         CWizardFinish::Status::Failed, StringId::ScheduleFailed},
        {"a day that none of the months has",
         [](const CTempDir&, WizardOutcome& w) {
             w.schedule.kind = WizardSchedule::Monthly;
             w.schedule.dayOfMonth = 31;
             w.schedule.months = 0x2;
         },
         CWizardFinish::Status::Failed, StringId::ScheduleFailed},
        // Shows that a one-time run whose moment passed while the wizard was still open
        // (the schedule page checked it, then the user took his time on the account page)
        // is stored as scheduled: its item gets the minute before its saving as its last
        // check, so the run is never due and the item and its task file stay for good.
        {"a one-time run already past at the finish",
         [](const CTempDir&, WizardOutcome& w) {
             w.schedule.kind = WizardSchedule::Once;
             w.schedule.onceDate = COleDateTime::GetCurrentTime().DateOnly().AddDays(-1);
         },
         CWizardFinish::Status::Failed, StringId::ScheduleFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.shown.clear();
        SetDataHome(m_dir.File("data"));
        WizardOutcome wizard = Outcome(WizardSchedule::Daily);
        c.set(m_dir, wizard);
        const CWizardFinish::Outcome outcome = Finish(wizard);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_FALSE(outcome.error.empty());
        ASSERT_EQ(m_messages.shown.size(), 1u);
        EXPECT_EQ(m_messages.shown[0].kind, IUserMessages::Kind::Error);
        EXPECT_EQ(m_messages.shown[0].text.rfind(CStringTable::Load(c.message), 0), 0u) << m_messages.shown[0].text;
        EXPECT_TRUE(WorkspaceFiles().empty()) << WorkspaceFiles().front();
        SetDataHome(m_dir.File("data"));
        EXPECT_TRUE(StoredItems().empty());
    }
}

TEST_F(WizardFinishTest, ATaskFileThatCannotBeWrittenIsShownAndSchedulesNothing)
{
    // A file where the workspace folder should be.
    fs::remove_all(m_workspace);
    m_dir.Write("workspace", "x");
    const CWizardFinish::Outcome outcome = Finish(Outcome(WizardSchedule::Daily));
    EXPECT_EQ(outcome.status, CWizardFinish::Status::Failed);
    ASSERT_EQ(m_messages.shown.size(), 1u);
    EXPECT_EQ(m_messages.shown[0].text.rfind(CStringTable::Load(StringId::ScheduleFailed), 0), 0u);
    EXPECT_NE(m_messages.shown[0].text.find("workspace"), std::string::npos) << "the reason names the file";
    EXPECT_TRUE(StoredItems().empty());
}

// Shows that a workspace folder whose path holds a double quote gives a work item whose
// parameters -file:"PATH" end at that quote: the runner reads another path than the task
// file and the run fails every time, while the finish said "scheduled" (--schedule refuses
// such a path). The item must name its task file as the runner reads it, or not be made.
TEST_F(WizardFinishTest, TheWorkItemNamesItsTaskFileAsTheRunnerReadsIt)
{
    m_workspace = m_dir.File("my \"videos\"");
    fs::create_directories(m_workspace);
    const CWizardFinish::Outcome outcome = Finish(Outcome(WizardSchedule::Daily));
    if (outcome.status != CWizardFinish::Status::Scheduled) {
        EXPECT_EQ(m_messages.shown.size(), 1u) << "a refusal is shown";
        EXPECT_TRUE(WorkspaceFiles().empty());
        return;
    }
    WorkItem item;
    std::string error;
    ASSERT_TRUE(CWorkItemStore(CScheduleRegistration::StoreFolder()).Load(outcome.itemName, item, error)) << error;
    const CCmdLineParser parameters(std::vector<std::string>{item.parameters}, CCmdLineParser::Names::CaseInsensitive);
    const std::string* file = parameters.GetKey("file");
    ASSERT_NE(file, nullptr) << item.parameters;
    EXPECT_EQ(*file, outcome.taskFile) << item.parameters;
}

// Shows that a task file is written with values its reader cuts: a value is read back in at
// most 259 bytes, so a long output path, camera name or password comes back different (the
// video goes to another file, the recorder refuses the password) while the finish said
// "scheduled". A task must read back as chosen, or not be scheduled at all.
TEST_F(WizardFinishTest, AScheduledTaskReadsBackFromItsTaskFileAsChosenOrIsRefused)
{
    // A deep output folder, as a user's own folder tree can be; it need not exist.
    std::string deepFolder = m_dir.Path();
    for (int level = 0; level < 4; ++level)
        deepFolder += "/" + std::string(60, static_cast<char>('a' + level));
    struct Case {
        const char* name;
        std::function<void(CCameras&)> set;
    };
    const Case cases[] = {
        {"an output path of 300 bytes",
         [&](CCameras& c) { c.FileName = deepFolder + "/Camara1@Norte(05_03_27)(08_00_00-09_30_00).avi"; }},
        {"a camera name of 280 bytes", [](CCameras& c) { c.Name = std::string(280, 'n'); }},
        {"a password of 140 bytes", [](CCameras& c) { c.Password = std::string(140, 'p'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.shown.clear();
        WizardOutcome wizard = Outcome(WizardSchedule::Daily);
        c.set(wizard.cameras[0]);
        const CWizardFinish::Outcome outcome = Finish(wizard);
        if (outcome.status != CWizardFinish::Status::Scheduled) {
            EXPECT_EQ(m_messages.shown.size(), 1u) << "a refusal is shown";
            EXPECT_TRUE(WorkspaceFiles().empty());
            continue;
        }
        CDownloadIni task;
        std::string error;
        ASSERT_TRUE(task.Open(outcome.taskFile));
        ASSERT_TRUE(task.Load(error)) << error;
        ASSERT_EQ(task.m_cameras.size(), wizard.cameras.size());
        EXPECT_EQ(task.m_cameras[0].FileName, wizard.cameras[0].FileName);
        EXPECT_EQ(task.m_cameras[0].Name, wizard.cameras[0].Name);
        EXPECT_EQ(task.m_cameras[0].Password, wizard.cameras[0].Password);
        std::string itemError;
        CWorkItemStore(CScheduleRegistration::StoreFolder()).Remove(outcome.itemName, itemError);
        fs::remove(outcome.taskFile);
    }
}

} // namespace
