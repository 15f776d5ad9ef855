/*
 * Resizes pictures with Qt, either into a new image or into a buffer the caller keeps. ResizeInto
 * paints the source straight into the target when the painter's sampling suffices. Otherwise it
 * scales a new image with Resize, converts it to the target's format and copies it in row by row.
 */
#include "export/BitmapInterpolation.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace BitmapStamper {

namespace {

Qt::TransformationMode Transformation(int mode)
{
    // Every mode other than nearest neighbour maps to Qt's smooth filtering.
    return mode == CBitmapInterpolation::kNearestNeighbour ? Qt::FastTransformation : Qt::SmoothTransformation;
}

// Painting scaled samples each target pixel from at most two source pixels a side, which
// averages the whole source only down to half the size; smaller targets need the
// area-averaging scaler.
bool PainterIsExact(const QImage& source, const QImage& target, int mode)
{
    return mode == CBitmapInterpolation::kNearestNeighbour ||
           (target.width() * 2 >= source.width() && target.height() * 2 >= source.height());
}

bool PaintScaled(const QImage& source, QImage& target, int mode)
{
    QPainter painter;
    if (!painter.begin(&target))
        return false;
    // Source composition replaces the target's pixels, alpha included, rather than blending over
    // the previous picture.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, mode != CBitmapInterpolation::kNearestNeighbour);
    painter.drawImage(target.rect(), source);
    return true;
}

bool CopyScaled(const QImage& source, QImage& target, int mode)
{
    QImage scaled = CBitmapInterpolation::Resize(source, target.width(), target.height(), mode);
    if (scaled.format() != target.format())
        scaled.convertTo(target.format());
    if (scaled.isNull())
        return false;
    // Rows are copied only up to the shorter line length, because the two images' line lengths may
    // differ.
    const size_t rowBytes = static_cast<size_t>(std::min(scaled.bytesPerLine(), target.bytesPerLine()));
    for (int y = 0; y < target.height(); ++y)
        std::memcpy(target.scanLine(y), scaled.constScanLine(y), rowBytes);
    return true;
}

} // namespace

QImage CBitmapInterpolation::Resize(const QImage& image, int width, int height, int mode)
{
    if (image.isNull() || width <= 0 || height <= 0)
        return QImage();
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Transformation(mode));
}

bool CBitmapInterpolation::ResizeInto(const QImage& source, QImage& target, int mode)
{
    if (source.isNull() || target.isNull())
        return false;
    if (PainterIsExact(source, target, mode))
        return PaintScaled(source, target, mode);
    return CopyScaled(source, target, mode);
}

} // namespace BitmapStamper
