/*
 * Holds one stamp item's settings together with the font the stamper made from them. Copies
 * duplicate that font, so each item owns its own.
 */
#include "export/BitmapStampItem.h"

#include <QFont>

namespace BitmapStamper {

// A new item's base time is the moment the item was created.
CBitmapStampItem::CBitmapStampItem() : m_baseTime(COleDateTime::GetCurrentTime()) {}

CBitmapStampItem::~CBitmapStampItem() = default;

CBitmapStampItem::CBitmapStampItem(const CBitmapStampItem& other)
{
    *this = other;
}

CBitmapStampItem& CBitmapStampItem::operator=(const CBitmapStampItem& other)
{
    if (this == &other)
        return *this;
    m_kind = other.m_kind;
    m_id = other.m_id;
    m_text = other.m_text;
    m_baseTime = other.m_baseTime;
    m_timeFormat = other.m_timeFormat;
    m_attributeMask = other.m_attributeMask;
    m_formatFlags = other.m_formatFlags;
    m_backgroundFlags = other.m_backgroundFlags;
    m_x = other.m_x;
    m_y = other.m_y;
    m_width = other.m_width;
    m_height = other.m_height;
    m_font = other.m_font;
    m_textColour = other.m_textColour;
    m_boxColour = other.m_boxColour;
    m_shadowColour = other.m_shadowColour;
    // The made font is owned through a unique pointer, so a copy gets a new QFont rather than
    // sharing the other item's.
    m_madeFont = other.m_madeFont ? std::make_unique<QFont>(*other.m_madeFont) : nullptr;
    m_madeFrom = other.m_madeFrom;
    return *this;
}

std::string CBitmapStampItem::GetText() const
{
    return m_text;
}

void CBitmapStampItem::SetText(const std::string& text)
{
    m_text = text;
}

size_t CBitmapStampItem::GetTextLength() const
{
    return m_text.size();
}

const QFont* CBitmapStampItem::GetFont() const
{
    return m_madeFont.get();
}

void CBitmapStampItem::SetMadeFont(const QFont& font, const LogFont& record)
{
    m_madeFont = std::make_unique<QFont>(font);
    m_madeFrom = record;
}

bool CBitmapStampItem::FontIsCurrent() const
{
    // The whole record is compared, so any change to m_font, even to the face name alone, makes
    // the stamper build a new font.
    return m_madeFont && m_madeFrom == m_font;
}

} // namespace BitmapStamper
