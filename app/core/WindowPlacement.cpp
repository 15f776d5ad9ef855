/*
 * Fits a saved window rectangle onto the current screens, picking the screen with the largest
 * overlap.
 */
#include "app/core/WindowPlacement.h"

#include <algorithm>

namespace {
qint64 Area(const QRect& rect)
{
    return rect.isValid() ? static_cast<qint64>(rect.width()) * rect.height() : 0;
}
} // namespace

QRect ClampToScreens(const QRect& rect, const QList<QRect>& screens)
{
    if (!rect.isValid() || screens.isEmpty())
        return {};
    const QRect* best = &screens.front();
    qint64 bestArea = -1;
    for (const QRect& screen : screens) {
        if (screen.contains(rect))
            return rect;
        const qint64 area = Area(screen.intersected(rect));
        if (area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    QRect fitted(rect.topLeft(), QSize(std::min(rect.width(), best->width()), std::min(rect.height(), best->height())));
    // right()+1 is one past the screen's edge, so the window's left edge stays on the screen; e.g.
    // a 400-wide rectangle at x 1800 on a 1920-wide screen starting at 0 moves to x 1520.
    fitted.moveLeft(std::clamp(fitted.left(), best->left(), best->right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), best->top(), best->bottom() + 1 - fitted.height()));
    return fitted;
}
