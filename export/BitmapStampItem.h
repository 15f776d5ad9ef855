#pragma once

#include "platform/OleDateTime.h"

#include <cstdint>
#include <memory>
#include <string>

class QFont;

namespace BitmapStamper {

// A logical font as a text item records it. The height is in pixels (negative: the
// character height; positive: the cell height, treated alike); weight 100..900, 700 being
// bold, 0 the default; quality 1 draft, 2 proof, 4 antialiased, 5 and 6 smoothed.
struct LogFont {
    int32_t height = -11;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 700;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 4;
    uint8_t pitchAndFamily = 0;
    std::string faceName = "MS Shell Dlg 2";

    bool operator==(const LogFont& other) const = default;
};

// What an item draws.
enum StampKind : int {
    kPlainText = 0,
    kCenterName = 1,  // the text, or the stamper's center text when empty
    kCameraName = 2,  // the text, or the stamper's camera text when empty
    kDateTime = 3,    // the base time moved on by the frames stamped, in the time format
    kFurtherText = 4, // the text, or the stamper's further text when empty
};

// Which of an item's settings count (m_attributeMask).
enum StampAttribute : uint32_t {
    kPlaceValid = 0x4,
    kSizeValid = 0x8,
    kFontValid = 0x10,
    kBackgroundValid = 0x20,
};

// How the text is laid out in its rectangle (m_formatFlags); other bits are ignored.
enum StampFormat : uint32_t {
    kFormatCenter = 0x1,         // centred horizontally
    kFormatRight = 0x2,          // aligned right (else left)
    kFormatVCenter = 0x4,        // centred vertically (else top)
    kFormatOneLine = 0x20,       // one line, no wrapping (else wrapped, whole lines only)
    kFormatNoClip = 0x100,       // may draw outside its rectangle
    kFormatEllipsisChar = 0x8000, // cut with "…" at a character when too long
    kFormatEllipsisWord = 0x40000, // cut with "…" after a whole word when too long
};

// What is drawn behind the text (m_backgroundFlags); other bits are ignored.
enum StampBackground : uint32_t {
    kBackgroundBox = 0x80,       // a box of the box colour behind the text
    kBackgroundShadow = 0x100,   // the text once more in the shadow colour, 1 px right and down
    kBackgroundOutline = 0x200,  // the box outlined with an opaque pen of the box colour
    kBackgroundFullWidth = 0x400, // the box spans the whole picture width
    kBackgroundToRight = 0x800,  // the box runs on to the right edge of the picture
};

// One text to stamp onto pictures, with its place, font and colours (ARGB). The
// stamper makes the item's QFont from the font record when it first draws the item.
class CBitmapStampItem {
public:
    CBitmapStampItem();
    virtual ~CBitmapStampItem();
    // Copies every setting and the font made so far.
    CBitmapStampItem(const CBitmapStampItem& other);
    CBitmapStampItem& operator=(const CBitmapStampItem& other);

    virtual std::string GetText() const;
    virtual void SetText(const std::string& text);
    // In bytes of the UTF-8 text.
    virtual size_t GetTextLength() const;
    // The font made from m_font, or null before one was made.
    virtual const QFont* GetFont() const;

    // Keeps `font` as the one made from `record`.
    void SetMadeFont(const QFont& font, const LogFont& record);
    // True when a font was made and m_font has not changed since.
    bool FontIsCurrent() const;

    int m_kind = kPlainText;
    // Given by the stamper when the item is added; -1 when it was refused.
    int m_id = 0;
    std::string m_text;
    COleDateTime m_baseTime;
    std::string m_timeFormat = "%X %x";
    uint32_t m_attributeMask = 63;
    uint32_t m_formatFlags = 0x8840;
    uint32_t m_backgroundFlags = 0x580;
    // m_y -1 puts the text on the bottom line.
    int m_x = 0;
    int m_y = 0;
    // 0 reaches to the right or bottom edge of the picture.
    int m_width = 0;
    int m_height = 0;
    LogFont m_font;
    uint32_t m_textColour = 0xFFFFFFFF;
    uint32_t m_boxColour = 0xBE8CA0B4;
    uint32_t m_shadowColour = 0x99000000;

private:
    std::unique_ptr<QFont> m_madeFont;
    LogFont m_madeFrom;
};

} // namespace BitmapStamper
