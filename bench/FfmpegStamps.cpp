/*
 * Builds the ffmpeg filter text for the peer's stamps: ScaleAndStamp chains a bilinear scale with
 * three drawtext filters made by DrawText, and EpochOf turns a "YYYY-MM-DD HH:MM:SS" time into the
 * seconds that start the clock stamp.
 */
#include "bench/FfmpegStamps.h"

#include <ctime>

namespace FfmpegStamps {

namespace {

// `text` at `placement`; `boxed` puts the export's translucent box behind it.
std::string DrawText(const std::string& placement, const std::string& text, bool boxed)
{
    std::string filter = std::string("drawtext=fontfile=") + kFont +
                         ":fontsize=11:fontcolor=white:shadowcolor=black@0.6:shadowx=1:shadowy=1:" + placement +
                         ":text='" + text + "'";
    // Only the center and camera names get the box; the clock is drawn without one.
    if (boxed)
        filter += ":box=1:boxcolor=0x8CA0B4@0.75";
    return filter;
}

} // namespace

long long EpochOf(const std::string& text)
{
    std::tm fields{};
    strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &fields);
    // timegm reads the fields as UTC, where mktime would apply the local zone.
    return static_cast<long long>(timegm(&fields));
}

std::string ScaleAndStamp(int width, int height, const std::string& center, const std::string& camera,
                          long long startEpoch)
{
    // The colons are escaped so the filter parser keeps the expansion whole. With startEpoch 1000,
    // a picture at pts 2 s shows the UTC time of second 1002.
    const std::string clock = "%{pts\\:gmtime\\:" + std::to_string(startEpoch) + "}";
    return "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=bilinear," +
           DrawText("x=2:y=2", center, true) + "," + DrawText("x=w-tw-4:y=2", clock, false) + "," +
           DrawText("x=w-tw-4:y=h-th-4", camera, true);
}

} // namespace FfmpegStamps
