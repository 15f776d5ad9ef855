#pragma once

#include "platform/MessageTarget.h"
#include "snapshot/MPEG2Frame.h"
#include "snapshot/SnapshotIcons.h"
#include "snapshot/SnapshotPicture.h"
#include "snapshot/SnapshotThread.h"
#include "snapshot/XvidBinding.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

// The snapshot control: a window that shows either the live picture of one recorder camera,
// fetched periodically by its worker, or a single frame its host hands it (a JPEG picture, an
// MPEG-2 or MPEG-4 frame, or the first frame of a stored .avi, .mpg or .mp4 file). A status
// icon in the lower right corner tells whether fetching runs, stopped or failed.
//
// Hosts drive it by name: the properties below through QObject::setProperty / property, the
// methods through QMetaObject::invokeMethod. Every method, signal and paint runs on the
// control's thread; the worker's messages reach it through a message target living there.
// Memory handed to the Display... methods is read during the call only. A handler of the
// signals may destroy the control (at once or with deleteLater).
class CKivoraSnapshotCtrl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString strURL MEMBER m_url)
    Q_PROPERTY(QString strIPAddress MEMBER m_address)
    Q_PROPERTY(ushort nPort MEMBER m_port)
    Q_PROPERTY(int nRefreshTime MEMBER m_refreshMs)
    Q_PROPERTY(QString strUsername MEMBER m_user)
    Q_PROPERTY(QString strPassword MEMBER m_password)
    Q_PROPERTY(uchar nCamera MEMBER m_camera)

public:
    static constexpr char kClassId[] = "{9CDD19FA-EF80-4269-9472-E65FDDC50241}";
    static constexpr char kProgId[] = "KIVORASNAPSHOT.KivoraSnapshotCtrl.1";
    static constexpr char kControlName[] = "KivoraSnapshot Control";
    static constexpr char kTypeLibraryId[] = "{86E7CC4C-C4EC-4922-AE77-0F95466805C4}";
    static constexpr char kTypeLibraryVersion[] = "1.0";
    static constexpr char kDispatchInterfaceId[] = "{BB6A6819-393F-4598-A06A-1AEACDFFD8B0}";
    static constexpr char kEventInterfaceId[] = "{B0610D95-F26A-4AA7-939E-016C4B762C11}";

    // The members of the automation interface, by dispatch id.
    enum DispatchId : int {
        kDispStrUrl = 1,
        kDispStrIpAddress = 2,
        kDispPort = 3,
        kDispRefreshTime = 4,
        kDispStart = 5,
        kDispStop = 6,
        kDispClearScreen = 7,
        kDispStrUsername = 8,
        kDispStrPassword = 9,
        kDispCamera = 10,
        kDispSetParameters = 11,
        kDispDisplayImage = 12,
        kDispDisplayMpeg2Frame = 13,
        kDispDisplayJpegFrame = 14,
        kDispDisplayMpeg4Frame = 15,
        kDispDisplayFirstFrameFromFile = 16,
        kDispRefresh = 17,
    };
    // The signals, by dispatch id of the event interface.
    enum EventId : int { kEventSnapshotUpdated = 1, kEventLClick = 2, kEventRClick = 3 };

    // What the status icon shows.
    enum Status : int32_t { kStopped = 0, kFetching = 1, kFailed = 2, kNoStatus = 3 };

    // Key flags of the click signals: the buttons held and the modifier keys down.
    enum KeyFlag : uint32_t { kLeftButton = 0x1, kRightButton = 0x2, kShift = 0x4, kControl = 0x8, kMiddleButton = 0x10 };

    // The refresh time Refresh passes to the worker: one picture, with a longer connect timeout.
    static constexpr int32_t kRefreshOnce = -1;
    // The MPEG-4 (Xvid) library the control loads on its first MPEG-4 frame.
    static constexpr char kXvidLibrary[] = "libxvidcore.so.4";

    // `xvidLibrary` names the MPEG-4 library to load instead of kXvidLibrary (a file name
    // the loader searches for, or a path): a name that cannot be loaded shows the message
    // box "<name> not found", caption "Error", on every MPEG-4 frame, as on a machine
    // without the library.
    explicit CKivoraSnapshotCtrl(QWidget* parent = nullptr, std::string xvidLibrary = kXvidLibrary);
    ~CKivoraSnapshotCtrl() override;

    // Starts fetching with the properties' address, port, credentials, camera and refresh
    // time: status fetching when the worker took it, failed when it refused. Answers 0.
    Q_INVOKABLE short Start();
    // Stops fetching: status stopped unless no status is shown. Answers 0.
    Q_INVOKABLE short Stop();
    // Forgets the picture and the frame.
    Q_INVOKABLE void ClearScreen();
    // Stores the identifier (first argument of every signal) and the fetching parameters.
    Q_INVOKABLE void SetParameters(short identifier, const QString& address, ushort port, uchar camera,
                                   const QString& user, const QString& password, uint refreshMs);
    // Shows a JPEG file. Answers 0.
    Q_INVOKABLE short DisplayImage(const QString& path);
    // Shows an MPEG-2 frame: 0, or -1 when nothing could be decoded.
    Q_INVOKABLE short DisplayMPEG2Frame(const uchar* bytes, qint64 length);
    // Shows a JPEG picture held in memory. Answers 0.
    Q_INVOKABLE short DisplayJpegFrame(const uchar* bytes, qint64 length);
    // Shows an MPEG-4 frame decoded with its stream's configuration. Answers 0.
    Q_INVOKABLE short DisplayMPEG4Frame(const uchar* config, qint64 configLength, const uchar* frame,
                                        qint64 frameLength);
    // Shows the first frame of a .avi, .mpg or .mp4 file (extension in any case): 0, or -1
    // for another extension, a file that cannot be read, no frame (.avi), or an MPEG-2
    // frame that does not decode (.mpg).
    Q_INVOKABLE short DisplayFirstFrameFromFile(const QString& path);
    // Fetches one picture now (as Start with refresh time kRefreshOnce). Answers 0.
    Q_INVOKABLE short Refresh();

    // ---- for hosts and tests; not part of the automation interface ----
    int32_t CurrentStatus() const { return m_status; }
    short Identifier() const { return m_identifier; }
    // Where the worker's messages go (pictures, failures, one-shot end).
    CMessagePort MessagePort() const { return m_target->Port(); }
    // Controls alive in the process (the library can be unloaded when there are none).
    static int LiveInstances();

signals:
    // A new picture or frame is shown.
    void SnapshotUpdated(short identifier);
    // A button went down inside the control: key flags and the point in its coordinates.
    void OnLClick(short identifier, uint keyFlags, int x, int y);
    void OnRClick(short identifier, uint keyFlags, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Shows a message box of the MPEG-4 decoder once the current call has returned.
    void PostNotice(const std::string& text, const std::string& caption);
    // Handles one of the worker's messages. A handler of the signal it fires may destroy the
    // control: nothing of the control is touched after the signal.
    intptr_t OnWorkerMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void OnWorkerPicture(const uint8_t* bytes, intptr_t length);
    void SetStatusUnlessNone(Status status);
    short StartWorker(int32_t refreshMs);
    // The picture (JPEG) or the frame (MPEG) just decoded becomes what is shown.
    void ShowPicture();
    void ShowFrame();
    void Announce();
    void DrawPicture(QPainter& painter, const QRect& bounds);
    void DrawStatusIcon(QPainter& painter, const QRect& bounds);

    // Properties.
    QString m_url;
    QString m_address;
    ushort m_port = 0;
    int m_refreshMs = 0;
    QString m_user;
    QString m_password;
    uchar m_camera = 0;

    short m_identifier = 0;
    int32_t m_status = kNoStatus;
    CSnapshotIcons m_icons;
    CSnapshotPicture m_picture; // a JPEG picture (fetched or handed over)
    CSnapshotPicture m_frame;   // a decoded MPEG-2 or MPEG-4 frame; shown before the picture
    CMPEG2Frame m_mpeg2;
    CXvidBinding m_xvid;
    // Whether one of the worker's messages is being handled now (the worker waits in its
    // send meanwhile, so there is at most one). Shared with the message target's handler,
    // which outlives a control that a handler of its signals destroyed.
    std::shared_ptr<int> m_messagesInHand = std::make_shared<int>(0);
    // Declared before the worker: the worker sends to it from its first moment, and the
    // destructor takes it down first so that a send the worker is blocked in returns.
    std::unique_ptr<CMessageTarget> m_target;
    std::unique_ptr<CSnapshotThread> m_worker;
};
