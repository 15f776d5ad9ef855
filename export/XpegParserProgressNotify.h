#pragma once

namespace XPegVideoFile {

// Hears how far a file decode has come.
class IXpegParserProgressNotify {
public:
    virtual ~IXpegParserProgressNotify() = default;
    virtual int OnParserProgress(int type, float percent, int reserved) = 0;
    virtual int OnParserFinished(int type, bool aborted) = 0;
};

} // namespace XPegVideoFile
