#pragma once

#include "export/XpegVideoFrame.h"

#include <memory>

namespace XPegVideoFile {

// Receives decoded pictures, and owns each from then on.
class IXpegDecoderNotify {
public:
    virtual ~IXpegDecoderNotify() = default;
    virtual int32_t OnFrameDecoded(int type, std::unique_ptr<CXpegVideoFrame> frame) = 0;
    // A picture was decoded but cannot be handed on (it could not be brought to the size
    // or format wanted): a receiver that counts pictures counts it as lost.
    virtual void OnFrameFailed(int /*type*/) {}
};

} // namespace XPegVideoFile
