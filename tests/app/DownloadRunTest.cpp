// The download run of the task queue against the recorder simulator's framed protocol: the
// listing day by day and what it keeps, the order of tasks of one recorder, the ends of a
// run (empty, wrong password, failures, cancels) and the export hand-off; with the pure
// rules it uses (the span a recording keeps, the list menu, the exporter's inputs).
#include "app/core/ExportHandOff.h"
#include "app/core/FreeSpace.h"
#include "app/core/RecordSpan.h"
#include "app/core/TaskMenuRules.h"
#include "app/core/TaskQueue.h"
#include "app/core/TaskQueueView.h"
#include "app/core/TaskState.h"
#include "app/core/UserMessages.h"
#include "platform/SettingsStore.h"
#include "resources/StringIds.h"
#include "sequences/control/VTSequencesCtrl.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/OleDateTimePrinter.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdio>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Default limit for RunUntil, in milliseconds; the cancel and invalid-date tests pass 10000
// instead to show that a run ends sooner.
constexpr int kRunMs = 60000;

// Handles events until `done` or the time is up.
bool RunUntil(const std::function<bool()>& done, int ms = kRunMs)
{
    // The condition is checked before the deadline, so a condition that already holds returns true
    // even when `ms` has run out. A timeout returns false, so callers can stop at once with
    // ASSERT_TRUE.
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // A nested loop that quits after 10 ms runs the queued Qt events and timers, including
        // those the queue posts itself, between checks of `done`.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Keeps each text shown and ignores its kind; Add prints them when AddDownload refuses a task.
struct CollectedMessages : IUserMessages {
    void Show(Kind, const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// Every state a task went through, in order, and a hook that runs on each change.
struct StateLog : ITaskQueueView {
    void RowInserted(const CDownloadTask&) override {}
    void StateChanged(const CDownloadTask& task) override
    {
        // The pair is recorded before the hook runs, so a hook that calls IndexOf already sees
        // this change.
        order.emplace_back(task.m_id, task.m_state);
        if (onState)
            onState(task);
    }
    // Only the latest progress of each task is kept; earlier values are overwritten.
    void ProgressChanged(const CDownloadTask& task) override { lastProgress[task.m_id] = task.m_progress; }
    void RowRemoved(const CDownloadTask&) override {}
    void ShowRequested() override {}

    // Where in `order` the task first reached `state` (-1: never).
    int IndexOf(int32_t id, int32_t state) const
    {
        for (size_t i = 0; i < order.size(); ++i) {
            // The scan stops at the first match, so a task that reaches a state again after a
            // restart reports its first time.
            if (order[i] == std::make_pair(id, state))
                return static_cast<int>(i);
        }
        return -1;
    }

    std::vector<std::pair<int32_t, int32_t>> order;
    std::map<int32_t, int32_t> lastProgress;
    // Runs synchronously inside the queue's notification; the tests that use it post their calls
    // into the queue with QTimer::singleShot(0) rather than calling from inside the hook.
    std::function<void(const CDownloadTask&)> onState;
};

// A recorder of two cameras; each record one sequence of whole seconds.
struct SimRecord {
    int64_t id;
    const char* channel;
    const char* date;
    const char* start;
    int seconds;
};

// Two channels head every catalogue. Each record then gets one sequence, numbered from 5001 in
// argument order, with its length in milliseconds. For example, {1001, "Cam1", "2007-03-05",
// "09:59:56", 8} becomes a record line for 1001 and
// "sequence|record=1001|ids=5001|start=09:59:56|duration=8000".
std::string Catalogue(std::initializer_list<SimRecord> records)
{
    std::string text = "channel|name=Cam1|group=1|description=Puerta\nchannel|name=Cam2|group=1|description=Patio\n";
    int sequence = 5000;
    for (const SimRecord& r : records) {
        text += "record|id=" + std::to_string(r.id) + "|channel=" + r.channel + "|date=" + r.date +
                "|description=Movimiento|group=1|format=2\n";
        text += "sequence|record=" + std::to_string(r.id) + "|ids=" + std::to_string(++sequence) + "|start=" + r.start +
                "|duration=" + std::to_string(r.seconds * 1000) + "\n";
    }
    return text;
}

// Pictures in the AVI's video stream, as ffprobe counts them (-1 when it cannot).
int FrameCount(const std::string& path)
{
    // Packets are counted in the first video stream, and csv=p=0 prints only the number, with no
    // section name or key.
    const ProcessResult probe = RunProcess("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets",
                                                                "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0",
                                                                path});
    // Any failed run or empty output yields -1, so a missing file fails the frame comparisons
    // instead of throwing.
    return probe.exitCode == 0 && !probe.out.empty() ? std::stoi(probe.out) : -1;
}

// What a task leaves beside its output: work folders and unfinished files.
std::vector<std::string> Leftovers(const std::string& folder)
{
    std::vector<std::string> found;
    // Only the top level of the folder is searched. Any name containing ".work" or ".part"
    // anywhere counts.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".work") != std::string::npos || name.find(".part") != std::string::npos)
            found.push_back(name);
    }
    return found;
}

class DownloadRunTest : public ::testing::Test {
protected:
    DownloadRunTest()
    {
        // Both settings hives point at folders inside this test's temporary directory, so each
        // test starts from its own settings.
        CSettingsStore::SetFolder(CSettingsStore::Hive::CurrentUser, m_dir.File("user"));
        CSettingsStore::SetFolder(CSettingsStore::Hive::LocalMachine, m_dir.File("machine"));
        // Camera places every output file under Out(), so the folder must exist before any task is
        // queued.
        fs::create_directories(Out());
    }

    std::unique_ptr<CSimProcess> StartSim(const std::string& catalogue, std::vector<std::string> args = {})
    {
        // Each simulator gets its own catalogue file, numbered by m_sims, so two simulators in one
        // test never overwrite each other's catalogue.
        const std::string file = m_dir.Write("catalogue" + std::to_string(++m_sims) + ".txt", catalogue);
        // The catalogue arguments go first, ahead of any extra flags such as the simulator's
        // --framed-fault options.
        args.insert(args.begin(), {"--catalogue", file});
        return std::make_unique<CSimProcess>(args);
    }

    // A queue with its control and view, enabled as the window enables it.
    void MakeQueue()
    {
        m_queue = std::make_unique<CTaskQueue>(m_messages);
        std::string error;
        // The control is created before the view is set and the queue is enabled. An ASSERT here
        // only leaves MakeQueue; the calling test goes on.
        ASSERT_TRUE(m_queue->CreateControl(error)) << error;
        m_queue->SetView(&m_log);
        m_queue->EnableQueue();
    }

    CCameras Camera(const CSimProcess& sim, int deviceId, const std::string& file, const std::string& password = "1234")
    {
        CCameras camera;
        camera.IPAddress = "127.0.0.1";
        // The address is loopback and the port is the simulator's framed port, so every request
        // goes to the simulator of `sim`.
        camera.Port = sim.FramedPort();
        camera.DeviceID = static_cast<uint16_t>(deviceId);
        camera.Username = "admin";
        camera.Password = password;
        // The name is "Cam" plus the device id, which selects the catalogue's channel of that
        // name, e.g. device 1 gives the records of "Cam1".
        camera.Name = "Cam" + std::to_string(deviceId);
        camera.FileName = Out() + "/" + file;
        return camera;
    }

    // Queues a camera over an interval; the new task's id.
    int32_t Add(const CCameras& camera, const COleDateTime& from, const COleDateTime& to)
    {
        DOWNLOADOPTIONS options;
        // All three stamps are on. Width and the other options keep DOWNLOADOPTIONS' defaults.
        options.StampCamera = options.StampDate = options.StampTime = true;
        // On a refusal the messages the queue showed are printed with the failure.
        EXPECT_TRUE(m_queue->AddDownload(camera, from, to, options)) << ::testing::PrintToString(m_messages.shown);
        // The new task is taken to be the last in Tasks().
        return m_queue->Tasks().back().m_id;
    }

    // -1 stands for an id the queue no longer finds, such as a removed task.
    int32_t StateOf(int32_t id) { return m_queue->Find(id) ? m_queue->Find(id)->m_state : -1; }
    bool Ended(int32_t id) { return TaskState::IsFinal(StateOf(id)); }

    std::string Out() const { return m_dir.File("out"); }

    CTempDir m_dir;
    CollectedMessages m_messages;
    StateLog m_log;
    std::unique_ptr<CTaskQueue> m_queue;
    int m_sims = 0;
};

TEST(RecordSpan, KeepsThePartInsideTheInterval)
{
    const COleDateTime day(2007, 3, 5, 0, 0, 0);
    const COleDateTime from(2007, 3, 5, 10, 0, 0), to(2007, 3, 5, 11, 0, 0);
    // h and m are an hour and a minute in milliseconds, the unit of the recording's times of day.
    constexpr int32_t h = 3600000, m = 60000;
    using V = RecordSpan::Verdict;
    struct Case {
        const char* name;
        int32_t startMs, endMs;
        V verdict;
        COleDateTime start, end;
    } const cases[] = {
        {"begins before: start raised", 9 * h + 50 * m, 10 * h + 20 * m, V::Kept, from, COleDateTime(2007, 3, 5, 10, 20, 0)},
        {"ends exactly at the start", 9 * h, 10 * h, V::Outside, {}, {}},
        {"starts exactly at the end", 11 * h, 12 * h, V::Outside, {}, {}},
        {"ends later: end lowered", 10 * h + 30 * m, 12 * h, V::Kept, COleDateTime(2007, 3, 5, 10, 30, 0), to},
        {"milliseconds dropped", 10 * h + 1999, 10 * h + 5 * m + 999, V::Kept, COleDateTime(2007, 3, 5, 10, 0, 1),
         COleDateTime(2007, 3, 5, 10, 5, 0)},
        {"an end before the start is the next day", 23 * h, 1 * h, V::Outside, {}, {}},
        {"not a time of day", -1, 10 * h, V::Bad, {}, {}},
        {"past the day", 10 * h, 24 * h, V::Bad, {}, {}},
    };
    for (const Case& c : cases) {
        COleDateTime start, end;
        EXPECT_EQ(RecordSpan::Clip(day, c.startMs, c.endMs, from, to, start, end), c.verdict) << c.name;
        if (c.verdict == V::Kept) {
            EXPECT_EQ(start, c.start) << c.name;
            EXPECT_EQ(end, c.end) << c.name;
        }
    }
    // Past midnight into an interval of the next day.
    COleDateTime start, end;
    // The same 23:00-01:00 shape with end 2h reaches 02:00 on the 6th. Against 00:30-04:00 of the
    // 6th, the start is raised to 00:30 and the end stays 02:00.
    EXPECT_EQ(RecordSpan::Clip(day, 23 * h, 2 * h, COleDateTime(2007, 3, 6, 0, 30, 0), COleDateTime(2007, 3, 6, 4, 0, 0),
                               start, end),
              V::Kept);
    EXPECT_EQ(start, COleDateTime(2007, 3, 6, 0, 30, 0));
    EXPECT_EQ(end, COleDateTime(2007, 3, 6, 2, 0, 0));
    // Day numbers must keep increasing across a month boundary; this is what lets a listing walk
    // from day to day.
    EXPECT_LT(RecordSpan::DayNumber(COleDateTime(2007, 1, 31, 23, 0, 0)), RecordSpan::DayNumber(COleDateTime(2007, 2, 1, 0, 0, 0)));
}

TEST(TaskMenuRules, EachCommandInTheStatesThatAllowIt)
{
    using namespace StringId;
    // Commands are compared as string ids, so each list below is an ordered set of menu entries.
    const uint32_t start = MenuStart, cancel = MenuCancel, remove = MenuRemove, show = MenuShow, hide = MenuHide,
                   play = MenuPlay, folder = MenuOpenFolder;
    struct Case {
        // Each row pairs a task state with a second value; per the comment on the fourth case, -1
        // there means there is no download window.
        std::vector<TaskMenuRules::Row> rows;
        std::vector<uint32_t> allowed;
    } const cases[] = {
        {{{0, 0}}, {start, remove}},
        {{{1, 0}}, {cancel, remove, show}},
        {{{1, 1}}, {cancel, remove, hide}},
        {{{1, -1}}, {cancel, remove}}, // no download window to show or hide
        {{{2, 0}}, {remove}},
        {{{3, 0}}, {start, remove}},
        {{{4, 0}}, {remove, play, folder}},
        {{{5, 0}}, {start, remove}},
        {{{6, 0}}, {cancel, remove}},
        {{{7, 0}}, {cancel, remove}},
        {{{8, 0}}, {start, remove}},
        {{{9, 0}}, {start, remove}},
        {{{4, 0}, {7, 0}}, {cancel, remove, play, folder}}, // any selected row allowing it
        {{}, {}},
    };
    for (const Case& c : cases) {
        // The whole vector is compared, so order matters as well as content.
        EXPECT_EQ(TaskMenuRules::AllowedCommands(c.rows), c.allowed)
            << (c.rows.empty() ? -1 : c.rows.front().state) << " and " << c.rows.size() << " rows";
    }
}

TEST(ExportHandOff, OneInputPerKeptRecordingInListOrder)
{
    CDownloadTask task;
    task.m_id = 41;
    task.m_camera.DeviceID = 2;
    // The work-folder paths below end in .avi even though this name ends in .mp4.
    task.m_camera.FileName = "/video/Cam1.mp4"; // the downloads are framed AVIs all the same
    task.m_options.StampDate = true;
    task.m_options.Width = 0; // no size given: the default export size
    // 4294968299 is 2^32 + 1003. Its path must carry all 64 bits, or it would clash with record
    // 1003. The order 1003, 1001 shows that inputs follow list order, not id order.
    for (int64_t id : {int64_t{1003}, int64_t{1001}, int64_t{4294968299}})
        task.AddRecord(id, COleDateTime(2007, 3, 5, 8, 0, 0), COleDateTime(2007, 3, 5, 9, 0, 0), "", "", 0);
    const ExportHandOff::Inputs inputs = ExportHandOff::MakeInputs(task, "/video/Cam1.avi.7-41.work");
    ASSERT_EQ(inputs.size(), 3u);
    const char* paths[] = {"/video/Cam1.avi.7-41.work/1003.avi", "/video/Cam1.avi.7-41.work/1001.avi",
                           "/video/Cam1.avi.7-41.work/4294968299.avi"};
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(inputs[i]->m_path, paths[i]);
        EXPECT_EQ(inputs[i]->m_type, 2);
        EXPECT_EQ(inputs[i]->m_tag, 41u) << "the exporter's messages find the task by its id";
        // With only StampDate set, the stamp field is 1 and each input carries a single item.
        EXPECT_EQ(inputs[i]->m_stamp, 1u);
        ASSERT_EQ(inputs[i]->m_items.size(), 1u) << "only the date";
    }
    // The camera has no name, and DeviceID 2 gives "Cámara 3".
    EXPECT_EQ(ExportHandOff::CameraText(task), "Cámara 3") << "an unnamed camera shows its number from 1";
}

TEST_F(DownloadRunTest, ListsEveryDayKeepsWhatOverlapsAndExportsIt)
{
    // The interval runs from 10:00:00 on the 5th to 10:00:06 on the 7th, across three days of
    // listing. Record 1009 belongs to Cam2, and the task is for device 1, which is "Cam1".
    const auto sim = StartSim(Catalogue({
        {1001, "Cam1", "2007-03-05", "09:59:56", 8}, // clipped to 10:00:00-10:00:04
        {1002, "Cam1", "2007-03-05", "09:59:50", 10}, // ends as the interval starts
        {1009, "Cam2", "2007-03-06", "12:00:00", 4},  // another camera
        {1003, "Cam1", "2007-03-06", "12:00:00", 2},
        {1004, "Cam1", "2007-03-07", "10:00:04", 6}, // clipped to 10:00:04-10:00:06
    }));
    MakeQueue();
    const int32_t id = Add(Camera(*sim, 1, "Cam1.avi"), COleDateTime(2007, 3, 5, 10, 0, 0),
                           COleDateTime(2007, 3, 7, 10, 0, 6));
    m_queue->ProcessQueue();
    ASSERT_TRUE(RunUntil([&] { return Ended(id); }));
    // Failure text is printed only when the state differs, to say why the run did not complete.
    ASSERT_EQ(StateOf(id), TaskState::Completed) << m_queue->Find(id)->m_failure;

    const CDownloadTask& task = *m_queue->Find(id);
    // 1002 ends exactly at 10:00:00 and 1009 is another channel, so three records remain.
    ASSERT_EQ(task.GetRecords().size(), 3u);
    // The framed recorder names its records by day and number: the kept spans tell them.
    const struct {
        COleDateTime start, end;
    } kept[] = {{COleDateTime(2007, 3, 5, 10, 0, 0), COleDateTime(2007, 3, 5, 10, 0, 4)},
                {COleDateTime(2007, 3, 6, 12, 0, 0), COleDateTime(2007, 3, 6, 12, 0, 2)},
                {COleDateTime(2007, 3, 7, 10, 0, 4), COleDateTime(2007, 3, 7, 10, 0, 6)}};
    // Records are checked in list order, which is day order here: 5th, 6th, 7th.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(task.GetRecords()[i]->m_start, kept[i].start);
        EXPECT_EQ(task.GetRecords()[i]->m_end, kept[i].end);
    }
    EXPECT_EQ(task.m_outputPath, Out() + "/Cam1.avi");
    // Progress ends at 100 per downloaded file, so three files give 300.
    EXPECT_EQ(m_log.lastProgress[id], 300) << "three files of 100 each";
    // 25 pictures a second: 4 s of the first, the whole 2 s of the second and the last up
    // to the interval's end (the recorder sends the end second too; the export leaves its
    // pictures out by their own times).
    EXPECT_EQ(FrameCount(task.m_outputPath), (4 + 2 + 2) * 25);
    EXPECT_EQ(Leftovers(Out()), std::vector<std::string>{}) << "downloads and work folder removed";
    // Checked after the end, once the run has released its connection to the simulator.
    EXPECT_EQ(m_queue->Control()->OpenConnectionCount(), 0) << "the connection closes at the end";
}

TEST_F(DownloadRunTest, ARunNeverReplacesAnEarlierVideoOfItsName)
{
    const auto sim = StartSim(Catalogue({{1001, "Cam1", "2007-03-05", "10:00:00", 2}}));
    MakeQueue();
    // An older file already holds the output's name. The run must pick another name rather than
    // overwrite it.
    const std::string earlier = Out() + "/Cam1.avi";
    {
        std::ofstream file(earlier);
        file << "yesterday's video";
    }
    const int32_t id = Add(Camera(*sim, 1, "Cam1.avi"), COleDateTime(2007, 3, 5, 9, 0, 0), COleDateTime(2007, 3, 5, 11, 0, 0));
    // The first pass finds the task not yet run and starts the queue. The second finds it ended
    // and restarts it by hand. Each pass must take the next free numbered name: _(001), then
    // _(002).
    for (const char* expected : {"/Cam1_(001).avi", "/Cam1_(002).avi"}) {
        if (Ended(id))
            ASSERT_TRUE(m_queue->StartByHand(id));
        else
            m_queue->ProcessQueue();
        ASSERT_TRUE(RunUntil([&] { return Ended(id); }));
        ASSERT_EQ(StateOf(id), TaskState::Completed) << m_queue->Find(id)->m_failure;
        EXPECT_EQ(m_queue->Find(id)->m_outputPath, Out() + expected);
        EXPECT_EQ(FrameCount(Out() + expected), 2 * 25);
    }
    // The older file's content is read back whole and must be unchanged.
    std::ifstream file(earlier);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "yesterday's video");
}

TEST_F(DownloadRunTest, ASecondTaskOfTheSameRecorderWaitsUntilTheFirstHasDownloaded)
{
    const auto sim = StartSim(Catalogue({{1001, "Cam1", "2007-03-05", "10:00:00", 2},
                                         {1002, "Cam2", "2007-03-05", "10:00:00", 2}}));
    // A second simulator is a second recorder on its own port, holding the same record id 1001.
    const auto other = StartSim(Catalogue({{1001, "Cam1", "2007-03-05", "10:00:00", 2}}));
    MakeQueue();
    const COleDateTime from(2007, 3, 5, 9, 0, 0), to(2007, 3, 5, 11, 0, 0);
    // Record ids are the recorder's own: two recorders, one output folder, no clash.
    const int32_t first = Add(Camera(*sim, 1, "A.avi"), from, to);
    const int32_t second = Add(Camera(*sim, 2, "B.avi"), from, to);
    const int32_t elsewhere = Add(Camera(*other, 1, "C.avi"), from, to);
    m_queue->ProcessQueue();
    ASSERT_TRUE(RunUntil([&] { return Ended(first) && Ended(second) && Ended(elsewhere); }));
    for (int32_t id : {first, second, elsewhere})
        EXPECT_EQ(StateOf(id), TaskState::Completed) << m_queue->Find(id)->m_failure;

    // A state never reached gives -1, so these comparisons also fail when a task skipped the
    // state.
    const int secondStarts = m_log.IndexOf(second, TaskState::Connecting);
    EXPECT_GT(secondStarts, m_log.IndexOf(first, TaskState::Generating)) << "only once the first left 1 and 7";
    // C begins before A downloads, so tasks of different recorders run side by side.
    EXPECT_LT(m_log.IndexOf(elsewhere, TaskState::Connecting), m_log.IndexOf(first, TaskState::Downloading))
        << "another recorder does not wait";
    for (const char* name : {"A.avi", "B.avi", "C.avi"})
        EXPECT_EQ(FrameCount(Out() + "/" + name), 2 * 25) << name;
}

TEST_F(DownloadRunTest, RunsThatEndWithoutAVideo)
{
    const std::string records = Catalogue({{1001, "Cam1", "2007-03-05", "10:00:00", 4},
                                           {1002, "Cam1", "2007-03-05", "10:10:00", 1}});
    const COleDateTime from(2007, 3, 5, 9, 0, 0), to(2007, 3, 5, 11, 0, 0);
    struct Case {
        const char* name;
        std::vector<std::string> simArgs;
        const char* password;
        COleDateTime from;
        int32_t state;
    } const cases[] = {
        {"nothing in the interval", {}, "1234", COleDateTime(2007, 3, 5, 10, 0, 5), TaskState::Empty},
        {"a wrong password", {}, "wrong", from, TaskState::WrongPassword},
        {"every record drops mid-way", {"--framed-fault", "drop:10"}, "1234", from, TaskState::Failed},
        // The last record (25 pictures) is under the drop: only the earlier one fails.
        {"an earlier record drops", {"--framed-fault", "drop:30"}, "1234", from, TaskState::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh simulator with its own flags and a fresh queue. The queue is
        // reset at the end of the body, before this simulator is destroyed.
        const auto sim = StartSim(records, c.simArgs);
        MakeQueue();
        // A start up to 10:00:01 uses the shared end of 11:00. A later start, as in the first
        // case, ends at 10:09:00.
        const int32_t id = Add(Camera(*sim, 1, "Cam1.avi", c.password), c.from, c.from < COleDateTime(2007, 3, 5, 10, 0, 1)
                                                                                   ? to
                                                                                   : COleDateTime(2007, 3, 5, 10, 9, 0));
        m_queue->ProcessQueue();
        ASSERT_TRUE(RunUntil([&] { return Ended(id); }));
        EXPECT_EQ(StateOf(id), c.state) << m_queue->Find(id)->m_failure;
        // No case may leave an output file, work folder or partial file.
        EXPECT_FALSE(fs::exists(Out() + "/Cam1.avi"));
        EXPECT_EQ(Leftovers(Out()), std::vector<std::string>{});
        EXPECT_EQ(m_queue->Control()->OpenConnectionCount(), 0);
        m_queue.reset();
    }
}

TEST_F(DownloadRunTest, AFullDiskWhileExportingEndsInErrorWithoutAVideo)
{
    const auto sim = StartSim(Catalogue({{1001, "Cam1", "2007-03-05", "10:00:00", 8}}));
    MakeQueue();
    const int32_t id = Add(Camera(*sim, 1, "Cam1.avi"), COleDateTime(2007, 3, 5, 9, 0, 0), COleDateTime(2007, 3, 5, 11, 0, 0));
    // The small pictures downloaded fit; the video of the full export size does not.
    const CFileSizeLimit limit(1 << 20);
    m_queue->ProcessQueue();
    ASSERT_TRUE(RunUntil([&] { return Ended(id); }));
    EXPECT_EQ(StateOf(id), TaskState::Failed);
    // The task did reach Generating, so the failure comes from the export, not from the download.
    EXPECT_GE(m_log.IndexOf(id, TaskState::Generating), 0) << "the download went through";
    // The failure text must contain "the export failed"; it is printed in full when it does not.
    EXPECT_NE(m_queue->Find(id)->m_failure.find("the export failed"), std::string::npos) << m_queue->Find(id)->m_failure;
    EXPECT_FALSE(fs::exists(Out() + "/Cam1.avi"));
    EXPECT_EQ(Leftovers(Out()), std::vector<std::string>{});
}

TEST_F(DownloadRunTest, ARunTheDiskCannotHoldFailsBeforeItsDownloadSayingWhatItLacks)
{
    const auto sim = StartSim(Catalogue({{1001, "Cam1", "2007-03-05", "10:00:00", 4}}));
    MakeQueue();
    // A reserve of a GiB more than the disk has free: no run fits, whatever it holds.
    CDiskSpaceEstimate::SVolume volume;
    ASSERT_TRUE(FreeSpace::Probe(Out(), volume));
    // Free space of the output volume, in whole MiB.
    const unsigned long long freeMiB = volume.freeBytes / CDiskSpaceEstimate::kMiB;
    // The reserve is set through the environment for the rest of the test. At free + 1024 MiB, it
    // alone exceeds what the disk has.
    const CScopedEnvironment reserve(FreeSpace::kReserveVariable, std::to_string(freeMiB + 1024));
    const int32_t id = Add(Camera(*sim, 1, "Cam1.avi"), COleDateTime(2007, 3, 5, 9, 0, 0), COleDateTime(2007, 3, 5, 11, 0, 0));
    m_queue->ProcessQueue();
    ASSERT_TRUE(RunUntil([&] { return Ended(id); }));
    EXPECT_EQ(StateOf(id), TaskState::Failed);
    // -1 means the task never reached Downloading.
    EXPECT_LT(m_log.IndexOf(id, TaskState::Downloading), 0) << "nothing was downloaded";
    // The simulator logs its requests; not one may begin with "framed-download".
    EXPECT_TRUE(sim->RequestsStartingWith("framed-download").empty()) << "the recorder was asked for nothing";
    EXPECT_EQ(m_queue->Find(id)->GetRecords().size(), 1u) << "the listing went through";

    const std::string& failure = m_queue->Find(id)->m_failure;
    unsigned long long neededMiB = 0, freeSaid = 0;
    char folder[512] = {};
    // The Spanish message is parsed for the needed MiB, the free MiB and the folder. %511[^\n]
    // reads the folder to the end of the line within the 512-byte buffer, and all three fields
    // must match.
    ASSERT_EQ(std::sscanf(failure.c_str(), "Espacio en disco insuficiente: la tarea necesita %llu MiB y hay %llu MiB libres en %511[^\n]",
                          &neededMiB, &freeSaid, folder),
              3)
        << failure;
    EXPECT_EQ(std::string(folder), Out());
    // Need covers at least the reserve, so it cannot be under free + 1024.
    EXPECT_GE(neededMiB, freeMiB + 1024) << "the reserve is part of the need";
    EXPECT_LT(freeSaid, neededMiB);
    EXPECT_FALSE(fs::exists(Out() + "/Cam1.avi"));
    EXPECT_EQ(Leftovers(Out()), std::vector<std::string>{}) << "no work folder made";
    EXPECT_EQ(m_queue->Control()->OpenConnectionCount(), 0);
}

TEST_F(DownloadRunTest, CancelInEveryPhaseLeavesNothingAndTheNextRunStartsAfresh)
{
    // 40 seconds is long enough for a cancel to land during the download or the export. The silent
    // simulator never answers, so that case's task stays in Connecting until cancelled.
    const auto sim = StartSim(Catalogue({{1001, "Cam1", "2007-03-05", "10:00:00", 40}}));
    const auto silent = StartSim(Catalogue({}), {"--framed-fault", "silent"});
    const COleDateTime from(2007, 3, 5, 9, 0, 0), to(2007, 3, 5, 11, 0, 0);
    struct Case {
        const char* name;
        const CSimProcess* recorder;
        int32_t cancelIn;
    } const cases[] = {
        {"listing", silent.get(), TaskState::Connecting},
        {"downloading", sim.get(), TaskState::Downloading},
        {"generating", sim.get(), TaskState::Generating},
    };
    // One queue serves all three cases and the final run, so each case must remove its task and
    // leave no connection open.
    MakeQueue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = Add(Camera(*c.recorder, 1, "Cam1.avi"), from, to);
        // The cancel is posted, not called inside the notification, and runs once the queue's own
        // handling of the change has returned.
        m_log.onState = [&](const CDownloadTask& task) {
            if (task.m_id == id && task.m_state == c.cancelIn)
                QTimer::singleShot(0, [&, id] { m_queue->Cancel(id); });
        };
        m_queue->ProcessQueue();
        // A 10 s limit, so a cancel that waits on an unanswering recorder fails here.
        ASSERT_TRUE(RunUntil([&] { return Ended(id); }, 10000)) << "cancelled within 10 s";
        // The hook is cleared before the next case, so it cannot cancel a later task.
        m_log.onState = nullptr;
        EXPECT_EQ(StateOf(id), TaskState::Cancelled);
        EXPECT_GE(m_log.IndexOf(id, c.cancelIn), 0);
        EXPECT_FALSE(fs::exists(Out() + "/Cam1.avi"));
        EXPECT_EQ(Leftovers(Out()), std::vector<std::string>{});
        m_queue->Remove(id);
        EXPECT_EQ(m_queue->Control()->OpenConnectionCount(), 0);
    }

    // A run after a cancelled export writes its own output, nothing of the earlier one.
    const int32_t id = Add(Camera(*sim, 1, "Cam1.avi"), from, to);
    m_log.onState = [&](const CDownloadTask& task) {
        // Cancels only the first time the export starts; after StartByHand the task passes
        // Generating again without being cancelled.
        if (task.m_id == id && task.m_state == TaskState::Generating && m_log.IndexOf(id, TaskState::Cancelled) < 0)
            QTimer::singleShot(0, [&, id] { m_queue->Cancel(id); });
    };
    m_queue->ProcessQueue();
    ASSERT_TRUE(RunUntil([&] { return Ended(id); }));
    ASSERT_EQ(StateOf(id), TaskState::Cancelled);
    ASSERT_TRUE(m_queue->StartByHand(id));
    ASSERT_TRUE(RunUntil([&] { return Ended(id); }));
    ASSERT_EQ(StateOf(id), TaskState::Completed) << m_queue->Find(id)->m_failure;
    // 40 s at 25 pictures a second gives 1000. The cancelled export must leave nothing in the new
    // video.
    EXPECT_EQ(FrameCount(Out() + "/Cam1.avi"), 40 * 25);
}

TEST_F(DownloadRunTest, TheDownloadWindowIsHiddenUntilAskedFor)
{
    // 240 seconds keeps the download running while the posted calls below query and toggle the
    // window.
    const auto sim = StartSim(Catalogue({{1001, "Cam1", "2007-03-05", "10:00:00", 240}}));
    MakeQueue();
    const int32_t id = Add(Camera(*sim, 1, "Cam1.avi"), COleDateTime(2007, 3, 5, 9, 0, 0), COleDateTime(2007, 3, 5, 11, 0, 0));
    std::vector<int32_t> seen; // status, show result, status, hide result, status
    m_log.onState = [&](const CDownloadTask& task) {
        if (task.m_id != id || task.m_state != TaskState::Downloading)
            return;
        // The sequence runs once per time Downloading is reached, in a single posted call, and
        // ends with Cancel so the 240 s are never fully fetched.
        QTimer::singleShot(0, [&, id] {
            seen.push_back(m_queue->DownloadWindowStatus(id));
            seen.push_back(m_queue->ShowDownloadWindow(id, true));
            seen.push_back(m_queue->DownloadWindowStatus(id));
            seen.push_back(m_queue->Find(id)->m_shown);
            seen.push_back(m_queue->ShowDownloadWindow(id, false));
            seen.push_back(m_queue->DownloadWindowStatus(id));
            m_queue->Cancel(id);
        });
    };
    m_queue->ProcessQueue();
    ASSERT_TRUE(RunUntil([&] { return Ended(id); }));
    // Per the order listed above: status 0, show returns 0, status 1, m_shown 1, hide returns 0,
    // status 0.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(StateOf(id), TaskState::Cancelled);
}

TEST_F(DownloadRunTest, TasksBeyondTheConnectionsStartOnceOneIsFree)
{
    const auto sim = StartSim(Catalogue({}));
    MakeQueue();
    // Two tasks more than the control has slots, so the last ones must wait for a free slot.
    const int count = CVTSequencesCtrl::kSlotCount + 2;
    std::vector<int32_t> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(Add(Camera(*sim, 1, "Cam" + std::to_string(i) + ".avi"), COleDateTime(2007, 3, 5, 9, 0, 0),
                          COleDateTime(2007, 3, 5, 11, 0, 0)));
    // Checked right after queuing, before ProcessQueue; the last task stays Stopped.
    EXPECT_EQ(StateOf(ids.back()), TaskState::Stopped) << "no free connection: it waits";
    m_queue->ProcessQueue();
    ASSERT_TRUE(RunUntil([&] {
        for (int32_t id : ids) {
            if (!Ended(id))
                return false;
        }
        return true;
    }));
    for (int32_t id : ids)
        EXPECT_EQ(StateOf(id), TaskState::Empty) << "task " << id << ": " << m_queue->Find(id)->m_failure;
    EXPECT_EQ(m_queue->Control()->OpenConnectionCount(), 0);
}

TEST_F(DownloadRunTest, ARecordingWithNothingInTheIntervalLeavesTheTaskEmpty)
{
    // The recording has pictures from 10:00:00 and from 10:10:00, four seconds each: its
    // times span the interval, but nothing of it lies there.
    const std::string catalogue = "channel|name=Cam1|group=1|description=Puerta\n"
                                  "record|id=1001|channel=Cam1|date=2007-03-05|description=M|group=1|format=2\n"
                                  "sequence|record=1001|ids=5001|start=10:00:00|duration=4000\n"
                                  "sequence|record=1001|ids=5002|start=10:10:00|duration=4000\n";
    const auto sim = StartSim(catalogue);
    MakeQueue();
    // 10:05-10:06 lies inside the record's overall span of 10:00:00-10:10:04, but between its two
    // sequences.
    const int32_t id = Add(Camera(*sim, 1, "Cam1.avi"), COleDateTime(2007, 3, 5, 10, 5, 0), COleDateTime(2007, 3, 5, 10, 6, 0));
    m_queue->ProcessQueue();
    ASSERT_TRUE(RunUntil([&] { return Ended(id); }));
    EXPECT_EQ(StateOf(id), TaskState::Empty) << "nothing failed: " << m_queue->Find(id)->m_failure;
    EXPECT_EQ(Leftovers(Out()), std::vector<std::string>{});
    EXPECT_EQ(m_queue->Control()->OpenConnectionCount(), 0);
}

TEST_F(DownloadRunTest, AnIntervalWithAnInvalidDateIsRefusedOrFails)
{
    const auto sim = StartSim(Catalogue({{1001, "Cam1", "2007-03-05", "10:00:00", 2}}));
    const COleDateTime day(2007, 3, 5, 11, 0, 0);
    struct Case {
        const char* name;
        COleDateTime from, to;
    } const cases[] = {
        {"no start", COleDateTime::Invalid(), day},
        {"no end", day, COleDateTime::Invalid()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeQueue();
        // A refusal when queuing is accepted, and the case moves on. An accepted task must instead
        // end Failed.
        if (!m_queue->AddDownload(Camera(*sim, 1, "Cam1.avi"), c.from, c.to, DOWNLOADOPTIONS{}))
            continue; // refused as it is queued: nothing to run
        const int32_t id = m_queue->Tasks().back().m_id;
        m_queue->ProcessQueue();
        // A run that goes from day to day without an end never stops.
        ASSERT_TRUE(RunUntil([&] { return Ended(id); }, 10000))
            << "still listing, at the day " << m_queue->Find(id)->m_cursor.Format("%Y-%m-%d");
        EXPECT_EQ(StateOf(id), TaskState::Failed);
        EXPECT_EQ(m_queue->Control()->OpenConnectionCount(), 0);
        // The queue is reset so the next case's MakeQueue starts fresh against the same simulator.
        m_queue.reset();
    }
}

TEST_F(DownloadRunTest, RemovingAQueuedTaskNeverStartsIt)
{
    const auto sim = StartSim(Catalogue({{1001, "Cam1", "2007-03-05", "10:00:00", 2}}));
    MakeQueue();
    const COleDateTime from(2007, 3, 5, 9, 0, 0), to(2007, 3, 5, 11, 0, 0);
    // Removing a task closes its connection, which handles events while the connection's
    // thread ends; a turn of the queue that comes then (here the one a window posts as it
    // comes up) must not start the task being removed. Whether events run there depends on
    // that thread: a few attempts see it.
    int started = 0;
    // Each attempt queues a task, posts a turn of the queue and removes the task before that turn
    // runs. Any start counts through the log.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int32_t id = Add(Camera(*sim, 1, "Cam1.avi"), from, to);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { m_queue->ProcessQueue(); }, Qt::QueuedConnection);
        m_queue->Remove(id);
        // A removed task that had reached Connecting was started by the posted turn.
        started += m_log.IndexOf(id, TaskState::Connecting) >= 0 ? 1 : 0;
        ASSERT_EQ(m_queue->Control()->OpenConnectionCount(), 0) << "attempt " << attempt << ": the removed task's run holds one";
        // Runs the posted turn and any leftovers before the next attempt.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(started, 0) << "removed tasks that started while they were being removed";
    EXPECT_EQ(Leftovers(Out()), std::vector<std::string>{});
}

TEST_F(DownloadRunTest, ACancelThatMeetsTheFinishedExportEndsAsTheFilesSay)
{
    const auto sim = StartSim(Catalogue({{1001, "Cam1", "2007-03-05", "10:00:00", 4}}));
    MakeQueue();
    const int32_t id = Add(Camera(*sim, 1, "Cam1.avi"), COleDateTime(2007, 3, 5, 9, 0, 0), COleDateTime(2007, 3, 5, 11, 0, 0));
    const std::string video = Out() + "/Cam1.avi";
    // The cancel comes once the exporter has written the video, before its message that it
    // has is handled.
    bool cancelled = false;
    m_log.onState = [&](const CDownloadTask& task) {
        if (task.m_id != id || task.m_state != TaskState::Generating)
            return;
        // This call blocks the event loop while it waits for the video file. The video still
        // appears, so it is written off this thread, and the exporter's messages wait until the
        // call returns.
        QTimer::singleShot(0, [&] {
            QDeadlineTimer deadline(kRunMs);
            while (!fs::exists(video) && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The check is read before Cancel, so it reflects the state at the moment the cancel
            // was issued.
            cancelled = StateOf(id) == TaskState::Generating;
            m_queue->Cancel(id);
        });
    };
    m_queue->ProcessQueue();
    ASSERT_TRUE(RunUntil([&] { return Ended(id); }));
    ASSERT_TRUE(cancelled) << "the cancel came in time";
    // Extra 200 ms after the end, so the exporter's queued messages are handled before the outcome
    // is checked.
    RunUntil([] { return false; }, 200); // the exporter's late messages
    // Either the run counts as done and shows its video, or it is cancelled and left none.
    const CDownloadTask& task = *m_queue->Find(id);
    // Both outcomes are allowed, but the files must agree with the state. Completed must point at
    // the video; any other end must leave no video.
    if (task.m_state == TaskState::Completed)
        EXPECT_EQ(task.m_outputPath, video);
    else
        EXPECT_FALSE(fs::exists(video)) << "a complete video of a task that says " << TaskState::Text(task.m_state);
}

} // namespace
