#include "tools/recorder-sim/LiveSnapshot.h"

#include "tools/recorder-sim/RecorderFrame.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

constexpr size_t kSoiBytes = 2;
constexpr int64_t kMaxCamera = UINT32_MAX;

// `jpeg` made `bytes` long with comment segments right after its FF D8, unless it is that
// long already or too close to it for a segment.
void Pad(std::string& jpeg, size_t bytes)
{
    if (jpeg.size() < kSoiBytes || bytes < jpeg.size() + CRecorderFrame::kMinPaddingBytes)
        return;
    jpeg.insert(kSoiBytes, CRecorderFrame::Padding(bytes - jpeg.size()));
}

} // namespace

CLiveSnapshot::CLiveSnapshot(int width, int height)
    : m_encoder(width, height)
{
}

CHttpReply CLiveSnapshot::Reply(const CCgiQuery& query, const SFaults& faults)
{
    const std::optional<int64_t> camera = query.ItemNumber(kCameraItem);
    if (!camera || *camera < 0 || *camera > kMaxCamera)
        return CHttpReply::Page(404);
    std::string error;
    std::optional<std::string> jpeg;
    {
        std::lock_guard lock(m_mutex);
        // The encoder draws the camera's number in eight blocks.
        jpeg = m_encoder.Encode(static_cast<int>(*camera & 0xFF), m_served++, error);
    }
    if (!jpeg) {
        std::fprintf(stderr, "recorder-sim: cannot make a live picture: %s\n", error.c_str());
        return CHttpReply::Page(500);
    }
    if (faults.pictureBytes)
        Pad(*jpeg, static_cast<size_t>(*faults.pictureBytes));
    CHttpReply reply(200, CReplyBody::FromBytes(std::move(*jpeg)));
    reply.SetContentType("image/jpeg");
    return reply;
}
