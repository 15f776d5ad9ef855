// The program's task queue over the real sequences control and exporters; the placement
// of the window and the workspace folder.
#include "app/core/AppSettings.h"
#include "app/core/HeadlessFront.h"
#include "app/core/TaskQueue.h"
#include "app/core/TaskQueueView.h"
#include "app/core/TaskState.h"
#include "app/core/UserMessages.h"
#include "app/core/WindowPlacement.h"
#include "platform/SettingsStore.h"
#include "sequences/control/VTSequencesCtrl.h"
#include "tests/export/ExportFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

struct CollectedMessages : IUserMessages {
    // The message kind is dropped; the tests check only how many messages came and their wording.
    void Show(Kind, const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// What a view was told, in order: "row 3", "state 3 Detenido", "removed 3".
struct RecordingView : ITaskQueueView {
    void RowInserted(const CDownloadTask& task) override { calls.push_back("row " + std::to_string(task.m_id)); }
    void StateChanged(const CDownloadTask& task) override
    {
        calls.push_back("state " + std::to_string(task.m_id) + " " + TaskState::Text(task.m_state));
    }
    // Progress is not recorded, so calls holds only rows, states, removals and show requests.
    void ProgressChanged(const CDownloadTask&) override {}
    void RowRemoved(const CDownloadTask& task) override { calls.push_back("removed " + std::to_string(task.m_id)); }
    void ShowRequested() override { calls.push_back("show"); }
    std::vector<std::string> calls;
};

class TaskQueueTest : public ::testing::Test {
protected:
    TaskQueueTest()
    {
        // Both settings hives point at folders inside the temp dir before the control is created.
        CSettingsStore::SetFolder(CSettingsStore::Hive::CurrentUser, m_dir.File("user"));
        CSettingsStore::SetFolder(CSettingsStore::Hive::LocalMachine, m_dir.File("machine"));
        std::string error;
        // The control must exist before any task can be added; on failure its error text is
        // printed.
        EXPECT_TRUE(m_queue.CreateControl(error)) << error;
    }

    // Builds a task file with a one-hour interval, AutoDelete set to YES or NO, and one CAMERAn
    // section per camera with DeviceID n and output outn.avi in the temp dir; returns the written
    // path.
    std::string TaskFile(int cameras, bool autoDelete)
    {
        std::string text = "[INTERVAL]\nFrom=05/03/2007 08:00:00\nTo=05/03/2007 09:00:00\n[OPTIONS]\nAutoDelete=" +
                           std::string(autoDelete ? "YES" : "NO") + "\n";
        for (int i = 1; i <= cameras; ++i) {
            text += "[CAMERA" + std::to_string(i) + "]\nIPAddress=127.0.0.1\nPort=2001\nDeviceID=" +
                    std::to_string(i) + "\nName=Cam" + std::to_string(i) + "\nFileName=" +
                    m_dir.File("out" + std::to_string(i) + ".avi") + "\n";
        }
        return m_dir.Write("task.ini", text);
    }

    CTempDir m_dir;
    CollectedMessages m_messages;
    // Members are built in declaration order, so m_messages already exists when the queue takes a
    // reference to it.
    CTaskQueue m_queue{m_messages};
};

TEST_F(TaskQueueTest, TasksQueuedBeforeTheViewGetTheirRowsWithIt)
{
    // Two cameras give two tasks in one run of the file.
    const std::string file = TaskFile(2, false);
    ASSERT_TRUE(m_queue.RunTaskFile(file));
    ASSERT_EQ(m_queue.Tasks().size(), 2u);
    const int32_t first = m_queue.Tasks().front().m_id;
    EXPECT_EQ(m_queue.Tasks().back().m_id, first + 1) << "ids in order of queueing";
    for (const CDownloadTask& task : m_queue.Tasks())
        EXPECT_TRUE(!TemporaryFilesOf(task.m_camera.FileName).empty()) << "each task's export is open from the start";

    RecordingView view;
    // Attaching a view replays the tasks already queued, each as a row followed by its state.
    m_queue.SetView(&view);
    const std::string a = std::to_string(first), b = std::to_string(first + 1);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"row " + a, "state " + a + " Detenido", "row " + b,
                                                     "state " + b + " Detenido"}));
    EXPECT_TRUE(fs::exists(file)) << "kept without AutoDelete";

    // Removal goes through the view too; the last call is for the second task.
    m_queue.RemoveAll();
    EXPECT_TRUE(m_queue.Tasks().empty());
    EXPECT_EQ(view.calls.back(), "removed " + b);
    EXPECT_TRUE(TemporaryFilesOf(m_dir.File("out1.avi")).empty()) << "a dropped task leaves no partial output";
    // The view is detached before the local RecordingView goes out of scope.
    m_queue.SetView(nullptr);
}

TEST_F(TaskQueueTest, TaskFiles)
{
    RecordingView view;
    m_queue.SetView(&view);
    // With the show flag set, a task file that queues its tasks ends with a show request to the
    // view.
    m_queue.SetShowFlag(true);

    // A missing file queues nothing and reports one message that names the path.
    EXPECT_FALSE(m_queue.RunTaskFile(m_dir.File("none.ini")));
    ASSERT_EQ(m_messages.shown.size(), 1u);
    EXPECT_EQ(m_messages.shown[0],
              "No se ha encontrado el fichero de inicialización de descarga (" + m_dir.File("none.ini") + ")");

    const std::string file = TaskFile(1, true);
    ASSERT_TRUE(m_queue.RunTaskFile(file));
    EXPECT_EQ(view.calls.back(), "show") << "a start with a task file shows the window";
    EXPECT_FALSE(fs::exists(file)) << "AutoDelete removes the file once its tasks are queued";
    m_queue.SetView(nullptr);
}

TEST_F(TaskQueueTest, ATaskWhoseExporterCannotStartIsNotQueued)
{
    CCameras camera;
    camera.IPAddress = "127.0.0.1";
    // The folder "missing" does not exist, so the exporter cannot open its output.
    camera.FileName = m_dir.File("missing/out.avi");
    EXPECT_FALSE(m_queue.AddDownload(camera, COleDateTime(2007, 3, 5, 8, 0, 0), COleDateTime(2007, 3, 5, 9, 0, 0),
                                     DOWNLOADOPTIONS{}));
    EXPECT_TRUE(m_queue.Tasks().empty());
    ASSERT_EQ(m_messages.shown.size(), 1u);
    // The message carries the system error text and the output path in parentheses.
    EXPECT_NE(m_messages.shown[0].find("No such file or directory"), std::string::npos) << m_messages.shown[0];
    EXPECT_NE(m_messages.shown[0].find("(" + camera.FileName + ")"), std::string::npos) << m_messages.shown[0];
}

TEST_F(TaskQueueTest, TasksBeyondTheConnectionsWaitQueued)
{
    RecordingView view;
    m_queue.SetView(&view);
    // One task more than the control has connection slots.
    const int count = CVTSequencesCtrl::kSlotCount + 1;
    for (int i = 0; i < count; ++i) {
        CCameras camera;
        camera.IPAddress = "127.0.0.1";
        camera.DeviceID = static_cast<uint16_t>(i);
        camera.FileName = m_dir.File("cam" + std::to_string(i) + ".avi");
        ASSERT_TRUE(m_queue.AddDownload(camera, COleDateTime(2007, 3, 5, 8, 0, 0), COleDateTime(2007, 3, 5, 9, 0, 0),
                                        DOWNLOADOPTIONS{}));
    }
    for (const CDownloadTask& task : m_queue.Tasks())
        EXPECT_EQ(task.m_state, TaskState::Stopped) << "task " << task.m_id;
    // All tasks stay Stopped, but only kSlotCount connections are open; the extra task holds none
    // yet.
    EXPECT_EQ(m_queue.Control()->OpenConnectionCount(), CVTSequencesCtrl::kSlotCount)
        << "the last one opens its connection when it starts";
    m_queue.SetView(nullptr);
}

TEST(HeadlessStatus, TheWorstOutcomeWins)
{
    struct Case {
        std::vector<int32_t> states;
        int status;
    } const cases[] = {
        {{}, 0},
        {{4, 4}, 0},
        {{4, 8}, 5},
        {{8, 3}, 3},
        {{3, 9}, 4},
        {{9, 5, 8}, 1},
        {{4, 0}, 3}, // a task that never ended was cut short
    };
    for (const Case& c : cases) {
        // Default-built tasks get the case's states in list order.
        std::list<CDownloadTask> tasks(c.states.size());
        auto state = c.states.begin();
        for (CDownloadTask& task : tasks)
            task.m_state = *state++;
        EXPECT_EQ(CHeadlessFront::StatusOf(tasks), c.status) << ::testing::PrintToString(c.states);
    }
}

TEST(WindowPlacement, ASavedRectangleIsMadeToFitTheScreens)
{
    const QList<QRect> two = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case {
        const char* name;
        QRect saved;
        QList<QRect> screens;
        QRect expected;
    } const cases[] = {
        {"inside the first", QRect(100, 100, 800, 400), two, QRect(100, 100, 800, 400)},
        {"inside the second", QRect(2000, 50, 800, 400), two, QRect(2000, 50, 800, 400)},
        {"on a screen that is gone", QRect(3400, 50, 800, 400), {two[0]}, QRect(1120, 50, 800, 400)},
        {"across both: onto the one it overlaps most", QRect(1700, 10, 800, 400), two, QRect(1920, 10, 800, 400)},
        {"larger than the screen", QRect(-50, -50, 3000, 2000), {two[0]}, QRect(0, 0, 1920, 1080)},
        {"empty", QRect(), two, QRect()},
        {"no screen", QRect(0, 0, 10, 10), {}, QRect()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClampToScreens(c.saved, c.screens), c.expected) << c.name;
}

TEST(Workspace, MadeWhenMissingNamedAsItIsWhenPresent)
{
    CTempDir dir;
    CSettingsStore::SetFolder(CSettingsStore::Hive::CurrentUser, dir.File("user"));
    CSettingsStore main(CSettingsStore::Hive::CurrentUser, std::string(CAppSettings::kKey) + "\\Main");
    // The stored path has no trailing slash.
    ASSERT_TRUE(main.WriteString("Workspace", dir.File("tasks")));

    // On the first call the folder does not exist yet; it is made, and the returned path gains a
    // "/".
    EXPECT_EQ(CAppSettings::Workspace(), dir.File("tasks") + "/");
    struct stat info {};
    ASSERT_EQ(::stat(dir.File("tasks").c_str(), &info), 0);
    // Only the owner may read, write or enter the new folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "task files hold recorder passwords";
    // With the folder present, the stored path is returned unchanged, without the "/".
    EXPECT_EQ(CAppSettings::Workspace(), dir.File("tasks")) << "an existing folder is named as it is";
}

} // namespace
