#pragma once

// Stand-in declaration of the MPEG-2 frame decoder until its own header lands in this tree.

#include "snapshot/SnapshotPicture.h"

#include <cstddef>
#include <cstdint>

class CMPEG2Frame {
public:
    int Decode(const uint8_t* bytes, size_t length, CSnapshotPicture& picture);
};
