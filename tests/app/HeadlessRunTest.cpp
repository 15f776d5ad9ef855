// `clipharvest --headless` carrying out task files against recorder simulators, as a
// scheduler starts it: the videos it leaves, its lines and summary, its exit statuses, and
// the interrupts that end it.
#include "platform/PasswordCipher.h"
#include "tests/app/ProgramEnvironment.h"
#include "tests/support/RunProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Two minutes for a whole run; past that, Finish kills the process and reports status -1.
constexpr int kRunMs = 120000;

// One camera of a simulated recorder: its channel name and a record a day, of these many
// seconds at 10:00 on three days, 5, 6 and 7 March 2007 unless given (0: no record that day).
struct SimCamera {
    std::string name;
    int seconds[3];
    // Default days that a camera may replace, as the time-zone test does with one day and two
    // empty ones.
    std::string days[3] = {"2007-03-05", "2007-03-06", "2007-03-07"};
};

// Writes the simulator's catalogue: every channel line first, then for each camera and day a
// record line and a sequence line. Record and sequence numbers share counters across all cameras,
// starting at 1001 and 5001, so they never repeat in one catalogue; a camera with {2, 0, 3} gets
// record 1001 on the first day and 1002 on the third, lasting 2000 and 3000 ms from 10:00:00.
std::string Catalogue(const std::vector<SimCamera>& cameras)
{
    std::string text;
    int id = 1000, sequence = 5000;
    for (const SimCamera& camera : cameras)
        text += "channel|name=" + camera.name + "|group=1|description=x\n";
    for (const SimCamera& camera : cameras) {
        for (int day = 0; day < 3; ++day) {
            // A zero day is skipped before the counters move, so it uses no number.
            if (camera.seconds[day] == 0)
                continue;
            const std::string record = std::to_string(++id);
            text += "record|id=" + record + "|channel=" + camera.name + "|date=" + camera.days[day] +
                    "|description=x|group=1|format=2\n";
            text += "sequence|record=" + record + "|ids=" + std::to_string(++sequence) +
                    "|start=10:00:00|duration=" + std::to_string(camera.seconds[day] * 1000) + "\n";
        }
    }
    return text;
}

// A camera of the task file: the recorder, its number there and the output's name.
struct TaskCamera {
    // The recorder the camera lives on; its framed port goes into the task file.
    const CSimProcess* sim;
    int deviceId;
    std::string file;
    // Scrambled with CPasswordCipher before it goes into the task file.
    std::string password = "1234";
};

// What ffprobe and ffmpeg say of an exported video.
struct Probe {
    std::string codec, rate;
    // -1 until ffprobe's line has been read, so a failed probe never matches an expected count.
    int frames = -1;
    std::string decodeErrors;
};

// ffprobe counts the packets of the first video stream and prints "codec,rate,count" on one line,
// e.g. "MP42,25/1,150", which is split at its two commas. ffmpeg then decodes the whole video to
// the null muxer; whatever it prints on standard error, plus the exit code when nonzero, goes into
// decodeErrors, which stays empty for a clean video.
Probe ProbeVideo(const std::string& path)
{
    Probe probe;
    const ProcessResult info =
        RunProcess("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                                        "stream=codec_tag_string,r_frame_rate,nb_read_packets", "-of", "csv=p=0", path});
    const size_t a = info.out.find(','), b = info.out.find(',', a + 1);
    // With a failed probe or fewer than two commas, the empty codec and frames of -1 are returned
    // and no decode is tried.
    if (info.exitCode != 0 || a == std::string::npos || b == std::string::npos)
        return probe;
    probe.codec = info.out.substr(0, a);
    probe.rate = info.out.substr(a + 1, b - a - 1);
    probe.frames = std::stoi(info.out.substr(b + 1));
    const ProcessResult decode = RunProcess("/usr/bin/ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
    probe.decodeErrors = decode.err + (decode.exitCode == 0 ? "" : "exit " + std::to_string(decode.exitCode));
    return probe;
}

// What sha256sum prints for a file: its digest, before the name.
std::string Sha256sum(const std::string& path)
{
    const ProcessResult result = RunProcess("/usr/bin/sha256sum", {path});
    // On failure the returned text can never equal a hex digest, so a comparison with it fails and
    // shows the error.
    return result.exitCode == 0 ? result.out.substr(0, result.out.find(' ')) : "sha256sum failed: " + result.err;
}

QJsonObject ReadJson(const std::string& path)
{
    // A parse error is a non-fatal test failure; the object returned is then empty, since
    // document.object() gives an empty object for anything but a JSON object.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(ReadWholeFile(path)), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

std::string Text(const QJsonValue& value)
{
    return value.toString().toStdString();
}

// The values of one field of every object of a list, as text.
std::vector<std::string> Column(const QJsonValue& list, const char* field)
{
    std::vector<std::string> values;
    for (const QJsonValue& item : list.toArray()) {
        const QJsonValue value = item.toObject().value(QLatin1String(field));
        // Strings are kept as they are; anything else becomes decimal text through toInteger, so a
        // missing field or one that is not a whole number reads as "-1".
        values.push_back(value.isString() ? Text(value) : std::to_string(value.toInteger(-1)));
    }
    return values;
}

// The first picture as 8-bit grey, 352 x 288.
std::string FirstPictureGrey(const std::string& path)
{
    // Raw grey is one byte per pixel, so a 352 x 288 picture is 101,376 bytes; callers check the
    // size before comparing.
    return RunProcess("/usr/bin/ffmpeg", {"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray",
                                          "-"})
        .out;
}

// The picture of this index (from 0) as 8-bit grey, 352 x 288.
std::string PictureGrey(const std::string& path, int index)
{
    // The select filter keeps only the picture numbered index; the comma in eq(n,index) is escaped
    // so the filter parser does not split the expression there.
    return RunProcess("/usr/bin/ffmpeg", {"-v", "error", "-i", path, "-vf", "select=eq(n\\," + std::to_string(index) + ")",
                                          "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"})
        .out;
}

// The mean difference of two grey pictures over rows [first, last).
double MeanDifference(const std::string& a, const std::string& b, int first, int last)
{
    // Rows are 352 pixels wide, matching the grey pictures above; both strings must hold at least
    // last rows.
    constexpr int kWidth = 352;
    double sum = 0;
    for (int row = first; row < last; ++row) {
        for (int x = 0; x < kWidth; ++x) {
            const size_t at = static_cast<size_t>(row * kWidth + x);
            // Bytes go through uint8_t so values over 127 are not read as negative chars.
            sum += std::abs(static_cast<int>(static_cast<uint8_t>(a[at])) - static_cast<int>(static_cast<uint8_t>(b[at])));
        }
    }
    // Divides by the pixel count, e.g. rows 0 to 16 give 16 x 352 = 5,632 pixels, so the result is
    // the mean per-pixel grey difference, from 0 to 255.
    return sum / ((last - first) * kWidth);
}

class HeadlessRunTest : public ::testing::Test {
protected:
    HeadlessRunTest()
    {
        // Without either display variable the child has no display to connect to.
        m_env.remove("DISPLAY");
        m_env.remove("WAYLAND_DISPLAY");
        // The output folder must exist before any run, since OutputFolder lists it.
        fs::create_directories(Out());
    }

    std::unique_ptr<CSimProcess> StartSim(const std::vector<SimCamera>& cameras, std::vector<std::string> args = {})
    {
        // Each simulator gets its own numbered catalogue file, so two simulators in one test do
        // not overwrite each other's.
        const std::string file = m_dir.Write("catalogue" + std::to_string(++m_sims) + ".txt", Catalogue(cameras));
        // The catalogue switch goes ahead of any extra switches such as --password or
        // --framed-fault.
        args.insert(args.begin(), {"--catalogue", file});
        return std::make_unique<CSimProcess>(args);
    }

    std::string TaskFile(const std::vector<TaskCamera>& cameras, bool stamps = true,
                         const std::string& interval = "From=05/03/2007 00:00:00\nTo=07/03/2007 23:00:00\n",
                         const std::string& moreDestination = "")
    {
        // One flag turns all four stamps on or off together.
        const std::string flag = stamps ? "1" : "0";
        std::string text = "[INTERVAL]\n" + interval + "[OPTIONS]\nAutoDelete=NO\n[DESTINATION]\nStampCamera=" + flag +
                           "\nStampCenter=" + flag + "\nStampDate=" + flag + "\nStampTime=" + flag +
                           "\nCenterName=Sede\n" + moreDestination;
        int number = 0;
        for (const TaskCamera& camera : cameras) {
            ++number;
            // Cameras are numbered from 1 in the order given, both in the section name and in the
            // name "Cámara N" that the terminal and manifest checks look for.
            text += "[CAMERA" + std::to_string(number) + "]\nIPAddress=127.0.0.1\nPort=" +
                    std::to_string(camera.sim->FramedPort()) + "\nDeviceID=" + std::to_string(camera.deviceId) +
                    "\nUsername=admin\nPassword=" + CPasswordCipher::Scramble(camera.password) +
                    "\nName=Cámara " + std::to_string(number) + "\nFileName=" + Out() + "/" + camera.file + "\n";
        }
        // Each call writes a new numbered file, so earlier task files stay intact.
        return m_dir.Write("task" + std::to_string(++m_tasks) + ".ini", text);
    }

    struct Ended {
        int status = -1; // -1: did not end in time
        std::string err;
    };

    QProcess* Start(const std::string& taskFile)
    {
        // Replaces any earlier process; its working folder is the temporary folder, so relative
        // paths the program uses land there.
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(m_env);
        m_process->setWorkingDirectory(QString::fromStdString(m_dir.Path()));
        m_process->start(CLIPHARVEST_PATH, {"--headless", QString::fromStdString("-file:" + taskFile)});
        EXPECT_TRUE(m_process->waitForStarted(10000));
        return m_process.get();
    }

    Ended Finish(int waitMs = kRunMs)
    {
        Ended ended;
        // Only a normal exit yields a status; a crash, or a run still going after waitMs, is
        // killed and left at -1.
        if (m_process->waitForFinished(waitMs) && m_process->exitStatus() == QProcess::NormalExit)
            ended.status = m_process->exitCode();
        else
            m_process->kill(), m_process->waitForFinished(5000);
        // Standard error already read by WaitForError is kept ahead of the rest, then m_seen is
        // cleared so the next run starts empty.
        m_seen += m_process->readAllStandardError().toStdString();
        ended.err = m_seen;
        m_seen.clear();
        return ended;
    }

    Ended Run(const std::string& taskFile)
    {
        Start(taskFile);
        return Finish();
    }

    // Waits until standard error holds `text`.
    bool WaitForError(const std::string& text, int waitMs = kRunMs)
    {
        QDeadlineTimer deadline(waitMs);
        // Polls in steps of at most 100 ms, adding all it reads to m_seen; gives up once the
        // deadline passes or the process has ended without printing the text.
        while (m_seen.find(text) == std::string::npos) {
            if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning)
                return false;
            m_process->waitForReadyRead(100);
            m_seen += m_process->readAllStandardError().toStdString();
        }
        return true;
    }

    void Signal(int signalNumber)
    {
        // processId is 0 once the process has ended, so the assertion stops the test rather than
        // calling kill with pid 0, which would signal the test's own process group.
        const qint64 pid = m_process->processId();
        ASSERT_GT(pid, 0) << "the run has ended";
        ::kill(static_cast<pid_t>(pid), signalNumber);
    }

    std::string Out() const { return m_dir.File("videos"); }

    // The names in the output folder, in order.
    std::vector<std::string> OutputFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Out()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    CProgramEnvironment m_program{"headless"};
    // Bound to the environment held by m_program, which is declared first and so is built before
    // this reference is taken.
    QProcessEnvironment& m_env = m_program.Get();
    CTempDir m_dir;
    std::unique_ptr<QProcess> m_process;
    std::string m_seen;
    // Count the simulators and task files made so far, so each gets a distinct file name.
    int m_sims = 0;
    int m_tasks = 0;
};

TEST_F(HeadlessRunTest, TwoRecordersThreeDaysOneStampedVideoPerCamera)
{
    // Both recorders number their records alike: their downloads must not meet.
    const auto north = StartSim({{"Puerta", {2, 3, 1}}, {"Patio", {1, 0, 2}}});
    const auto south = StartSim({{"Muelle", {2, 1, 1}}, {"Almacen", {0, 4, 0}}});
    const std::vector<TaskCamera> cameras = {
        {north.get(), 1, "Puerta.avi"}, {north.get(), 2, "Patio.avi"},
        {south.get(), 1, "Muelle.avi"}, {south.get(), 2, "Almacen.avi"}};
    // Four cameras on two recorders in one task file.
    const Ended ended = Run(TaskFile(cameras));
    ASSERT_EQ(ended.status, 0) << ended.err;

    // Lengths are the sums of each camera's seconds over the three days, e.g. Puerta 2 + 3 + 1 = 6
    // seconds, 150 pictures at 25 a second.
    const std::pair<const char*, int> seconds[] = {{"Puerta.avi", 6}, {"Patio.avi", 3}, {"Muelle.avi", 4}, {"Almacen.avi", 4}};
    for (const auto& [file, length] : seconds) {
        const Probe probe = ProbeVideo(Out() + "/" + file);
        EXPECT_EQ(probe.codec, "MP42") << file;
        EXPECT_EQ(probe.rate, "25/1") << file;
        EXPECT_EQ(probe.frames, length * 25) << file << ": 25 pictures a second of the recordings";
        EXPECT_EQ(probe.decodeErrors, "") << file;
        EXPECT_NE(ended.err.find("Completado: " + Out() + "/" + file), std::string::npos) << ended.err;
        EXPECT_NE(ended.err.find("clipharvest: output: " + Out() + "/" + file), std::string::npos) << ended.err;
    }
    EXPECT_EQ(OutputFolder(), (std::vector<std::string>{"Almacen.avi", "Almacen.avi.manifest.json", "Muelle.avi",
                                                        "Muelle.avi.manifest.json", "Patio.avi", "Patio.avi.manifest.json",
                                                        "Puerta.avi", "Puerta.avi.manifest.json"}))
        << "each video and its manifest; no downloads, work folders or partial files left";
    // Without a terminal: a line at each change of state, then the sum of the states.
    for (const char* state : {": Detenido", ": Conectando", ": Descargando", ": Generando"})
        EXPECT_NE(ended.err.find(state), std::string::npos) << state;
    // The summary counts all four tasks in the one state they ended in.
    EXPECT_NE(ended.err.find("clipharvest: 4 task(s): 4 Completado"), std::string::npos) << ended.err;

    // The same recordings without stamps: the pictures differ where the stamps go (the
    // center and time on top, the camera at the bottom right) and nowhere else.
    fs::rename(Out() + "/Puerta.avi", m_dir.File("stamped.avi"));
    fs::remove(Out() + "/Puerta.avi.manifest.json");
    ASSERT_EQ(Run(TaskFile({cameras[0]}, false)).status, 0);
    const std::string stamped = FirstPictureGrey(m_dir.File("stamped.avi")), plain = FirstPictureGrey(Out() + "/Puerta.avi");
    ASSERT_EQ(stamped.size(), 352u * 288u);
    ASSERT_EQ(plain.size(), stamped.size());
    // Rows 0 to 16 are the top band, 272 to 288 the bottom 16 rows, and 60 to 220 a middle band
    // clear of both.
    EXPECT_GT(MeanDifference(stamped, plain, 0, 16), 10.0) << "center, date and time";
    EXPECT_GT(MeanDifference(stamped, plain, 272, 288), 2.0) << "camera";
    EXPECT_LT(MeanDifference(stamped, plain, 60, 220), 1.0) << "the picture itself";
}

TEST_F(HeadlessRunTest, TheWorstOutcomeIsTheExitStatusAndNoVideoOfAFailedTask)
{
    // Three simulators with the same camera: a plain one, one that expects another password than
    // the task's, and one given a framed-download fault.
    const auto good = StartSim({{"Puerta", {2, 0, 0}}});
    const auto refusing = StartSim({{"Puerta", {2, 0, 0}}}, {"--password", "otra"});
    const auto dropping = StartSim({{"Puerta", {4, 0, 0}}, {"Patio", {4, 1, 0}}}, {"--framed-fault", "drop:30"});
    struct Case {
        const char* name;
        std::vector<TaskCamera> cameras;
        int status;
        std::vector<std::string> outputs;
    } const cases[] = {
        {"a wrong password on one recorder", {{good.get(), 1, "A.avi"}, {refusing.get(), 1, "B.avi"}}, 4,
         {"A.avi", "A.avi.manifest.json"}},
        {"a record drops", {{dropping.get(), 1, "C.avi"}}, 1, {}},
        // The last record (25 pictures) stays under the drop: only the earlier one fails.
        {"an earlier record drops", {{dropping.get(), 2, "D.avi"}}, 1, {}},
        {"nothing recorded in the interval", {{good.get(), 2, "E.avi"}}, 5, {}},
    };
    // The test expects one exit status per case: 4 when one recorder refuses the password, even
    // though the other camera's video and manifest are still written; 1 when a record drops; 5
    // when the interval holds no record.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty output folder so only its own files are listed.
        fs::remove_all(Out());
        fs::create_directories(Out());
        const Ended ended = Run(TaskFile(c.cameras));
        EXPECT_EQ(ended.status, c.status) << ended.err;
        EXPECT_EQ(OutputFolder(), c.outputs) << ended.err;
    }
    // A run against the refusing recorder alone checks the message it prints.
    const Ended refused = Run(TaskFile({{refusing.get(), 1, "B.avi"}}));
    EXPECT_NE(refused.err.find("Contraseña incorrecta."), std::string::npos) << refused.err;
}

TEST_F(HeadlessRunTest, InterruptsCancelEveryTaskWithinSeconds)
{
    // Four-minute records leave time to signal while a task is still downloading or exporting.
    const auto sim = StartSim({{"Puerta", {240, 0, 0}}, {"Patio", {240, 0, 0}}});
    struct Case {
        const char* name;
        const char* waitFor;
        int signalNumber;
        bool workFolderKept;
    } const cases[] = {
        {"SIGINT while downloading", ": Descargando", SIGINT, false},
        {"SIGINT while exporting", ": Generando", SIGINT, false},
        // At shutdown the downloads stay for a later run.
        {"SIGTERM while downloading", ": Descargando", SIGTERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Out());
        fs::create_directories(Out());
        // The second task waits for the first: it is cancelled while queued.
        Start(TaskFile({{sim.get(), 1, "Puerta.avi"}, {sim.get(), 2, "Patio.avi"}}));
        ASSERT_TRUE(WaitForError(c.waitFor)) << m_seen;
        Signal(c.signalNumber);
        // Ten seconds, far below kRunMs, so a run that ignores the signal ends at -1 rather than
        // 3.
        const Ended ended = Finish(10000);
        EXPECT_EQ(ended.status, 3) << "cancelled within 10 s:\n" << ended.err;
        EXPECT_NE(ended.err.find("2 task(s): 2 Cancelado"), std::string::npos) << ended.err;
        bool workFolder = false;
        for (const std::string& name : OutputFolder()) {
            // Neither a partial file nor a final video may remain; a work folder may, and only
            // after SIGTERM.
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
            EXPECT_TRUE(name != "Puerta.avi" && name != "Patio.avi") << name;
            workFolder = workFolder || name.find(".work") != std::string::npos;
        }
        EXPECT_EQ(workFolder, c.workFolderKept);
    }
}

TEST_F(HeadlessRunTest, OnATerminalEachTaskKeepsOneLineUpToDate)
{
    const auto sim = StartSim({{"Puerta", {2, 0, 0}}, {"Patio", {1, 0, 0}}});
    const std::string task = TaskFile({{sim.get(), 1, "A.avi"}, {sim.get(), 2, "B.avi"}});
    // script(1) gives the run a terminal and keeps what it shows.
    const std::string shown = m_dir.File("terminal.txt");
    QProcess terminal;
    terminal.setProcessEnvironment(m_env);
    // script's -q keeps it quiet, -e returns the child's exit code and -c gives the command; the
    // last argument is the file the transcript goes to.
    terminal.start("/usr/bin/script", {"-qec", QString::fromStdString(std::string(CLIPHARVEST_PATH) + " --headless -file:" + task),
                                       QString::fromStdString(shown)});
    ASSERT_TRUE(terminal.waitForFinished(kRunMs));
    EXPECT_EQ(terminal.exitCode(), 0);
    std::ifstream file(shown);
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    const std::string recorder = "127.0.0.1:" + std::to_string(sim->FramedPort());
    // ESC [2A moves the cursor up two lines, one per task, before both are drawn again.
    EXPECT_NE(text.find("\033[2A"), std::string::npos) << "the two lines are drawn again in place";
    // Each redrawn line starts with a carriage return and ESC [2K, which clears the line, then
    // camera name, recorder address and port, and state.
    EXPECT_NE(text.find("\r\033[2KCámara 1  " + recorder + "  Descargando"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\033[2KCámara 2  " + recorder + "  Completado: " + Out() + "/B.avi"), std::string::npos) << text;
    EXPECT_EQ(text.find("task 0:"), std::string::npos) << "no line per change on a terminal";
    EXPECT_NE(text.find("clipharvest: 2 task(s): 2 Completado"), std::string::npos) << text;
}

TEST_F(HeadlessRunTest, ATaskFileWithoutAValidIntervalQueuesNothing)
{
    const auto sim = StartSim({{"Puerta", {2, 0, 0}}});
    // From lies two days after To, so the interval is invalid.
    const Ended ended =
        Run(TaskFile({{sim.get(), 1, "A.avi"}}, true, "From=07/03/2007 10:00:00\nTo=05/03/2007 10:00:00\n"));
    EXPECT_EQ(ended.status, 2) << ended.err;
    EXPECT_NE(ended.err.find("Defina un intervalo de descarga válido"), std::string::npos) << ended.err;
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{}) << "not even an empty output";
}

TEST_F(HeadlessRunTest, SigtermWhileExportingKeepsEveryDownload)
{
    // Three recordings of two minutes: the first is being exported when the signal comes.
    const auto sim = StartSim({{"Puerta", {120, 120, 120}}});
    Start(TaskFile({{sim.get(), 1, "Puerta.avi"}}));
    ASSERT_TRUE(WaitForError(": Generando")) << m_seen;
    Signal(SIGTERM);
    const Ended ended = Finish(10000);
    ASSERT_EQ(ended.status, 3) << "cancelled within 10 s:\n" << ended.err;
    std::vector<std::string> kept;
    // Keeps the names of files whose parent folder has ".work" in its name.
    for (const auto& entry : fs::recursive_directory_iterator(Out())) {
        if (entry.path().parent_path().filename().string().find(".work") != std::string::npos)
            kept.push_back(entry.path().filename().string());
    }
    // One file per record: all three downloads, including the two not yet exported.
    EXPECT_EQ(kept.size(), 3u) << "the downloads made so far stay for a later run: " << ::testing::PrintToString(kept);
    EXPECT_FALSE(fs::exists(Out() + "/Puerta.avi"));
}

// The manifest beside a video records the task, the recorder's picture times with the gaps
// between them, and digests that --verify checks: a fresh video passes, a changed or
// removed one does not, and a record that is not one is refused.
TEST_F(HeadlessRunTest, TheManifestRecordsTheRunAndVerifyChecksTheVideoAgainstIt)
{
    // Recordings on the first and the last day, none on the second; the recorder's clock
    // runs in Madrid (winter time, +01:00, in March 2007).
    m_env.insert("TZ", "Europe/Madrid");
    const auto sim = StartSim({{"Puerta", {2, 0, 3}}});
    const Ended ended = Run(TaskFile({{sim.get(), 1, "Puerta.avi"}}));
    ASSERT_EQ(ended.status, 0) << ended.err;
    ASSERT_EQ(OutputFolder(), (std::vector<std::string>{"Puerta.avi", "Puerta.avi.manifest.json"}));
    const std::string video = Out() + "/Puerta.avi", manifest = video + ".manifest.json";

    const QJsonObject record = ReadJson(manifest);
    const QJsonObject output = record["output"].toObject();
    EXPECT_EQ(Text(output["file"]), "Puerta.avi");
    EXPECT_EQ(Text(output["sha256"]), Sha256sum(video));
    EXPECT_EQ(output["bytes"].toInteger(), static_cast<qint64>(fs::file_size(video)));
    EXPECT_EQ(output["pictures"].toInteger(), ProbeVideo(video).frames);
    // 2 + 3 seconds at 25 pictures a second.
    EXPECT_EQ(output["pictures"].toInteger(), 5 * 25);
    EXPECT_EQ(Text(output["codec"]), "MP42");
    EXPECT_EQ(output["width"].toInt(), 352);
    EXPECT_EQ(output["height"].toInt(), 288);
    EXPECT_EQ(output["frameRate"].toDouble(), 25.0);
    EXPECT_EQ(Text(record["recorder"]["address"]), "127.0.0.1");
    EXPECT_EQ(record["recorder"]["port"].toInt(), sim->FramedPort());
    EXPECT_EQ(record["camera"]["deviceId"].toInt(), 1);
    EXPECT_EQ(Text(record["camera"]["name"]), "Cámara 1");
    EXPECT_EQ(Text(record["center"]), "Sede");
    // Requested bounds carry the zone's offset, +01:00 here.
    EXPECT_EQ(Text(record["requested"]["from"]), "2007-03-05T00:00:00+01:00");
    EXPECT_EQ(Text(record["requested"]["to"]), "2007-03-07T23:00:00+01:00");

    // The catalogue's records 1001 (2 s from 10:00 on the 5th) and 1002 (3 s on the 7th);
    // the recorder gives them 64-bit ids whose low 32 bits are these.
    const QJsonValue inputs = record["inputs"];
    std::vector<int64_t> records;
    for (const std::string& id : Column(inputs, "record"))
        records.push_back(std::stoll(id) & 0xFFFFFFFF);
    EXPECT_EQ(records, (std::vector<int64_t>{1001, 1002}));
    // 2 s and 3 s at 25 a second give 50 and 75 pictures.
    EXPECT_EQ(Column(inputs, "pictures"), (std::vector<std::string>{"50", "75"}));
    EXPECT_EQ(Column(inputs, "first"),
              (std::vector<std::string>{"2007-03-05T10:00:00+01:00", "2007-03-07T10:00:00+01:00"}));
    // The last picture of a 2-second record starts one second after 10:00:00; the last of a
    // 3-second record, two seconds after.
    EXPECT_EQ(Column(inputs, "last"),
              (std::vector<std::string>{"2007-03-05T10:00:01+01:00", "2007-03-07T10:00:02+01:00"}));
    for (const std::string& digest : Column(inputs, "sha256"))
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
    EXPECT_EQ(Text(record["covered"]["from"]), "2007-03-05T10:00:00+01:00");
    // Coverage ends where the last picture's second ends, 10:00:03, not at that picture's start.
    EXPECT_EQ(Text(record["covered"]["to"]), "2007-03-07T10:00:03+01:00");
    // Three gaps: from the requested start to the first record, from the end of the first record
    // to the start of the second, and from the end of the second to the requested end.
    EXPECT_EQ(Column(record["gaps"], "from"), (std::vector<std::string>{"2007-03-05T00:00:00+01:00",
                                                                        "2007-03-05T10:00:02+01:00",
                                                                        "2007-03-07T10:00:03+01:00"}));
    EXPECT_EQ(Column(record["gaps"], "to"), (std::vector<std::string>{"2007-03-05T10:00:00+01:00",
                                                                      "2007-03-07T10:00:00+01:00",
                                                                      "2007-03-07T23:00:00+01:00"}));

    // The form in which --verify prints the manifest's own digest.
    const std::string ownDigest = "manifest sha256: " + Sha256sum(manifest) + "\n";
    // Cut-off JSON that does not parse at all.
    const std::string garbage = m_dir.Write("garbage.json", "{\"output\": [1, 2");
    // The cases share the video on disk and run in order: the byte flip changes it and the next
    // case removes it, so neither can come before the fresh ones.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string argument;
        int status;
        std::string line;
    } const cases[] = {
        {"a fresh export", [] {}, "--verify=" + manifest, 0, "output " + video + ": OK\n"},
        {"the same, the other way of writing the switch", [] {}, "-verify:\"" + manifest + "\"", 0,
         "output " + video + ": OK\n"},
        {"one byte of the video flipped",
         [&] {
             std::fstream file(video, std::ios::in | std::ios::out | std::ios::binary);
             // Flipping the lowest bit of the byte at offset 4000 changes the video's digest but
             // not its size.
             file.seekg(4000);
             const char byte = static_cast<char>(file.get() ^ 0x01);
             file.seekp(4000);
             file.put(byte);
         },
         "--verify=" + manifest, 1, "output " + video + ": MISMATCH"},
        {"the video removed", [&] { fs::remove(video); }, "--verify=" + manifest, 1, "output " + video + ": MISSING\n"},
        {"a manifest that is not one", [] {}, "--verify=" + garbage, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const ProcessResult verified = RunProcess(CLIPHARVEST_PATH, {c.argument});
        // The test expects 0 for a matching video, 1 for a changed or missing one, and 2 for a
        // file that is not a manifest.
        EXPECT_EQ(verified.exitCode, c.status) << verified.out << verified.err;
        EXPECT_NE(verified.out.find(c.line), std::string::npos) << verified.out;
        if (c.status != 2) {
            // Every manifest that parses has its own digest printed, whatever the state of the
            // video.
            EXPECT_NE(verified.out.find(ownDigest), std::string::npos) << verified.out;
            // The downloads went once exported: reported, not held against the video.
            EXPECT_NE(verified.out.find("(record " + Column(inputs, "record")[0] + "): MISSING"), std::string::npos)
                << verified.out;
        } else {
            EXPECT_NE(verified.err.find("not an export record"), std::string::npos) << verified.err;
        }
    }
}

// A framed download brings whole seconds at both ends; the pictures' own times cut the
// video to [From, To), and each picture is stamped with its own time.
TEST_F(HeadlessRunTest, TheVideoHoldsExactlyTheIntervalAskedForStampedWithThePicturesTimes)
{
    const auto sim = StartSim({{"Puerta", {20, 0, 0}}});
    // The whole twenty seconds of the record against its middle ten.
    const std::string whole = "From=05/03/2007 10:00:00\nTo=05/03/2007 10:00:20\n";
    const std::string part = "From=05/03/2007 10:00:05\nTo=05/03/2007 10:00:15\n";
    // The time zone is passed through the destination section's extra lines.
    Ended ended = Run(TaskFile({{sim.get(), 1, "Whole.avi"}}, true, whole, "TimeZone=Europe/Madrid\n"));
    ASSERT_EQ(ended.status, 0) << ended.err;
    ended = Run(TaskFile({{sim.get(), 1, "Part.avi"}}, true, part, "TimeZone=Europe/Madrid\n"));
    ASSERT_EQ(ended.status, 0) << ended.err;
    const std::string video = Out() + "/Part.avi";

    // 20 s x 25 = 500 pictures; 10 s x 25 = 250.
    EXPECT_EQ(ProbeVideo(Out() + "/Whole.avi").frames, 20 * 25);
    EXPECT_EQ(ProbeVideo(video).frames, 10 * 25);
    const QJsonObject record = ReadJson(video + ".manifest.json");
    EXPECT_EQ(record["output"]["pictures"].toInteger(), 250);
    EXPECT_EQ(Column(record["inputs"], "pictures"), (std::vector<std::string>{"250"}));
    EXPECT_EQ(Text(record["covered"]["from"]), "2007-03-05T10:00:05+01:00");
    EXPECT_EQ(Text(record["covered"]["to"]), "2007-03-05T10:00:15+01:00");
    // The part lies inside one record, so no gap is listed.
    EXPECT_EQ(record["gaps"].toArray().size(), 0);

    // The first picture is the whole recording's picture at 10:00:05 (index 125), stamp and
    // all; the one just before it (10:00:04) has another time in the top stamp rows.
    const std::string first = FirstPictureGrey(video);
    // Index 125 is 5 s x 25 pictures into the whole recording; index 124 is the last picture of
    // the second before.
    const std::string at5 = PictureGrey(Out() + "/Whole.avi", 125), at4 = PictureGrey(Out() + "/Whole.avi", 124);
    ASSERT_EQ(first.size(), 352u * 288u);
    ASSERT_EQ(at5.size(), first.size());
    ASSERT_EQ(at4.size(), first.size());
    // Compared over all 288 rows, stamp included, the two pictures are nearly the same.
    EXPECT_LT(MeanDifference(first, at5, 0, 288), 0.5);
    // Only the top 16 rows, where the time stamp goes, are compared with the earlier picture.
    EXPECT_GT(MeanDifference(first, at4, 0, 16), 1.0);
}

// The task's TimeZone says where the recorder's clock runs, whatever the machine's zone:
// the manifest gives every time with its offset there, and the requested span in elapsed
// seconds. An unknown zone is said once and the machine's is used.
TEST_F(HeadlessRunTest, TheManifestGivesTimesWithTheirOffsetInTheTasksZone)
{
    const struct {
        const char* name;
        const char* machineZone;
        const char* taskZone;
        const char* day;
        std::string interval;
        const char* from;
        const char* to;
        int seconds;
        const char* used;
    } cases[] = {
        {"winter", "UTC", "Europe/Madrid", "2026-01-15", "From=15/01/2026 10:00:00\nTo=15/01/2026 10:00:02\n",
         "2026-01-15T10:00:00+01:00", "2026-01-15T10:00:02+01:00", 2, "Europe/Madrid"},
        {"summer", "UTC", "Europe/Madrid", "2026-07-15", "From=15/07/2026 10:00:00\nTo=15/07/2026 10:00:02\n",
         "2026-07-15T10:00:00+02:00", "2026-07-15T10:00:02+02:00", 2, "Europe/Madrid"},
        {"across the spring change: 11 h on the clock, 10 h elapsed", "UTC", "Europe/Madrid", "2026-03-29",
         "From=29/03/2026 00:00:00\nTo=29/03/2026 11:00:00\n", "2026-03-29T00:00:00+01:00",
         "2026-03-29T11:00:00+02:00", 10 * 3600, "Europe/Madrid"},
        {"an unknown zone: the machine's", "America/New_York", "Mars/Olympus_Mons", "2026-07-15",
         "From=15/07/2026 10:00:00\nTo=15/07/2026 10:00:02\n", "2026-07-15T10:00:00-04:00",
         "2026-07-15T10:00:02-04:00", 2, "America/New_York"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case because the child takes TZ from m_env.
        m_env.insert("TZ", c.machineZone);
        // A new simulator per case records only on that case's day; the empty strings fill the
        // other days, whose seconds are 0.
        const auto sim = StartSim({{"Uno", {2, 0, 0}, {c.day, "", ""}}, {"Dos", {2, 0, 0}, {c.day, "", ""}}});
        // The first six characters of each case name give distinct file names per case, e.g.
        // "winter1.avi" and "winter2.avi".
        const std::string one = std::string(c.name).substr(0, 6) + "1.avi", two = std::string(c.name).substr(0, 6) + "2.avi";
        // Two cameras in one run, so the check below also shows that an unknown zone is reported
        // only once per run.
        const Ended ended = Run(TaskFile({{sim.get(), 1, one}, {sim.get(), 2, two}}, true, c.interval,
                                         std::string("TimeZone=") + c.taskZone + "\n"));
        ASSERT_EQ(ended.status, 0) << ended.err;
        const QJsonObject record = ReadJson(Out() + "/" + one + ".manifest.json");
        EXPECT_EQ(Text(record["timeZone"]["requested"]), c.taskZone);
        EXPECT_EQ(Text(record["timeZone"]["used"]), c.used);
        EXPECT_EQ(Text(record["requested"]["from"]), c.from);
        EXPECT_EQ(Text(record["requested"]["to"]), c.to);
        // Across the spring change, 00:00 to 11:00 on the clock is 10 hours elapsed, 36,000
        // seconds, because the clock skips an hour.
        EXPECT_EQ(record["requested"]["seconds"].toInteger(), c.seconds);
        // substr(19) drops the date and time from the expected end and keeps its offset, e.g.
        // "+02:00", which the 10:00 recording shares with the end.
        EXPECT_EQ(Text(record["covered"]["from"]), std::string(c.day) + "T10:00:00" + std::string(c.to).substr(19));
        const std::string note = std::string("unknown time zone \"") + c.taskZone + "\"";
        size_t notes = 0;
        // Counts every occurrence, searching again from one character past each match.
        for (size_t at = ended.err.find(note); at != std::string::npos; at = ended.err.find(note, at + 1))
            ++notes;
        // The note must appear exactly once when the zone was unknown and not at all otherwise.
        EXPECT_EQ(notes, std::string(c.used) == c.taskZone ? 0u : 1u) << ended.err;
    }
}

} // namespace
