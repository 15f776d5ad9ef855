#pragma once

#include "export/BitmapStampItem.h"
#include "export/XpegVideoFrame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MultiFormatExporter {

// One downloaded file handed to the exporter, with what to stamp on its pictures.
class CMultiformatExporterInput {
public:
    CMultiformatExporterInput() = default;
    CMultiformatExporterInput(const CMultiformatExporterInput& other);
    CMultiformatExporterInput& operator=(const CMultiformatExporterInput& other);
    CMultiformatExporterInput(CMultiformatExporterInput&&) = default;
    CMultiformatExporterInput& operator=(CMultiformatExporterInput&&) = default;

    // The stream type of a file from its extension, letter case ignored: ".mpg" 0, ".mp4" 1,
    // ".avi" 2, anything else -1.
    static int TypeOfPath(const std::string& path);

    int32_t m_type = -1;
    std::string m_path;
    uint32_t m_stamp = 0;     // non-zero: stamp this file's pictures
    uint32_t m_split = 0;     // carried, not acted on: the export is one file
    uint64_t m_splitSize = 0;
    uint32_t m_tag = 0;       // the caller's own value, copied into the progress record
    // Pictures whose own time (CXpegVideoFrame::m_pictureTime) lies before m_keepFrom or at
    // or after m_keepTo are left out; kNoPictureTime leaves that side open. Pictures
    // without a time of their own are all kept.
    int64_t m_keepFrom = XPegVideoFile::CXpegVideoFrame::kNoPictureTime;
    int64_t m_keepTo = XPegVideoFile::CXpegVideoFrame::kNoPictureTime;
    // IANA name of the zone the recorder's clock runs in ("": the machine's), whose
    // abbreviation date and time stamps show.
    std::string m_timeZone;
    std::vector<std::unique_ptr<BitmapStamper::CBitmapStampItem>> m_items;
};

} // namespace MultiFormatExporter
