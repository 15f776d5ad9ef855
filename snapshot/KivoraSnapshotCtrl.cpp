#include "snapshot/KivoraSnapshotCtrl.h"

#include "snapshot/FirstFrame.h"
#include "snapshot/JpegPicture.h"
#include "snapshot/PictureShrink.h"

#include <QImage>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::atomic<int> s_liveInstances{0};

// Qt's view of a picture's pixels, without a copy: valid while the picture is unchanged.
QImage View(const CSnapshotPicture& picture)
{
    return QImage(picture.Data(), picture.Width(), picture.Height(), static_cast<qsizetype>(picture.RowBytes()),
                  QImage::Format_BGR888);
}

uint32_t KeyFlags(const QMouseEvent& event)
{
    uint32_t flags = 0;
    const Qt::MouseButtons buttons = event.buttons();
    if (buttons & Qt::LeftButton)
        flags |= CKivoraSnapshotCtrl::kLeftButton;
    if (buttons & Qt::RightButton)
        flags |= CKivoraSnapshotCtrl::kRightButton;
    if (buttons & Qt::MiddleButton)
        flags |= CKivoraSnapshotCtrl::kMiddleButton;
    if (event.modifiers() & Qt::ShiftModifier)
        flags |= CKivoraSnapshotCtrl::kShift;
    if (event.modifiers() & Qt::ControlModifier)
        flags |= CKivoraSnapshotCtrl::kControl;
    return flags;
}

size_t LengthOf(qint64 length)
{
    return length > 0 ? static_cast<size_t>(length) : 0;
}

} // namespace

CKivoraSnapshotCtrl::CKivoraSnapshotCtrl(QWidget* parent, std::string xvidLibrary)
    : QWidget(parent),
      m_xvid(std::move(xvidLibrary),
             [this](const std::string& text, const std::string& caption) { PostNotice(text, caption); }),
      m_target(std::make_unique<CMessageTarget>(
          [this, inHand = m_messagesInHand](uint32_t message, uintptr_t wParam, intptr_t lParam) {
              ++*inHand;
              const intptr_t result = OnWorkerMessage(message, wParam, lParam);
              --*inHand; // the control may be gone by now
              return result;
          })),
      m_worker(std::make_unique<CSnapshotThread>(m_target->Port()))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    ++s_liveInstances;
}

CKivoraSnapshotCtrl::~CKivoraSnapshotCtrl()
{
    // No message of the worker may reach this control any more, and a send it is blocked in
    // returns at once; the worker's own destruction then stops and ends it.
    m_target.reset();
    if (*m_messagesInHand == 0) {
        m_worker.reset();
        --s_liveInstances;
        return;
    }
    // Destroyed by a handler of one of the worker's messages: the worker waits in its send
    // until that handler returns, which it cannot do before this destructor has. The worker
    // is stopped now and ended on a thread of its own; the control counts as alive until
    // then, so that the library is not unloaded under that thread.
    m_worker->Stop();
    std::thread([worker = std::move(m_worker)]() mutable {
        worker.reset();
        --s_liveInstances;
    }).detach();
}

int CKivoraSnapshotCtrl::LiveInstances()
{
    return s_liveInstances.load();
}

void CKivoraSnapshotCtrl::PostNotice(const std::string& text, const std::string& caption)
{
    // The box runs its own event loop: shown from inside a decode it would run events while
    // the decoder and the caller still hold the frame's memory. It comes right after the call.
    QMetaObject::invokeMethod(
        this,
        [text = QString::fromStdString(text), caption = QString::fromStdString(caption)] {
            QMessageBox::critical(nullptr, caption, text);
        },
        Qt::QueuedConnection);
}

short CKivoraSnapshotCtrl::Start()
{
    return StartWorker(m_refreshMs);
}

short CKivoraSnapshotCtrl::Refresh()
{
    return StartWorker(kRefreshOnce);
}

short CKivoraSnapshotCtrl::StartWorker(int32_t refreshMs)
{
    const bool started = m_worker->Start(m_address.toStdString(), m_port, m_user.toStdString(),
                                        m_password.toStdString(), m_camera, refreshMs);
    m_status = started ? kFetching : kFailed;
    update();
    return 0;
}

short CKivoraSnapshotCtrl::Stop()
{
    m_worker->Stop();
    SetStatusUnlessNone(kStopped);
    update();
    return 0;
}

void CKivoraSnapshotCtrl::ClearScreen()
{
    m_picture.Clear();
    m_frame.Clear();
    update();
}

void CKivoraSnapshotCtrl::SetParameters(short identifier, const QString& address, ushort port, uchar camera,
                                        const QString& user, const QString& password, uint refreshMs)
{
    m_identifier = identifier;
    m_address = address;
    m_port = port;
    m_camera = camera;
    m_user = user;
    m_password = password;
    m_refreshMs = static_cast<int>(refreshMs);
}

short CKivoraSnapshotCtrl::DisplayImage(const QString& path)
{
    if (DecodeJpegFile(path.toStdString(), m_picture))
        ShowPicture();
    return 0;
}

short CKivoraSnapshotCtrl::DisplayJpegFrame(const uchar* bytes, qint64 length)
{
    if (bytes && DecodeJpegBuffer(bytes, LengthOf(length), m_picture))
        ShowPicture();
    return 0;
}

short CKivoraSnapshotCtrl::DisplayMPEG2Frame(const uchar* bytes, qint64 length)
{
    if (!bytes || m_mpeg2.Decode(bytes, LengthOf(length), m_frame) <= 0)
        return -1;
    ShowFrame();
    return 0;
}

short CKivoraSnapshotCtrl::DisplayMPEG4Frame(const uchar* config, qint64 configLength, const uchar* frame,
                                             qint64 frameLength)
{
    if (frame && m_xvid.Decode(config, LengthOf(configLength), frame, LengthOf(frameLength), m_frame) > 0)
        ShowFrame();
    return 0;
}

short CKivoraSnapshotCtrl::DisplayFirstFrameFromFile(const QString& path)
{
    // A file that holds no frame to show answers -1, whatever its kind.
    SFirstFrame frame;
    std::string error;
    if (!ReadFirstFrame(path.toStdString(), frame, error))
        return -1;
    const qint64 length = static_cast<qint64>(frame.bytes.size());
    switch (frame.kind) {
    case SFirstFrame::Kind::Jpeg:
        DisplayJpegFrame(frame.bytes.data(), length);
        return 0;
    case SFirstFrame::Kind::Mpeg2:
        return DisplayMPEG2Frame(frame.bytes.data(), length);
    case SFirstFrame::Kind::Mpeg4:
        DisplayMPEG4Frame(frame.configuration.data(), static_cast<qint64>(frame.configuration.size()),
                          frame.bytes.data(), length);
        return 0;
    case SFirstFrame::Kind::None:
        break;
    }
    return -1;
}

void CKivoraSnapshotCtrl::ShowPicture()
{
    m_frame.Clear();
    m_status = kNoStatus;
    Announce();
}

void CKivoraSnapshotCtrl::ShowFrame()
{
    m_status = kNoStatus;
    Announce();
}

void CKivoraSnapshotCtrl::Announce()
{
    update();
    emit SnapshotUpdated(m_identifier);
}

void CKivoraSnapshotCtrl::SetStatusUnlessNone(Status status)
{
    if (m_status != kNoStatus)
        m_status = status;
}

intptr_t CKivoraSnapshotCtrl::OnWorkerMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case CSnapshotThread::kSnapshotPicture:
        OnWorkerPicture(reinterpret_cast<const uint8_t*>(wParam), lParam);
        break;
    case CSnapshotThread::kSnapshotFailed:
        SetStatusUnlessNone(kFailed);
        update();
        break;
    case CSnapshotThread::kSnapshotOneShotDone:
        m_status = kStopped;
        update();
        break;
    default:
        break;
    }
    return 0;
}

void CKivoraSnapshotCtrl::OnWorkerPicture(const uint8_t* bytes, intptr_t length)
{
    if (!bytes || length <= 0 || !DecodeJpegBuffer(bytes, static_cast<size_t>(length), m_picture)) {
        // The recorder answered with something that is no picture (an error page, say): the
        // held picture stays, and the icon says that fetching does not work.
        SetStatusUnlessNone(kFailed);
        update();
        return;
    }
    m_frame.Clear();
    SetStatusUnlessNone(kFetching);
    Announce();
}

void CKivoraSnapshotCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect bounds = rect();
    DrawPicture(painter, bounds);
    DrawStatusIcon(painter, bounds);
}

void CKivoraSnapshotCtrl::DrawPicture(QPainter& painter, const QRect& bounds)
{
    if (!m_frame.IsEmpty()) {
        PictureShrink::InPlace(m_frame, PictureShrink::ForFrame(m_frame.Width(), m_frame.Height(), bounds.width(),
                                                                bounds.height()));
    } else if (!m_picture.IsEmpty()) {
        PictureShrink::InPlace(m_picture, PictureShrink::ForPicture(m_picture.Width(), m_picture.Height(),
                                                                    bounds.width(), bounds.height()));
    }
    const CSnapshotPicture& shown = m_frame.IsEmpty() ? m_picture : m_frame;
    if (shown.IsEmpty()) {
        painter.fillRect(bounds, palette().color(QPalette::Dark));
        return;
    }
    painter.drawImage(bounds, View(shown));
}

void CKivoraSnapshotCtrl::DrawStatusIcon(QPainter& painter, const QRect& bounds)
{
    int icon = 0;
    switch (m_status) {
    case kFetching:
        icon = CSnapshotIcons::kFetching;
        break;
    case kFailed:
        icon = CSnapshotIcons::kFailed;
        break;
    case kStopped:
        icon = CSnapshotIcons::kStopped;
        break;
    default:
        return;
    }
    // The corner of a rectangle whose right and bottom edges lie just outside it.
    painter.drawImage(QPoint(bounds.right() + 1 - CSnapshotIcons::kSize, bounds.bottom() + 1 - CSnapshotIcons::kSize),
                      m_icons.Icon(icon));
}

void CKivoraSnapshotCtrl::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    // Inside the window rectangle, its edges included.
    const bool inside = point.x() >= 0 && point.y() >= 0 && point.x() <= width() && point.y() <= height();
    const Qt::MouseButton button = event->button();
    if (button != Qt::LeftButton && button != Qt::RightButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Taking the press keeps the mouse with this control until the button is released.
    event->accept();
    if (!inside)
        return;
    if (button == Qt::LeftButton)
        emit OnLClick(m_identifier, KeyFlags(*event), point.x(), point.y());
    else
        emit OnRClick(m_identifier, KeyFlags(*event), point.x(), point.y());
}
