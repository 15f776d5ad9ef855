/*
 * Paints the program's icons at run time rather than loading images. Every icon is the same
 * camera, drawn on a 32-unit grid and scaled to the requested pixel size. Animation frame ids turn
 * the reels and move a highlighted arc around the lens. A few state ids add a coloured round badge
 * with a white mark in the lower right corner. Pixmap draws one size; Icon collects every size in
 * kSizes into one QIcon so the toolkit can pick the closest.
 */
#include "app/ui/IconLibrary.h"

#include "app/core/IconIds.h"

#include <QPainter>
#include <QPainterPath>

namespace {
// Everything is drawn on a 32 x 32 grid and scaled to the size asked for.
constexpr double kGrid = 32.0;
// Icon adds one pixmap per entry, so each QIcon holds six renderings of the same drawing.
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64};
// Number of animation ids. Pixmap and DrawActivityArc divide their turn by it to get the step per
// frame.
constexpr int kFrames = IconId::AnimationLast - IconId::AnimationFirst + 1;

const QColor kBody(0x2f, 0x5d, 0x8c);
const QColor kOutline(0x17, 0x33, 0x52);
const QColor kLens(0xdd, 0xe8, 0xf2);
const QColor kActive(0xf2, 0x9b, 0x1d);

enum class Badge { None, Tick, Cross, Warning, Download };

void DrawReel(QPainter& painter, QPointF centre, double turnDegrees)
{
    painter.setPen(QPen(kOutline, 1.2));
    painter.setBrush(kBody);
    painter.drawEllipse(centre, 4.2, 4.2);
    // save/restore keeps the spokes' translate and rotate from shifting everything drawn after the
    // reel.
    painter.save();
    painter.translate(centre);
    painter.rotate(turnDegrees);
    painter.setPen(QPen(kLens, 1.3, Qt::SolidLine, Qt::RoundCap));
    // Three spokes 120 degrees apart; turnDegrees rotates all of them together.
    for (int spoke = 0; spoke < 3; ++spoke) {
        painter.drawLine(QPointF(0, 0), QPointF(0, -3.2));
        painter.rotate(120);
    }
    painter.restore();
}

// The camera: reels on top, a body with a lens, the viewfinder cone on the right.
void DrawCamera(QPainter& painter, double reelTurn)
{
    // Reels are drawn before the body, so the body's rectangle covers their lowest edge.
    DrawReel(painter, QPointF(8.5, 7.5), reelTurn);
    DrawReel(painter, QPointF(18.5, 7.5), reelTurn);
    painter.setPen(QPen(kOutline, 1.2));
    painter.setBrush(kBody);
    painter.drawRoundedRect(QRectF(2.5, 11.5, 22, 14), 3, 3);
    const QPolygonF cone({QPointF(24.5, 15.5), QPointF(30.5, 12), QPointF(30.5, 25), QPointF(24.5, 21.5)});
    painter.drawPolygon(cone);
    // The lens is drawn after the body so it sits on top. The dark pupil is drawn with NoPen,
    // which stays set afterwards, so each later drawer sets its own pen.
    painter.setBrush(kLens);
    painter.drawEllipse(QPointF(13.5, 18.5), 4.5, 4.5);
    painter.setBrush(kOutline);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(13.5, 18.5), 2, 2);
}

// A bright arc around the lens, a sixth of the turn further in each frame.
void DrawActivityArc(QPainter& painter, int frame)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kActive, 2.6, Qt::SolidLine, Qt::RoundCap));
    // A ring of radius 7 around the lens centre (13.5, 18.5), just outside the lens radius of 4.5.
    // Frame 0 starts the arc at twelve o'clock, and each later frame starts 360 / kFrames degrees
    // (integer division) further clockwise. The arc always spans 150 degrees.
    const QRectF ring(13.5 - 7, 18.5 - 7, 14, 14);
    // Angles in sixteenths of a degree, counted anticlockwise from three o'clock: turn clockwise.
    painter.drawArc(ring, (90 - frame * 360 / kFrames) * 16, -150 * 16);
}

void DrawBadgeMark(QPainter& painter, Badge badge)
{
    QPainterPath mark;
    switch (badge) {
    case Badge::Tick:
        mark.moveTo(20.5, 24.5);
        mark.lineTo(23, 27);
        mark.lineTo(27.5, 21.5);
        break;
    case Badge::Cross:
        mark.moveTo(21, 21);
        mark.lineTo(27, 27);
        mark.moveTo(27, 21);
        mark.lineTo(21, 27);
        break;
    case Badge::Warning:
        mark.moveTo(24, 20.5);
        mark.lineTo(24, 25);
        // A stroke a tenth of a unit long: with the round cap it shows as the exclamation mark's
        // dot.
        mark.moveTo(24, 27.6);
        mark.lineTo(24, 27.7);
        break;
    case Badge::Download:
        mark.moveTo(24, 20);
        mark.lineTo(24, 27.5);
        mark.moveTo(20.8, 24.5);
        mark.lineTo(24, 27.5);
        mark.lineTo(27.2, 24.5);
        break;
    // No mark: returns before the pen is changed.
    case Badge::None:
        return;
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(mark);
}

QColor BadgeColour(Badge badge)
{
    switch (badge) {
    case Badge::Tick:
        return QColor(0x2e, 0x9e, 0x44);
    case Badge::Cross:
        return QColor(0xd3, 0x2f, 0x2f);
    case Badge::Warning:
        return QColor(0xe0, 0x8a, 0x00);
    // The default covers Download; None never gets here because DrawBadge returns first.
    default:
        return QColor(0x1e, 0x88, 0xe5);
    }
}

// A round badge in the lower right corner, over the viewfinder.
void DrawBadge(QPainter& painter, Badge badge)
{
    if (badge == Badge::None)
        return;
    painter.setPen(QPen(Qt::white, 1.2));
    painter.setBrush(BadgeColour(badge));
    // Centred at (24, 24) with radius 7, the badge reaches 31 on both axes, just inside the
    // 32-unit grid.
    painter.drawEllipse(QPointF(24, 24), 7, 7);
    DrawBadgeMark(painter, badge);
}

Badge BadgeOf(uint32_t id)
{
    // Only these four ids get a badge; animation frames and any other id are drawn without one.
    switch (id) {
    case IconId::Done:
        return Badge::Tick;
    case IconId::IdleError:
        return Badge::Cross;
    case IconId::DoneError:
        return Badge::Warning;
    case IconId::MainWindow:
        return Badge::Download;
    default:
        return Badge::None;
    }
}

bool IsFrame(uint32_t id)
{
    return id >= IconId::AnimationFirst && id <= IconId::AnimationLast;
}
} // namespace

bool CIconLibrary::Knows(uint32_t id)
{
    // Accepts the main window id and the id range from the first animation frame up to DoneError.
    return id == IconId::MainWindow || (id >= IconId::AnimationFirst && id <= IconId::DoneError);
}

QPixmap CIconLibrary::Pixmap(uint32_t id, int size)
{
    // An unknown id, or a size of zero or less, gives a null pixmap.
    if (!Knows(id) || size <= 0)
        return {};
    QPixmap pixmap(size, size);
    // Cleared to transparent first so the area around the camera lets the background through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 32-unit grid onto the pixmap: a 16-pixel icon scales by 0.5 and a 48-pixel one by
    // 1.5.
    painter.scale(size / kGrid, size / kGrid);
    // Non-frame ids use frame 0, which draws the reels unturned; it is not used for an arc.
    const int frame = IsFrame(id) ? int(id - IconId::AnimationFirst) : 0;
    // The reels' spokes repeat every 120 degrees: six frames of 20 degrees make a loop.
    DrawCamera(painter, frame * 120.0 / kFrames);
    if (IsFrame(id))
        DrawActivityArc(painter, frame);
    DrawBadge(painter, BadgeOf(id));
    return pixmap;
}

QIcon CIconLibrary::Icon(uint32_t id)
{
    QIcon icon;
    // An unknown id gives an empty QIcon rather than one holding null pixmaps.
    if (!Knows(id))
        return icon;
    for (const int size : kSizes)
        icon.addPixmap(Pixmap(id, size));
    return icon;
}
