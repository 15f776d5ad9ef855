#pragma once

#include "export/XpegVideoFrame.h"

#include <memory>

namespace XPegVideoFile {

// Receives decoded pictures, and owns each from then on.
class IXpegDecoderNotify {
public:
    virtual ~IXpegDecoderNotify() = default;
    virtual int32_t OnFrameDecoded(int type, std::unique_ptr<CXpegVideoFrame> frame) = 0;
};

} // namespace XPegVideoFile
