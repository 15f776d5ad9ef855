#pragma once

#include "export/XpegDecoderNotifyCommon.h"

namespace XPegVideoFile {

// The decoding side of a file decoder.
class CXpegDecoderCommon : public CXpegDecoderNotifyCommon {
public:
    explicit CXpegDecoderCommon(IXpegDecoderNotify* sink) : CXpegDecoderNotifyCommon(sink) {}
    ~CXpegDecoderCommon() override = default;
    virtual int32_t Flush() { return 0; }
};

} // namespace XPegVideoFile
