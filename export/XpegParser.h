#pragma once

#include "export/XpegAbortCommon.h"
#include "export/XpegParserNotifyCommon.h"

namespace XPegVideoFile {

// A reader of some source of payloads: abortable, and notifying a sink.
class CXpegParser : public CXpegAbortCommon, public CXpegParserNotifyCommon {
public:
    explicit CXpegParser(IXpegParserNotify* sink) : CXpegParserNotifyCommon(sink) {}
    ~CXpegParser() override = default;

    // Percent of the source walked so far.
    virtual float GetProgress() const = 0;
};

} // namespace XPegVideoFile
