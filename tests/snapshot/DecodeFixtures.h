#pragma once

#include "snapshot/SnapshotPicture.h"
#include "tests/export/ExportFixtures.h"

#include <string>

// Helpers of the snapshot decoding tests.

// Peak signal-to-noise ratio of a snapshot picture (24-bit, padded rows) against a 32-bit
// picture ffmpeg decoded; 0 when the sizes differ.
double PicturePsnr(const CSnapshotPicture& picture, const Bytes& reference, int width, int height);
// The first picture ffmpeg decodes from a file.
Bytes FirstFfmpegPicture(const std::string& path, int width, int height);
// A picture with recognisable contents, to show that a refused decode leaves it alone.
CSnapshotPicture MarkedPicture();
bool IsMarkedPicture(const CSnapshotPicture& picture);
