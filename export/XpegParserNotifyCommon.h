#pragma once

#include "export/XpegParserNotify.h"

namespace XPegVideoFile {

// Forwards a reader's notifications to the sink given at construction (none: nothing is
// forwarded). Decoding subclasses override NotifyData to see every payload first.
class CXpegParserNotifyCommon {
public:
    explicit CXpegParserNotifyCommon(IXpegParserNotify* sink) : m_enabled(sink != nullptr), m_sink(sink) {}
    virtual ~CXpegParserNotifyCommon() = default;

    virtual int32_t NotifyData(int type, const uint8_t* data, uint32_t size, uint64_t pts, uint64_t dts)
    {
        if (m_enabled)
            m_sink->OnParserData(type, data, size, pts, dts);
        return 0;
    }
    virtual int32_t NotifyEnd(int type, bool aborted)
    {
        if (m_enabled)
            m_sink->OnParserEnd(type, aborted);
        return 0;
    }

protected:
    void SetNotifyEnabled(bool enabled) { m_enabled = enabled && m_sink != nullptr; }
    IXpegParserNotify* ParserSink() const { return m_sink; }

private:
    bool m_enabled;
    IXpegParserNotify* m_sink;
};

} // namespace XPegVideoFile
