/*
 * Checks CDownloadTask: ids handed out in order, which fields count for equality, deep copies of
 * records with a cursor that starts again, and how copies share one exporter and its unfinished
 * output. The export tests give each task an output inside a per-test temporary folder and call
 * Init, which returns nonzero once the exporter has started and created its temporary file.
 * Whether that temporary file still exists tells an unfinished export from a dropped or completed
 * one. ExportSmallInput feeds one input and waits for the completion message, so the output left
 * on disk can be checked once the task goes out of scope.
 */
#include "app/core/DownloadTask.h"

#include "export/MultiformatExporter.h"
#include "platform/Event.h"
#include "platform/MessageTarget.h"
#include "platform/PumpingWait.h"
#include "tests/export/ExportFixtures.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

using MultiFormatExporter::CMultiformatExporter;
using MultiFormatExporter::CMultiformatExporterInput;
namespace fs = std::filesystem;

namespace {

// Builds a task with DeviceID 1, a loopback address, the given output and a one-hour interval;
// every other field keeps its default, so two calls with the same name give tasks that start out
// equal.
CDownloadTask TaskWritingTo(const std::string& fileName)
{
    CDownloadTask task;
    task.m_camera.DeviceID = 1;
    task.m_camera.IPAddress = "127.0.0.1";
    task.m_camera.FileName = fileName;
    task.m_from = COleDateTime(2026, 12, 5, 10, 0, 0);
    task.m_to = COleDateTime(2026, 12, 5, 11, 0, 0);
    return task;
}

// Exports a small Motion-JPEG AVI through the task's exporter and waits (pumping, at most
// 60 s) for the exporter to say the output is complete.
bool ExportSmallInput(CDownloadTask& task, const std::string& inputPath)
{
    WriteTestAvi(inputPath, 176, 144, 5);
    CEvent complete;
    // The handler sets the event only for the completion message; every other message is answered
    // with 0 and ignored.
    CMessageTarget target([&complete](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message == MultiFormatExporter::WM_EXPORT_COMPLETE)
            complete.Set();
        return 0;
    });
    task.GetExporter()->SetNotifyWindow(target.Port(), 0, 0, 0);
    auto input = std::make_unique<CMultiformatExporterInput>();
    input->m_type = CMultiformatExporterInput::TypeOfPath(inputPath);
    input->m_path = inputPath;
    const bool added = task.GetExporter()->AddInput(input);
    // If AddInput refuses the input, the && skips the wait and failure is reported at once instead
    // of after the full 60 s.
    const bool done = added && WaitPumping(complete, 60000) == WaitOutcome::Signalled;
    // The notify port is reset before returning because target is a local destroyed on return;
    // left set, later exporter messages would go to a port that no longer exists.
    task.GetExporter()->SetNotifyWindow(CMessagePort(), 0, 0, 0);
    return done;
}

std::string PictureSize(const std::string& path)
{
    // Asks ffprobe for the first video stream's width and height, printed with no header as "WxH",
    // e.g. "352x288".
    const ProcessResult probe = RunProcess("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                                "stream=width,height", "-of", "csv=p=0:s=x", path});
    std::string size = probe.out;
    // The trailing newline, and a carriage return if present, are stripped so the result compares
    // directly with "352x288"; a failed probe prints nothing and gives an empty string.
    while (!size.empty() && (size.back() == '\n' || size.back() == '\r'))
        size.pop_back();
    return size;
}

// Runs a test part in another current folder and returns to the old one.
class CCurrentFolder {
public:
    // The current folder is saved before the change so the destructor can restore it even when an
    // assertion returns early from the test.
    explicit CCurrentFolder(const std::string& path) : m_old(fs::current_path()) { fs::current_path(path); }
    ~CCurrentFolder() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

} // namespace

// No other test of this program takes ids, so the process's first id is this test's.
TEST(DownloadTaskIds, CountFromZeroUpward)
{
    // The counter belongs to the process and each call returns one more than the last.
    EXPECT_EQ(CDownloadTask::NextId(), 0);
    EXPECT_EQ(CDownloadTask::NextId(), 1);
    EXPECT_EQ(CDownloadTask::NextId(), 2);
}

TEST(DownloadTaskEquality, SameCameraAndSameInterval)
{
    // Each case edits the two copies of one base task and says whether they should still compare
    // equal.
    struct Case {
        const char* name;
        std::function<void(CDownloadTask& a, CDownloadTask& b)> change;
        bool equal;
    };
    // The first case shows that account, display name and output file do not take part in
    // equality; the later ones show that device id, port, address and end of interval do.
    const Case cases[] = {
        {"other account, name and file",
         [](CDownloadTask&, CDownloadTask& b) {
             b.m_camera.Username = "otro";
             b.m_camera.Password = "clave";
             b.m_camera.Name = "Patio";
             b.m_camera.FileName = "/tmp/patio.avi";
         },
         true},
        {"other DeviceID", [](CDownloadTask&, CDownloadTask& b) { b.m_camera.DeviceID = 2; }, false},
        {"other port", [](CDownloadTask&, CDownloadTask& b) { b.m_camera.Port = 2002; }, false},
        {"other address", [](CDownloadTask&, CDownloadTask& b) { b.m_camera.IPAddress = "127.0.0.2"; }, false},
        {"end one second later",
         [](CDownloadTask&, CDownloadTask& b) { b.m_to = COleDateTime(2026, 12, 5, 11, 0, 1); }, false},
        {"both intervals invalid",
         [](CDownloadTask& a, CDownloadTask& b) {
             // All four bounds are invalid, yet the tasks compare equal: two invalid dates count
             // as the same.
             a.m_from = a.m_to = b.m_from = b.m_to = COleDateTime::Invalid();
         },
         true},
        // Same stored value 0, one valid and one invalid.
        {"valid start of the epoch against an invalid start",
         [](CDownloadTask& a, CDownloadTask& b) {
             a.m_from = COleDateTime();
             b.m_from = COleDateTime::Invalid();
         },
         false},
    };
    for (const Case& c : cases) {
        CDownloadTask a = TaskWritingTo("/tmp/a.avi");
        CDownloadTask b = TaskWritingTo("/tmp/a.avi");
        c.change(a, b);
        // Both orders are checked so an operator that is not symmetric would fail.
        EXPECT_EQ(a == b, c.equal) << c.name;
        EXPECT_EQ(b == a, c.equal) << c.name;
    }
}

TEST(DownloadTaskCopy, RecordsAreDeepCopiedAndTheCursorStartsAgain)
{
    // Two ways of copying: the copy constructor, and assignment onto a task that already holds its
    // own record, which checks that assignment replaces the target's records rather than adding to
    // them.
    const std::function<CDownloadTask(const CDownloadTask&)> copies[] = {
        [](const CDownloadTask& task) { return CDownloadTask(task); },
        [](const CDownloadTask& task) {
            CDownloadTask copy = TaskWritingTo("/tmp/other.avi");
            copy.AddRecord(99, COleDateTime(), COleDateTime(), "old", "old", 0);
            copy = task;
            return copy;
        },
    };
    for (const auto& makeCopy : copies) {
        CDownloadTask task = TaskWritingTo("/tmp/cam.avi");
        // A non-default id, state and cursor let the test tell what is copied: id and state must
        // carry over, the cursor must not.
        task.m_id = 7;
        task.m_state = 6;
        task.m_cursor = COleDateTime(2026, 12, 5, 0, 0, 0);
        task.AddRecord(11, COleDateTime(2026, 12, 5, 10, 0, 0), COleDateTime(2026, 12, 5, 10, 5, 0), "uno", "A", 3);
        task.AddRecord(-5, COleDateTime::Invalid(), COleDateTime::Invalid(), "", "dos", -1);

        const CDownloadTask copy = makeCopy(task);
        // The source's records are changed and then cleared after the copy; a copy sharing those
        // record objects would see "changed" or lose them.
        task.GetRecords().front()->m_text1 = "changed";
        task.ClearRecords();

        EXPECT_EQ(copy.m_id, 7);
        EXPECT_EQ(copy.m_state, 6);
        // Still equal although the source now has no records, so records play no part in equality.
        EXPECT_TRUE(copy == task);
        // The source's cursor was set to a day, yet the copy's is valid with date 0.0: the copy's
        // cursor starts again instead of carrying the source's.
        EXPECT_TRUE(copy.m_cursor.IsValid());
        EXPECT_EQ(copy.m_cursor.GetDate(), 0.0);
        // Exactly two records: in the assignment case the target's earlier record with id 99 must
        // be gone.
        ASSERT_EQ(copy.GetRecords().size(), 2u);
        const CRecordItem& head = *copy.GetRecords().front();
        EXPECT_EQ(head.m_id, 11);
        EXPECT_EQ(head.m_text1, "uno");
        EXPECT_EQ(head.m_text2, "A");
        EXPECT_EQ(head.m_value, 3);
        EXPECT_TRUE(head.m_end == COleDateTime(2026, 12, 5, 10, 5, 0));
        const CRecordItem& tail = *copy.GetRecords().back();
        EXPECT_EQ(tail.m_id, -5);
        // An invalid start stays invalid in the copy.
        EXPECT_FALSE(tail.m_start.IsValid());
        EXPECT_EQ(tail.m_text2, "dos");
    }
}

class DownloadTaskExportTest : public ::testing::Test {
protected:
    // Every export test writes to cam.avi inside its own temporary folder.
    std::string Output() const { return m_dir.File("cam.avi"); }
    // Whether the output's temporary file (an export under way) is there.
    bool PartExists() const { return !TemporaryFilesOf(Output()).empty(); }

    CTempDir m_dir;
};

// The copy keeps the shared exporter, and with it the unfinished output, alive; the last
// copy takes the unfinished output with it.
TEST_F(DownloadTaskExportTest, TheLastCopyOfAnUnfinishedTaskLeavesNoOutput)
{
    // std::optional lets the test destroy each holder at a chosen point with reset().
    std::optional<CDownloadTask> first(TaskWritingTo(Output()));
    std::string error;
    ASSERT_NE(first->Init(error), 0) << error;
    ASSERT_TRUE(PartExists());

    std::optional<CDownloadTask> copy(*first);
    // The copy holds the very same exporter object, not a new one, and carries the ready flag with
    // it.
    EXPECT_EQ(copy->GetExporter(), first->GetExporter());
    EXPECT_NE(copy->m_exporterReady, 0);
    // Destroying the original must not end the export, because the copy still holds the exporter.
    first.reset();
    EXPECT_TRUE(PartExists());
    EXPECT_NE(copy->GetExporter(), nullptr);

    // A task given another by assignment lets its own exporter go.
    CDownloadTask other = TaskWritingTo(m_dir.File("other.avi"));
    ASSERT_NE(other.Init(error), 0) << error;
    ASSERT_TRUE(!TemporaryFilesOf(m_dir.File("other.avi")).empty());
    // Assignment lets go of the target's own exporter, whose temporary file disappears, and makes
    // the target share the source's.
    other = *copy;
    EXPECT_TRUE(TemporaryFilesOf(m_dir.File("other.avi")).empty());
    EXPECT_EQ(other.GetExporter(), copy->GetExporter());

    // With m_state set to 3, one of the two remaining holders goes; the temporary file stays
    // because other still shares the exporter.
    copy->m_state = 3;
    copy.reset();
    EXPECT_TRUE(PartExists());
    other.m_state = 3;
    // Assigning a default task drops the last hold on the exporter, which removes its temporary
    // file and leaves nothing under the final name.
    other = CDownloadTask();
    EXPECT_FALSE(PartExists());
    EXPECT_FALSE(fs::exists(Output()));
}

// An earlier, complete export under the same name is not the dropped task's to delete.
TEST_F(DownloadTaskExportTest, DroppingAnUnfinishedTaskKeepsAnEarlierCompleteOutput)
{
    // A complete file already sits under the output's final name before the task starts.
    const std::string earlier = m_dir.Write("cam.avi", "an earlier complete export");
    {
        CDownloadTask task = TaskWritingTo(Output());
        std::string error;
        ASSERT_NE(task.Init(error), 0) << error;
        ASSERT_TRUE(PartExists());
        // The task leaves scope unfinished with m_state 5: its temporary file goes, but the
        // earlier file under the final name must keep its contents.
        task.m_state = 5;
    }
    EXPECT_FALSE(PartExists());
    EXPECT_EQ(ReadWholeFile(earlier), "an earlier complete export");
}

// Options without a frame size export at 352 x 288; the completed output stays when its
// task goes, and the downloaded file is deleted once its pictures are in it.
TEST_F(DownloadTaskExportTest, CompletedExportHasTheTasksSizeAndStays)
{
    struct Case {
        int32_t width;
        int32_t height;
        const char* size;
    };
    // A zero width or a zero height each fall back to 352 x 288; only when both are given, as 320
    // x 240, is the task's size used.
    const Case cases[] = {{0, 240, "352x288"}, {320, 0, "352x288"}, {320, 240, "320x240"}};
    for (const Case& c : cases) {
        // The same input name serves every case; ExportSmallInput writes it fresh each time, and
        // the export deletes it once used.
        const std::string input = m_dir.File("42.avi");
        {
            CDownloadTask task = TaskWritingTo(Output());
            task.m_options.Width = c.width;
            task.m_options.Height = c.height;
            std::string error;
            ASSERT_NE(task.Init(error), 0) << error;
            ASSERT_TRUE(ExportSmallInput(task, input)) << c.width << "x" << c.height;
            // m_state is set to 4 before the task leaves scope; the completed output must then
            // stay on disk.
            task.m_state = 4;
        }
        EXPECT_EQ(PictureSize(Output()), c.size) << c.width << "x" << c.height;
        EXPECT_FALSE(PartExists());
        EXPECT_FALSE(fs::exists(input));
        // Removing the output lets the next case start with none, so PictureSize reads only that
        // case's video.
        fs::remove(Output());
    }
}

TEST_F(DownloadTaskExportTest, FailedStartSaysWhy)
{
    // A regular file named "file" makes "file/cam.avi" impossible to create.
    m_dir.Write("file", "not a folder");
    struct Case {
        const char* name;
        std::string fileName;
    };
    // Every case is a file the writer cannot create: its own message, then the name.
    const Case fileCases[] = {
        {"missing folder", m_dir.File("missing/cam.avi")},
        {"a file where the folder should be", m_dir.File("file/cam.avi")},
    };
    for (const Case& c : fileCases) {
        CDownloadTask task = TaskWritingTo(c.fileName);
        std::string error;
        EXPECT_EQ(task.Init(error), 0) << c.name;
        EXPECT_EQ(task.m_exporterReady, 0) << c.name;
        // The exporter object exists even though it failed to start, so its writer message can be
        // read.
        ASSERT_NE(task.GetExporter(), nullptr) << c.name;
        const std::string cause = task.GetExporter()->GetWriterMessage();
        EXPECT_FALSE(cause.empty()) << c.name;
        // The error is the writer's message followed by the output name in parentheses, e.g.
        // "<message> (<folder>/missing/cam.avi)".
        EXPECT_EQ(error, cause + " (" + c.fileName + ")") << c.name;
        EXPECT_TRUE(TemporaryFilesOf(c.fileName).empty()) << c.name;
    }

    // A frame size the encoder refuses is not a file error: the codec text tells the code.
    CDownloadTask huge = TaskWritingTo(Output());
    huge.m_options.Width = 100000;
    huge.m_options.Height = 100000;
    std::string error;
    EXPECT_EQ(huge.Init(error), 0);
    // Here the error is the codec's own text, not the writer-message-plus-file-name form of the
    // cases above.
    EXPECT_EQ(error, "Error 0x80044072 inicializando codec (MP42)");
    EXPECT_FALSE(PartExists());
}

TEST_F(DownloadTaskExportTest, FileNameWithoutFolderWritesIntoTheCurrentFolder)
{
    // Relative names below resolve inside the temporary folder, and the old folder comes back when
    // here leaves scope.
    CCurrentFolder here(m_dir.Path());
    CDownloadTask task = TaskWritingTo("cam.avi");
    // A bare file name gets "./" prepended so it names the current folder explicitly.
    EXPECT_EQ(task.OutputName(), "./cam.avi");
    std::string error;
    ASSERT_NE(task.Init(error), 0) << error;
    CMultiformatExporter* const exporter = task.GetExporter();
    EXPECT_EQ(exporter->GetOutputName(), "./cam.avi");
    // A second Init keeps the exporter, already started.
    EXPECT_NE(task.Init(error), 0);
    // The unchanged pointer shows the second Init started no new export.
    EXPECT_EQ(task.GetExporter(), exporter);
    EXPECT_TRUE(PartExists());

    // Either separator names a folder, and such a name is kept as it is.
    for (const std::string name : {"/video/cam.avi", "video\\cam.avi", "video/"}) {
        task.m_camera.FileName = name;
        EXPECT_EQ(task.OutputName(), name);
    }
}
