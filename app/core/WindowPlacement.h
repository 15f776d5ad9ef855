#pragma once

#include <QList>
#include <QRect>

// A saved window rectangle made fit for the screens there are now (a screen may have gone
// since it was saved): kept when it lies within one screen's area; otherwise moved onto the
// screen it overlaps most (the first when it overlaps none) and shrunk to fit it. An empty
// rectangle, or no screen, gives an invalid one (keep the default placement).
QRect ClampToScreens(const QRect& rect, const QList<QRect>& screens);
