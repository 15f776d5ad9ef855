#pragma once

#include "export/XpegVideoFrame.h"

#include <cstdint>
#include <string>
#include <vector>

namespace MultiFormatExporter {

// What one completed export run knows of its inputs and its output, for the record kept
// beside the output (see IExportManifest). Picture times are the recorders' own
// (CXpegVideoFrame::m_pictureTime, whole seconds of the recorder's clock).

// Consecutive pictures of one input whose times lie further apart than kGapSeconds.
struct PictureGap {
    int64_t lastBefore = 0; // the time of the picture before the gap
    int64_t firstAfter = 0; // and of the one after it
};

struct InputFacts {
    // Gaps kept per input; more are counted in gapsLeftOut.
    static constexpr size_t kMaxGaps = 1000;
    // Pictures one second apart are consecutive at this resolution; more is a gap.
    static constexpr int64_t kGapSeconds = 1;

    std::string path;
    uint64_t bytes = 0;
    std::string sha256;
    uint64_t pictures = 0; // pictures of the file written to the output
    int64_t firstTime = XPegVideoFile::CXpegVideoFrame::kNoPictureTime;
    int64_t lastTime = XPegVideoFile::CXpegVideoFrame::kNoPictureTime;
    std::vector<PictureGap> gaps;
    uint64_t gapsLeftOut = 0;

    // Takes the next picture's time into the count, the range and the gaps.
    void AddPicture(int64_t time);
};

struct OutputFacts {
    std::string name; // the file name the output is published under (no folder)
    uint64_t bytes = 0;
    std::string sha256;
    uint64_t pictures = 0; // AVI frames
    std::string codec;
    int width = 0;
    int height = 0;
    double frameRate = 0;
};

struct ExportFacts {
    std::vector<InputFacts> inputs; // in the order they were read
    OutputFacts output;
};

inline void InputFacts::AddPicture(int64_t time)
{
    ++pictures;
    if (time == XPegVideoFile::CXpegVideoFrame::kNoPictureTime)
        return;
    if (firstTime == XPegVideoFile::CXpegVideoFrame::kNoPictureTime)
        firstTime = time;
    else if (lastTime != XPegVideoFile::CXpegVideoFrame::kNoPictureTime && time - lastTime > kGapSeconds) {
        if (gaps.size() < kMaxGaps)
            gaps.push_back({lastTime, time});
        else
            ++gapsLeftOut;
    }
    lastTime = time;
}

} // namespace MultiFormatExporter
