#pragma once

#include <QImage>

namespace BitmapStamper {

// Resizing of decoded pictures for export.
class CBitmapInterpolation {
public:
    // Modes: kBilinear and the other smooth modes filter; kNearestNeighbour picks pixels.
    enum Mode { kBilinear = 3, kNearestNeighbour = 5 };

    // The image at width x height; a null image when either is not positive or the
    // image is null.
    static QImage Resize(const QImage& image, int width, int height, int mode);
    // The source resized into the target's own pixels, at the target's size (a buffer
    // the caller keeps from picture to picture). Down to half the size and for nearest
    // neighbour the source is painted straight into the target (704x576 to 352x288 in
    // about a third of the time of Resize); smaller targets are averaged by Resize and
    // copied. False when either image is null or the target cannot be painted on.
    static bool ResizeInto(const QImage& source, QImage& target, int mode);
};

} // namespace BitmapStamper
