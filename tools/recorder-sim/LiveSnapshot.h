#pragma once

#include "tools/recorder-sim/CgiQuery.h"
#include "tools/recorder-sim/FaultPlan.h"
#include "tools/recorder-sim/HttpReply.h"
#include "tools/recorder-sim/JpegPictureEncoder.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

// The cameras' live pictures, as "treal.jpg?60,1,N" asks for camera N: a plain HTTP reply
// with a JPEG of the test pattern and the camera's number drawn in. Every request gets a new
// picture: the pattern moves on with the count of pictures served (by every connection).
class CLiveSnapshot {
public:
    static constexpr std::string_view kCgi = "treal.jpg";
    // Where the camera number stands among the query's items.
    static constexpr size_t kCameraItem = 2;

    // Pictures of `width` × `height` (both even).
    CLiveSnapshot(int width, int height);

    // 200 "image/jpeg" with the picture (padded with comment segments to the big-picture
    // fault's size), 404 when the query names no camera, 500 when encoding failed.
    CHttpReply Reply(const CCgiQuery& query, const SFaults& faults);

private:
    std::mutex m_mutex; // one encoder serves every connection
    CJpegPictureEncoder m_encoder;
    int64_t m_served = 0;
};
