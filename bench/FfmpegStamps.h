#pragma once

// The stamps of ClipHarvest's export as ffmpeg filters, for the benches that set ffmpeg to do
// the same work: a bilinear scale, then white text of the export's font height with a
// shadow 1 pixel right and down, the center name on a translucent box at the top left, the
// date and time at the top right and the camera name on a box at the bottom right.

#include <string>

namespace FfmpegStamps {

// The font the filters draw with (fonts-dejavu-core).
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Seconds since 1970 of "YYYY-MM-DD HH:MM:SS" read as UTC.
long long EpochOf(const std::string& text);

// Scales to `width` x `height` and stamps the texts; the date and time run from `startEpoch`
// on with each picture's timestamp.
std::string ScaleAndStamp(int width, int height, const std::string& center, const std::string& camera,
                          long long startEpoch);

} // namespace FfmpegStamps
