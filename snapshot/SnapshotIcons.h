#pragma once

#include <QImage>

#include <array>

// The three status icons of the snapshot control, 32 x 32 pixels, drawn once by code:
// fetching (a green disc with a play mark), failed (a red disc with a cross) and stopped
// (a slate disc with a square). They keep the numbers the control's resources give them.
class CSnapshotIcons {
public:
    static constexpr int kSize = 32;
    static constexpr int kFetching = 201;
    static constexpr int kFailed = 202;
    static constexpr int kStopped = 203;

    CSnapshotIcons();

    // The icon with that number; null image for any other number.
    const QImage& Icon(int id) const;

private:
    std::array<QImage, 3> m_icons;
    QImage m_none;
};
