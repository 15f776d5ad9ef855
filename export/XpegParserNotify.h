#pragma once

#include <cstdint>

namespace XPegVideoFile {

// Receives what a reader finds. `data` is valid only during the call.
class IXpegParserNotify {
public:
    virtual ~IXpegParserNotify() = default;
    virtual int32_t OnParserData(int type, const uint8_t* data, uint32_t size, uint64_t pts, uint64_t dts) = 0;
    // Once per walk that ends by abort or at the end of the data.
    virtual int32_t OnParserEnd(int type, bool aborted) = 0;
};

} // namespace XPegVideoFile
