#pragma once

#include "export/XpegDecoderNotify.h"

#include <memory>

namespace XPegVideoFile {

// Forwards decoded pictures to the sink given at construction while enabled. A frame that
// is not handed on is released here.
class CXpegDecoderNotifyCommon {
public:
    explicit CXpegDecoderNotifyCommon(IXpegDecoderNotify* sink) : m_enabled(sink != nullptr), m_sink(sink) {}
    virtual ~CXpegDecoderNotifyCommon() = default;

    virtual int32_t NotifyFrame(int type, std::unique_ptr<CXpegVideoFrame> frame)
    {
        if (m_enabled && frame)
            m_sink->OnFrameDecoded(type, std::move(frame));
        return 0;
    }

protected:
    void SetFrameNotifyEnabled(bool enabled) { m_enabled = enabled && m_sink != nullptr; }

private:
    bool m_enabled;
    IXpegDecoderNotify* m_sink;
};

} // namespace XPegVideoFile
