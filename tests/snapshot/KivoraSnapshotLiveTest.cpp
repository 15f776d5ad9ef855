// The snapshot control with its real fetcher and decoders: live pictures from the recorder
// simulator on 127.0.0.1, odd and stalled recorders, and frames of real media files, checked
// on the painted face of the control.

#include "snapshot/KivoraSnapshotCtrl.h"

#include "platform/Event.h"
#include "snapshot/Mp4ReadFile.h"
#include "tests/snapshot/DecodeFixtures.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The simulator's live pictures are this size; the control is made the same size, so that
// its face shows the picture pixel for pixel.
constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr uint8_t kCamera = 0xA5;
// A robustness bound for calls that must not wait for the network, not a speed measure.
constexpr qint64 kPromptMs = 1000;

// Runs this thread's events for `ms`.
void PumpFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs events until `done` holds or `timeoutMs` has passed; whether it holds.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        PumpFor(10);
    return done();
}

// The number the simulator draws along the top of a live picture: eight blocks, light for
// 1, dark for 0, the highest bit on the left; -1 when a block is neither light nor dark (a
// picture upside down or mirrored shows its pattern there instead).
int CameraNumberOnTop(const QImage& face)
{
    const int side = std::min(face.width(), face.height()) / 16;
    int number = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int grey = qGray(face.pixel(bit * side + side / 2, side / 2));
        if (grey > 190)
            number = number << 1 | 1;
        else if (grey < 60)
            number <<= 1;
        else
            return -1;
    }
    return number;
}

// The painted face of the control; also written as PNG to the folder the environment
// names, to be looked at.
QImage Face(QWidget& widget, const char* name = nullptr)
{
    const QImage face = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QByteArray folder = qgetenv("SNAPSHOT_LIVE_PNG_DIR");
    if (name && !folder.isEmpty())
        face.save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
    return face;
}

// Peak signal-to-noise ratio of the face against a picture ffmpeg decoded (32-bit rows).
double FacePsnr(const QImage& face, const Bytes& reference)
{
    if (face.width() != kWidth || face.height() != kHeight)
        return 0;
    return Psnr(face.constBits(), static_cast<size_t>(face.bytesPerLine()), reference, kWidth, kHeight);
}

// Whether two faces agree outside the status icon's corner.
bool SameOutsideIcon(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    const QRect icon(a.width() - 32, a.height() - 32, 32, 32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!icon.contains(x, y) && a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

// Ends the test program when a step it guards has not returned in time: a deadlock on the
// test's own thread cannot be reported any other way. `cleanUp` runs first (on the guard's
// thread), to end child processes.
class CHangGuard {
public:
    CHangGuard(const char* what, int timeoutMs, std::function<void()> cleanUp)
        : m_thread([this, what, timeoutMs, cleanUp = std::move(cleanUp)] {
              if (!m_done.Wait(timeoutMs)) {
                  std::fprintf(stderr, "hung: %s\n", what);
                  cleanUp();
                  std::abort();
              }
          })
    {
    }
    ~CHangGuard()
    {
        m_done.Set();
        m_thread.join();
    }

private:
    CEvent m_done{CEvent::ResetMode::Manual};
    std::thread m_thread;
};

class KivoraSnapshotLiveTest : public testing::Test {
protected:
    void StartSim(std::vector<std::string> options = {})
    {
        m_sim.reset();
        options.insert(options.end(), {"--picture-size", std::to_string(kWidth) + "x" + std::to_string(kHeight)});
        m_sim = std::make_unique<CSimProcess>(options);
    }

    std::unique_ptr<CKivoraSnapshotCtrl> MakeControl(std::string xvidLibrary = CKivoraSnapshotCtrl::kXvidLibrary)
    {
        auto control = std::make_unique<CKivoraSnapshotCtrl>(nullptr, std::move(xvidLibrary));
        control->resize(kWidth, kHeight);
        return control;
    }

    size_t Requests() const { return m_sim->RequestsStartingWith("treal.jpg").size(); }

    // Brings the control into `status` through the worker's own messages.
    static void SetStatus(CKivoraSnapshotCtrl& control, uint32_t message)
    {
        ASSERT_TRUE(control.MessagePort().Send(message, 0, 0).has_value());
    }

    CTempDir m_dir;
    std::unique_ptr<CSimProcess> m_sim;
};

} // namespace

// Start fetches the camera of the parameters at the refresh period and shows each picture
// upright; Stop ends it. Refresh fetches one picture and ends in "stopped", and can be
// repeated at once; the properties name the camera as SetParameters does.
TEST_F(KivoraSnapshotLiveTest, FetchesPeriodicallyAndOnceFromTheRecorder)
{
    StartSim();
    auto control = MakeControl();
    QSignalSpy updated(control.get(), &CKivoraSnapshotCtrl::SnapshotUpdated);
    control->SetParameters(42, "127.0.0.1", m_sim->Port(), kCamera, "", "", 300);

    EXPECT_EQ(control->Start(), 0);
    EXPECT_EQ(control->CurrentStatus(), CKivoraSnapshotCtrl::kFetching);
    ASSERT_TRUE(PumpUntil([&] { return updated.count() >= 2; })) << "pictures keep coming";
    EXPECT_EQ(control->CurrentStatus(), CKivoraSnapshotCtrl::kFetching);
    EXPECT_EQ(updated.last().at(0).value<short>(), 42);
    EXPECT_EQ(CameraNumberOnTop(Face(*control, "live-fetching")), kCamera) << "the recorder's picture, upright";

    EXPECT_EQ(control->Stop(), 0);
    EXPECT_EQ(control->CurrentStatus(), CKivoraSnapshotCtrl::kStopped);
    const size_t afterStop = Requests();
    PumpFor(800); // more than two periods
    EXPECT_EQ(Requests(), afterStop) << "nothing is fetched once stopped";

    control->setProperty("nCamera", QVariant::fromValue(uchar{0x3C}));
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order);
        const int before = updated.count();
        EXPECT_EQ(control->Refresh(), 0);
        EXPECT_EQ(control->CurrentStatus(), CKivoraSnapshotCtrl::kFetching) << "a one-shot after a one-shot starts";
        ASSERT_TRUE(PumpUntil([&] { return control->CurrentStatus() == CKivoraSnapshotCtrl::kStopped; }));
        EXPECT_EQ(updated.count(), before + 1);
        EXPECT_EQ(CameraNumberOnTop(Face(*control, "live-refreshed")), 0x3C);
    }
    EXPECT_EQ(Requests(), afterStop + 2);
}

// A recorder that cannot be reached is reported by the worker: Start returns at once with
// "fetching", and the worker's failure turns it into "failed".
TEST_F(KivoraSnapshotLiveTest, UnreachableRecorderFailsThroughTheWorker)
{
    StartSim();
    const uint16_t closedPort = m_sim->Port();
    m_sim.reset(); // nothing listens there any more
    auto control = MakeControl();
    control->setProperty("strIPAddress", QString("127.0.0.1"));
    control->setProperty("nPort", QVariant::fromValue(ushort{closedPort}));
    control->setProperty("nRefreshTime", 500);
    QElapsedTimer call;
    call.start();
    EXPECT_EQ(control->Start(), 0);
    EXPECT_LT(call.elapsed(), kPromptMs);
    EXPECT_EQ(control->CurrentStatus(), CKivoraSnapshotCtrl::kFetching);
    EXPECT_TRUE(PumpUntil([&] { return control->CurrentStatus() == CKivoraSnapshotCtrl::kFailed; }));
    EXPECT_EQ(CameraNumberOnTop(Face(*control, "live-failed")), -1) << "nothing shown";
}

// A recorder that stalls half way through a picture never holds up the control's thread:
// its events keep running, and Stop, Refresh and destruction return at once.
TEST_F(KivoraSnapshotLiveTest, StalledRecorderNeverFreezesTheControlsThread)
{
    StartSim({"--fault", "treal.jpg=stall-body:30000"});
    QTimer ticker;
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });
    ticker.start(20);
    sinceTick.start();

    auto control = MakeControl();
    control->SetParameters(1, "127.0.0.1", m_sim->Port(), kCamera, "", "", 1000);
    control->Start();
    ASSERT_TRUE(PumpUntil([&] { return Requests() >= 1; }));
    PumpFor(200); // half way through the body now
    // How long a call kept the thread.
    const auto timed = [](const std::function<void()>& call) {
        QElapsedTimer clock;
        clock.start();
        call();
        return clock.elapsed();
    };
    EXPECT_LT(timed([&] { control->Stop(); }), kPromptMs) << "Stop";
    PumpFor(200);
    EXPECT_LT(timed([&] { control->Refresh(); }), kPromptMs) << "Refresh";
    EXPECT_EQ(control->CurrentStatus(), CKivoraSnapshotCtrl::kFetching);
    ASSERT_TRUE(PumpUntil([&] { return Requests() >= 2; })) << "Refresh asks again";
    PumpFor(200); // half way through the body again
    EXPECT_LT(timed([&] { control.reset(); }), kPromptMs) << "destruction";
    PumpFor(200);
    EXPECT_LT(longestGapMs, kPromptMs);
}

// What a recorder answers decides what is shown: a reply that is no picture leaves the held
// picture, shows the failed icon, and fetching goes on; a large picture is shown whole; one past the fetcher's bound
// is a failure that leaves the held picture.
TEST_F(KivoraSnapshotLiveTest, RepliesThatAreNoPictureLeaveTheHeldOne)
{
    const Bytes jpeg = EncodeTestJpeg(kWidth, kHeight, 3);
    const std::string cut(reinterpret_cast<const char*>(jpeg.data()), 120); // inside its tables
    const struct Case {
        std::string fault;
        bool shown;
        int32_t status;
    } cases[] = {
        {"body:" + m_dir.Write("garbage.bin", "\x01\x02garbage, not a picture\x7F"), false,
         CKivoraSnapshotCtrl::kFailed},
        {"body:" + m_dir.Write("page.html", "<html><body>Camara fuera de servicio</body></html>\r\n"), false,
         CKivoraSnapshotCtrl::kFailed},
        {"body:" + m_dir.Write("cut.jpg", cut), false, CKivoraSnapshotCtrl::kFailed},
        {"status:503", false, CKivoraSnapshotCtrl::kFailed},
        {"big-picture:307200", true, CKivoraSnapshotCtrl::kFetching},
        {"big-picture:" + std::to_string(CSnapshotThread::kMaxPictureBytes + 1), false,
         CKivoraSnapshotCtrl::kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.substr(0, 40));
        StartSim({"--fault", "treal.jpg=" + c.fault});
        auto control = MakeControl();
        ASSERT_EQ(control->DisplayJpegFrame(jpeg.data(), static_cast<qint64>(jpeg.size())), 0);
        const QImage held = Face(*control);
        QSignalSpy updated(control.get(), &CKivoraSnapshotCtrl::SnapshotUpdated);
        control->SetParameters(5, "127.0.0.1", m_sim->Port(), kCamera, "", "", 200);
        control->Start();
        // Each request after the first comes once the reply before it was handled.
        ASSERT_TRUE(PumpUntil([&] { return Requests() >= 3; })) << "fetching goes on";
        EXPECT_EQ(control->CurrentStatus(), c.status);
        const QImage face = Face(*control, c.shown ? "live-large-picture" : nullptr);
        if (c.shown) {
            EXPECT_GE(updated.count(), 2);
            EXPECT_EQ(CameraNumberOnTop(face), kCamera);
        } else {
            EXPECT_EQ(updated.count(), 0);
            EXPECT_TRUE(SameOutsideIcon(face, held));
        }
        control->Stop();
    }
}

// Destroying the control from a handler of its own picture signal returns, whether the
// handler deletes it at once or later.
TEST_F(KivoraSnapshotLiveTest, ControlDestroyedByItsOwnSignalsHandler)
{
    StartSim();
    const int instancesBefore = CKivoraSnapshotCtrl::LiveInstances();
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "delete" : "deleteLater");
        QPointer<CKivoraSnapshotCtrl> control = MakeControl().release();
        int handled = 0;
        QObject::connect(control, &CKivoraSnapshotCtrl::SnapshotUpdated, [&] {
            ++handled;
            if (atOnce)
                delete control.data();
            else
                control->deleteLater();
        });
        control->SetParameters(9, "127.0.0.1", m_sim->Port(), kCamera, "", "", 100);
        control->Start();
        {
            CHangGuard guard("destroying the control from its own signal", 20000, [&] { m_sim.reset(); });
            EXPECT_TRUE(PumpUntil([&] { return control.isNull(); }));
        }
        EXPECT_EQ(handled, 1);
        EXPECT_TRUE(PumpUntil([&] { return CKivoraSnapshotCtrl::LiveInstances() == instancesBefore; }))
            << "its worker ended too";
    }
    const size_t requests = Requests();
    PumpFor(300);
    EXPECT_EQ(Requests(), requests) << "no worker fetches on";
}

namespace {

// Real media for the display methods, each with the first picture ffmpeg decodes from it.
struct SMedia {
    explicit SMedia(const CTempDir& dir)
    {
        const auto still = [&](const char* name, int frameNumber) {
            const std::string path = dir.File(name);
            WriteBytes(path, EncodeTestJpeg(kWidth, kHeight, frameNumber));
            return path;
        };
        stillPath = still("still.jpg", 20);
        otherStillPath = still("other.jpg", 40);
        psPath = dir.File("clip.mpg");
        WriteFfmpegMpeg2(psPath, kWidth, kHeight, 3, "vob");
        const std::string tsPath = dir.File("clip.ts");
        WriteFfmpegMpeg2(tsPath, kWidth, kHeight, 3, "mpegts", 48, "smptebars");
        ts = ReadBytes(tsPath);
        mp4Path = dir.File("clip.mp4");
        const Mpeg4Stream stream = EncodeTestMpeg4(kWidth, kHeight, 5);
        WriteTestMp4(mp4Path, stream);
        mp4Config = stream.configuration;
        mp4KeyFrame = stream.packets.front();
        aviPath = dir.File("clip.AVI");
        WriteTestAvi(aviPath, kWidth, kHeight, 3);
        for (const std::string& path : {stillPath, otherStillPath, psPath, tsPath, mp4Path, aviPath})
            reference[path] = FirstFfmpegPicture(path, kWidth, kHeight);
        tsReference = reference[tsPath];
    }

    std::string stillPath, otherStillPath, psPath, mp4Path, aviPath;
    Bytes ts, mp4Config, mp4KeyFrame;
    std::map<std::string, Bytes> reference;
    Bytes tsReference;
};

qint64 Length(const Bytes& bytes)
{
    return static_cast<qint64>(bytes.size());
}

} // namespace

// Every display method shows its real medium upright and in its colours, hides the status
// icon and announces the picture; a held frame is drawn before a held picture until a JPEG
// display replaces it; what cannot be shown leaves the face as it was.
TEST_F(KivoraSnapshotLiveTest, DisplayMethodsShowRealMediaUprightAndInColour)
{
    const SMedia media(m_dir);
    const Bytes other = ReadBytes(media.otherStillPath);
    const Bytes notAPicture(300, 0x5A);
    const std::string noDot = m_dir.File("clip");
    WriteBytes(noDot, ReadBytes(media.aviPath));
    const std::string frameless = m_dir.File("frameless.mp4");
    Mpeg4Stream none = EncodeTestMpeg4(kWidth, kHeight, 1);
    none.packets.clear();
    none.keys.clear();
    WriteTestMp4(frameless, none);
    auto control = MakeControl();
    CKivoraSnapshotCtrl& c = *control;
    QSignalSpy updated(control.get(), &CKivoraSnapshotCtrl::SnapshotUpdated);

    const struct Step {
        const char* name;
        std::function<short()> display;
        short result;
        const Bytes* shown; // null: the face stays as it was
    } steps[] = {
        {"image file", [&] { return c.DisplayImage(QString::fromStdString(media.stillPath)); }, 0,
         &media.reference.at(media.stillPath)},
        {"MPEG-2 program stream over the picture",
         [&] {
             const Bytes ps = ReadBytes(media.psPath);
             return c.DisplayMPEG2Frame(ps.data(), Length(ps));
         },
         0, &media.reference.at(media.psPath)},
        {"JPEG that does not decode keeps the frame", [&] { return c.DisplayJpegFrame(notAPicture.data(), 300); }, 0,
         nullptr},
        {"JPEG frame replaces the frame", [&] { return c.DisplayJpegFrame(other.data(), Length(other)); }, 0,
         &media.reference.at(media.otherStillPath)},
        {"MPEG-2 transport stream", [&] { return c.DisplayMPEG2Frame(media.ts.data(), Length(media.ts)); }, 0,
         &media.tsReference},
        {"MPEG-4 frame",
         [&] {
             return c.DisplayMPEG4Frame(media.mp4Config.data(), Length(media.mp4Config), media.mp4KeyFrame.data(),
                                        Length(media.mp4KeyFrame));
         },
         0, &media.reference.at(media.mp4Path)},
        {"AVI file in capitals", [&] { return c.DisplayFirstFrameFromFile(QString::fromStdString(media.aviPath)); },
         0, &media.reference.at(media.aviPath)},
        {"MPEG file", [&] { return c.DisplayFirstFrameFromFile(QString::fromStdString(media.psPath)); }, 0,
         &media.reference.at(media.psPath)},
        {"MP4 file", [&] { return c.DisplayFirstFrameFromFile(QString::fromStdString(media.mp4Path)); }, 0,
         &media.reference.at(media.mp4Path)},
        {"MP4 file without frames", [&] { return c.DisplayFirstFrameFromFile(QString::fromStdString(frameless)); },
         -1, nullptr},
        {"path without '.'", [&] { return c.DisplayFirstFrameFromFile(QString::fromStdString(noDot)); }, -1,
         nullptr},
        {"MPEG-2 buffer without a frame", [&] { return c.DisplayMPEG2Frame(notAPicture.data(), 300); }, -1, nullptr},
    };
    QImage before = Face(c);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        SetStatus(c, CSnapshotThread::kSnapshotOneShotDone);
        const int updatesBefore = updated.count();
        EXPECT_EQ(step.display(), step.result);
        const QImage face = Face(c, step.name);
        if (step.shown) {
            EXPECT_EQ(c.CurrentStatus(), CKivoraSnapshotCtrl::kNoStatus);
            EXPECT_EQ(updated.count(), updatesBefore + 1);
            EXPECT_GT(FacePsnr(face, *step.shown), 30.0);
        } else {
            EXPECT_EQ(c.CurrentStatus(), CKivoraSnapshotCtrl::kStopped);
            EXPECT_EQ(updated.count(), updatesBefore);
            EXPECT_TRUE(SameOutsideIcon(face, before));
        }
        before = face;
    }
}

// Without the MPEG-4 library every attempt shows its message box, and the face stays.
TEST_F(KivoraSnapshotLiveTest, MissingMpeg4LibraryIsToldOnEveryAttempt)
{
    const SMedia media(m_dir);
    auto control = MakeControl("libxvidcore-absent.so.4");
    const Bytes still = ReadBytes(media.stillPath);
    ASSERT_EQ(control->DisplayJpegFrame(still.data(), Length(still)), 0);
    SetStatus(*control, CSnapshotThread::kSnapshotOneShotDone);
    const QImage before = Face(*control);
    QSignalSpy updated(control.get(), &CKivoraSnapshotCtrl::SnapshotUpdated);

    // Reads and closes each message box as it comes up.
    std::vector<std::pair<QString, QString>> boxes;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible()) {
                boxes.emplace_back(box->text(), box->windowTitle());
                box->done(QMessageBox::Ok);
            }
        }
    });
    watcher.start(10);

    const std::function<short()> attempts[] = {
        [&] {
            return control->DisplayMPEG4Frame(media.mp4Config.data(), Length(media.mp4Config),
                                              media.mp4KeyFrame.data(), Length(media.mp4KeyFrame));
        },
        [&] {
            return control->DisplayMPEG4Frame(media.mp4Config.data(), Length(media.mp4Config),
                                              media.mp4KeyFrame.data(), Length(media.mp4KeyFrame));
        },
        [&] { return control->DisplayFirstFrameFromFile(QString::fromStdString(media.mp4Path)); },
    };
    for (size_t i = 0; i < std::size(attempts); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(attempts[i](), 0);
        ASSERT_TRUE(PumpUntil([&] { return boxes.size() == i + 1; }));
        PumpFor(50); // room for a second box that should not come
        ASSERT_EQ(boxes.size(), i + 1);
        EXPECT_EQ(boxes[i].first, "libxvidcore-absent.so.4 not found");
        EXPECT_EQ(boxes[i].second, "Error");
    }
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(control->CurrentStatus(), CKivoraSnapshotCtrl::kStopped);
    EXPECT_TRUE(SameOutsideIcon(Face(*control), before));
}
