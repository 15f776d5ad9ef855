/*
 * Tests downloading recordings and snapshots through CVTSequencesCtrl against a simulated recorder
 * that each test starts, some with injected faults such as stalls, spoiled frames or error codes.
 * The fixture connects the control's finish and progress signals to vectors and an event, and
 * AwaitFinish pumps the event loop until a new finish entry arrives. Each test opens handle 1 and
 * lists the day's records first, because the download calls are made with the ids that listing
 * returned. It then checks the result code, the output path and kind, the progress percentages,
 * the recorder requests and the probed file.
 */
#include "sequences/control/VTSequencesCtrl.h"
#include "sequences/protocol/VideoRecord.h"

#include "tests/protocol/CgiFixture.h"
#include "tests/support/MediaFixtures.h"

#include <QTimer>

#include <chrono>
#include <filesystem>

using namespace std::chrono_literals;

namespace {

// One entry per finish signal. The defaults are what AwaitFinish returns when no finish comes, and
// -100 differs from every result the tests expect.
struct Finished {
    int handle = 0;
    std::string path;
    int kind = -1;
    int result = -100;
};

// Builds an OLE date on 5 March 2007, the day whose records ListRecords fetches.
double At(int hour, int minute, int second)
{
    double date = 0;
    EncodeOleDate(CivilDateTime{2007, 3, 5, hour, minute, second}, date);
    return date;
}

} // namespace

class ControlDownloadTest : public CgiFixture {
protected:
    ControlDownloadTest()
    {
        QObject::connect(&m_control, &CVTSequencesCtrl::OnDownloadSequenceFinish,
                         [this](int handle, const QString& path, int kind, int result) {
                             m_finished.push_back({handle, path.toStdString(), kind, result});
                             // Set only after the push, so a woken AwaitFinish already sees the
                             // larger vector.
                             m_done.Set();
                         });
        QObject::connect(&m_control, &CVTSequencesCtrl::OnDownloadSnapshotFinish,
                         [this](int handle, const QString& path, int result) {
                             // The snapshot signal carries no kind, so a fixed 3 is stored,
                             // letting one vector serve both signals.
                             m_finished.push_back({handle, path.toStdString(), 3, result});
                             m_done.Set();
                         });
        QObject::connect(&m_control, &CVTSequencesCtrl::OnDownloadProgress,
                         [this](int, short percent) { m_progress.push_back(percent); });
    }
    void Open(int32_t type = 4)
    {
        // Open takes the port as int16_t, so the simulator's port is narrowed.
        ASSERT_EQ(m_control.Open(1, type, "127.0.0.1", static_cast<int16_t>(m_sim->Port()), "admin", "1234"), 0);
    }
    // Lists the recordings of both channels on 5 March, so that the connection knows them.
    void ListRecords()
    {
        // Each channel's first record id, 1001 and 1004, is the id the later downloads name.
        ASSERT_EQ(m_control.GetFirstRecord(1, "Entrada", OleDate(2007, 3, 5), 5000), 1001);
        ASSERT_EQ(m_control.GetFirstRecord(1, "Camara 2", OleDate(2007, 3, 5), 5000), 1004);
    }
    Finished AwaitFinish()
    {
        const size_t before = m_finished.size();
        // The loop compares sizes rather than trusting the event alone, so a wake that brings no
        // new entry goes back to waiting, each wait lasting up to 20 s.
        while (m_finished.size() == before) {
            if (WaitPumping(m_done, 20000) != WaitOutcome::Signalled) {
                ADD_FAILURE() << "no end of download";
                return {};
            }
        }
        return m_finished.back();
    }

    CVTSequencesCtrl m_control;
    std::vector<Finished> m_finished;
    std::vector<short> m_progress;
    CEvent m_done;
};

TEST_F(ControlDownloadTest, DownloadSequenceReportsProgressAndTheFile)
{
    StartSim();
    Open();
    ListRecords();
    EXPECT_EQ(m_control.DownloadSequence(1, 1001, m_files.File("a.avi"), -1, -1, 0, "Entrada"), 0);
    // While handle 1 is downloading, a second download on it is refused with 2.
    EXPECT_EQ(m_control.DownloadSequence(1, 1004, m_files.File("b.avi"), -1, -1, 0, "x"), 2) << "one at a time";
    ASSERT_NE(m_control.DownloadProgressOf(1), nullptr);
    EXPECT_EQ(m_control.DownloadProgressOf(1)->Caption(), "Entrada");
    const Finished end = AwaitFinish();
    EXPECT_EQ(end.handle, 1);
    // The requested a.avi comes back as a.mp4, and kind 2 accompanies that MP4 output.
    EXPECT_EQ(end.path, m_files.File("a.mp4"));
    EXPECT_EQ(end.kind, 2);
    EXPECT_EQ(end.result, 0);
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ(m_progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(m_progress.begin(), m_progress.end()));
    // adjacent_find finds no equal neighbours, which together with is_sorted means the percentages
    // rise strictly.
    EXPECT_EQ(std::adjacent_find(m_progress.begin(), m_progress.end()), m_progress.end()) << "each percentage once";
    EXPECT_EQ(m_control.DownloadProgressOf(1), nullptr) << "the progress goes with the download";
    EXPECT_EQ(ProbeVideo(end.path), "mpeg4 176 144 1500");

    EXPECT_EQ(m_control.DownloadSequence(1, 777, m_files.File("c.avi"), -1, -1, 0, ""), -1) << "an unknown record";
    EXPECT_EQ(m_control.DownloadSequence(9, 1001, m_files.File("c.avi"), -1, -1, 0, ""), 8) << "an unknown handle";
}

TEST_F(ControlDownloadTest, MultipleDownloadsRunOneAfterAnother)
{
    StartSim();
    Open();
    ListRecords();
    const std::vector<int64_t> ids = {1001, 777, 1004};
    // Record 777 was never listed. The times give a start of (8*3600+30)*1000 = 28830000 ms and an
    // end of (9*3600+10)*1000 = 32410000 ms, which are the values in the requests below.
    EXPECT_EQ(m_control.DownloadMultipleSequences(1, ids, m_files.Path(), At(8, 0, 30), At(9, 0, 10), 0, "day"), 0);
    const Finished end = AwaitFinish();
    // The list still downloads 1004 and reports its path, but the skipped member turns the result
    // into -1.
    EXPECT_EQ(end.result, -1) << "a record that could not be started fails the list";
    EXPECT_EQ(end.path, m_files.File("1004.mp4"));
    EXPECT_EQ(m_finished.size(), 1u) << "one end for the whole list";
    // The first starts at the time of day of the start, the last ends at that of the end;
    // the unknown record is passed over.
    EXPECT_EQ(m_sim->RequestsStartingWith("download-sequence.cgi"),
              (std::vector<std::string>{"download-sequence.cgi?ids=5001,start=28830000",
                                        "download-sequence.cgi?ids=5005,end=32410000"}));
    EXPECT_EQ(ProbeVideo(m_files.File("1001.mp4")), "mpeg4 176 144 750") << "from 08:00:30 on";
    EXPECT_EQ(ProbeVideo(m_files.File("1004.mp4")), "mpeg4 176 144 251") << "up to 09:00:10";

    ASSERT_EQ(m_control.DownloadMultipleSequences(1, {1001, 1004}, m_files.Path(), At(8, 0, 30), At(9, 0, 10), 0, ""),
              0);
    EXPECT_EQ(AwaitFinish().result, 0) << "a list whose records all came";
}

// A member that fails part way (its 1000th frame is spoiled; only record 1001 is that long)
// fails the whole list wherever it stands, and leaves no file; the others are downloaded.
TEST_F(ControlDownloadTest, AListWithAFailedMemberEndsWithItsFailure)
{
    StartSim({"--fault", "download-sequence.cgi=bad-frame:1000"});
    Open();
    ListRecords();
    struct Case {
        std::vector<int64_t> ids;
        int result;
    };
    // The failing member comes first, then last, then not at all.
    const Case cases[] = {{{1001, 1004}, -1}, {{1004, 1001}, -1}, {{1004}, 0}};
    for (const Case& c : cases) {
        // Removed each round so the probe checks this round's file and not the previous one.
        std::filesystem::remove(m_files.File("1004.mp4"));
        ASSERT_EQ(m_control.DownloadMultipleSequences(1, c.ids, m_files.Path(), At(8, 0, 0), At(9, 0, 20), 0, ""), 0);
        EXPECT_EQ(AwaitFinish().result, c.result) << c.ids.size() << " records, first " << c.ids.front();
        EXPECT_FALSE(std::filesystem::exists(m_files.File("1001.mp4"))) << "the failed member left no file";
        EXPECT_EQ(ProbeVideo(m_files.File("1004.mp4")), "mpeg4 176 144 500") << "the good member came whole";
    }
    // Five requests in all: two per two-member list and one for the single member.
    EXPECT_EQ(m_sim->RequestsStartingWith("download-sequence.cgi").size(), 5u);
}

TEST_F(ControlDownloadTest, CancelEndsTheDownloadAndItsList)
{
    StartSim({"--fault", "download-sequence.cgi=stall:5000"});
    Open();
    ListRecords();
    ASSERT_EQ(m_control.DownloadMultipleSequences(1, {1001, 1004}, m_files.Path(), 0, 0, 0, ""), 0);
    // The cancel fires after 300 ms, well inside the 5 s stall, and ends with result 3.
    QTimer::singleShot(300, &m_control, [this] { m_control.Cancel(1); });
    const auto start = std::chrono::steady_clock::now();
    const Finished end = AwaitFinish();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3000ms);
    EXPECT_EQ(end.result, 3);
    EXPECT_EQ(m_sim->RequestsStartingWith("download-sequence.cgi").size(), 1u) << "the list went with the cancel";
}

TEST_F(ControlDownloadTest, RecorderErrorsAreReportedAsFailures)
{
    StartSim({"--fault", "download-sequence.cgi=error-code:5"});
    Open();
    ListRecords();
    ASSERT_EQ(m_control.DownloadSequence(1, 1001, m_files.File("a.avi"), -1, -1, 0, ""), 0);
    EXPECT_EQ(AwaitFinish().result, -1);
}

TEST_F(ControlDownloadTest, SnapshotOfARecord)
{
    StartSim({"--flavour", "5"});
    Open(5);
    // 4294968302 is 2^32 + 1006, and the request below names 1006 as its id.
    ASSERT_EQ(m_control.DownloadSnapshot(1, 4294968302, m_files.File("shot.avi"), 500), 0);
    const Finished end = AwaitFinish();
    EXPECT_EQ(end.result, 0);
    EXPECT_EQ(end.path, m_files.File("shot.jpg"));
    EXPECT_EQ(m_sim->RequestsStartingWith("snapshot.cgi").back(), "snapshot.cgi?id=1006,time=500");
    EXPECT_EQ(ProbeVideo(end.path), "mjpeg 176 144 1");
}

TEST_F(ControlDownloadTest, ClosingDuringADownloadLeavesNoPartialFile)
{
    StartSim({"--stream", "mpg4-RTP", "--fault", "download-sequence.cgi=stall:5000"});
    Open();
    ListRecords();
    ASSERT_EQ(m_control.DownloadSequence(1, 1001, m_files.File("a.avi"), -1, -1, 0, ""), 0);
    // Data flows (the first frame came, then the recorder stalls).
    CEvent never;
    // never is never set, so each wait only pumps events for 50 ms, up to 10 s in all, until a
    // progress signal arrives.
    for (int i = 0; i < 200 && m_progress.empty(); ++i)
        WaitPumping(never, 50);
    ASSERT_FALSE(m_progress.empty());
    const auto start = std::chrono::steady_clock::now();
    // Close must return promptly although the recorder is stalling for 5 s.
    EXPECT_EQ(m_control.Close(1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
    // Covers the output and every side file the download could leave behind.
    for (const char* name : {"a.mp4", "a.mp4.part", "a.mp4.stts", "a.mp4idx", "a.mp4idx.part"})
        EXPECT_FALSE(std::filesystem::exists(m_files.File(name))) << name << ": the abandoned download left nothing";
}

TEST_F(ControlDownloadTest, FramedRecordersListAndDownloadThroughTheControl)
{
    StartSim();
    // Type 1 on the framed port uses the framed protocol rather than the CGI one.
    ASSERT_EQ(m_control.Open(1, 1, "127.0.0.1", static_cast<int16_t>(m_sim->FramedPort()), "admin", "1234"), 0);
    // The days with recordings in March 2007 are the 5th, then the 6th.
    EXPECT_EQ(m_control.GetFirstDay(1, "", 3, 2007, 10000), 5);
    EXPECT_EQ(m_control.GetNextDay(1), 6);
    const int64_t first = m_control.GetFirstRecord(1, "1", OleDate(2007, 3, 5), 10000);
    // On this protocol the record id packs the date together with the recorder's record number.
    EXPECT_EQ(first, CVideoRecord::MakeId(5, 3, 2007, 1001));
    int32_t start = 0;
    int32_t end = 0;
    int16_t camera = 0;
    EXPECT_EQ(m_control.GetRecordDetails(1, first, &start, &end, nullptr, nullptr, &camera, nullptr, 10000), 0);
    // The record spans 90000 ms.
    EXPECT_EQ(end - start, 90000);
    EXPECT_EQ(camera, 1);

    // A start of -1 keeps the record's own start, and the end of (8*3600+10)*1000 = 28810000 ms is
    // 08:00:10 as a time of day.
    ASSERT_EQ(m_control.DownloadSequence(1, first, m_files.File("1001.avi"), -1, (8 * 3600 + 10) * 1000, 0, "cam"), 0);
    // Here the start has already taken place when DownloadSequence returns.
    EXPECT_NE(m_control.DownloadProgressOf(1), nullptr) << "the download had started when the call returned";
    const Finished finished = AwaitFinish();
    EXPECT_EQ(finished.result, 0);
    // This protocol writes the requested .avi path unchanged, with kind 4.
    EXPECT_EQ(finished.kind, 4) << "Motion-JPEG AVI";
    EXPECT_EQ(finished.path, m_files.File("1001.avi"));
    EXPECT_EQ(ProbeVideo(finished.path), "mjpeg 176 144 275") << "08:00:00 to the end of 08:00:10";
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ(m_progress.back(), 100);
}
