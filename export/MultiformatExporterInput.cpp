/*
 * Gives inputs a deep copy, so that each copy owns stamp items of its own, and maps a path to its
 * stream type.
 */
#include "export/MultiformatExporterInput.h"

#include "export/StreamType.h"

namespace MultiFormatExporter {

CMultiformatExporterInput::CMultiformatExporterInput(const CMultiformatExporterInput& other)
{
    *this = other;
}

CMultiformatExporterInput& CMultiformatExporterInput::operator=(const CMultiformatExporterInput& other)
{
    // Without this check, clearing m_items below would also empty other's items before they were
    // copied.
    if (this == &other)
        return *this;
    m_type = other.m_type;
    m_path = other.m_path;
    m_stamp = other.m_stamp;
    m_split = other.m_split;
    m_splitSize = other.m_splitSize;
    m_tag = other.m_tag;
    m_keepFrom = other.m_keepFrom;
    m_keepTo = other.m_keepTo;
    m_timeZone = other.m_timeZone;
    // Each item is duplicated, because a unique_ptr cannot be shared between the two inputs.
    m_items.clear();
    for (const auto& item : other.m_items)
        m_items.push_back(std::make_unique<BitmapStamper::CBitmapStampItem>(*item));
    return *this;
}

int CMultiformatExporterInput::TypeOfPath(const std::string& path)
{
    return XPegVideoFile::StreamTypeOfPath(path);
}

} // namespace MultiFormatExporter
