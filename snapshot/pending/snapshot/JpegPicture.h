#pragma once

// Stand-in declaration of the JPEG decoder until its own header lands in this tree.

#include "snapshot/SnapshotPicture.h"

#include <cstddef>
#include <cstdint>
#include <string>

bool DecodeJpegFile(const std::string& path, CSnapshotPicture& picture);
bool DecodeJpegBuffer(const uint8_t* bytes, size_t length, CSnapshotPicture& picture);
