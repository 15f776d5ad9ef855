/*
 * Draws the three status icons once, at construction, as 32 x 32 transparent images. Each one
 * starts from the same outlined disc and gets its own white mark painted over it. Icon finds an
 * image by its id's offset from kFetching.
 */
#include "snapshot/SnapshotIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The disc is inset by 2 pixels so that its 2-pixel outline stays inside the 32-pixel image.
QImage Disc(const QColor& colour)
{
    QImage image(CSnapshotIcons::kSize, CSnapshotIcons::kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour.darker(160), 2));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(2, 2, 28, 28));
    return image;
}

QImage Fetching()
{
    QImage image = Disc(QColor(40, 170, 60));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath play;
    play.moveTo(12, 9);
    play.lineTo(23, 16);
    play.lineTo(12, 23);
    play.closeSubpath();
    painter.fillPath(play, Qt::white);
    return image;
}

QImage Failed()
{
    QImage image = Disc(QColor(210, 40, 40));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(11, 11), QPointF(21, 21));
    painter.drawLine(QPointF(21, 11), QPointF(11, 21));
    return image;
}

QImage Stopped()
{
    QImage image = Disc(QColor(70, 80, 95));
    QPainter painter(&image);
    painter.fillRect(QRect(11, 11, 10, 10), Qt::white);
    return image;
}

} // namespace

// The order has to follow the ids, because Icon indexes by id - kFetching.
CSnapshotIcons::CSnapshotIcons() : m_icons{Fetching(), Failed(), Stopped()} {}

const QImage& CSnapshotIcons::Icon(int id) const
{
    // Any id outside 201 to 203, such as 200 or 204, gets the null m_none and never indexes the
    // array. Id 202 gives index 1.
    if (id < kFetching || id > kStopped)
        return m_none;
    return m_icons[static_cast<size_t>(id - kFetching)];
}
