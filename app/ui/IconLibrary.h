#pragma once

#include <QIcon>
#include <QPixmap>

#include <cstdint>

// ClipHarvest's icons (IconId), painted by the program at each size a tray or window asks
// for: a video camera with two film reels; the animation frames turn the reels and run an
// arc around the lens; badges mark "done" and failures.
class CIconLibrary {
public:
    // The icon of `id`, or a null icon for an id the library does not know.
    static QIcon Icon(uint32_t id);
    // One painted picture of `id`, `size` pixels square (null for an unknown id).
    static QPixmap Pixmap(uint32_t id, int size);
    static bool Knows(uint32_t id);
};
