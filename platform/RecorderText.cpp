#include "platform/RecorderText.h"

#include <cstdint>

namespace RecorderText {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// Characters of the Windows-1252 bytes 0x80 to 0x9F; 0 where the code page defines none.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

uint8_t ByteAt(std::string_view text, size_t pos)
{
    return static_cast<uint8_t>(text[pos]);
}

enum class Step { Valid, Invalid, Incomplete };

// The UTF-8 sequence at `pos`: Valid with its length; Incomplete when its bytes are right
// so far but the text ends before it does; Invalid otherwise (stray continuation bytes,
// overlong forms, surrogates, values above U+10FFFF).
Step ReadSequence(std::string_view text, size_t pos, size_t& length)
{
    const uint8_t lead = ByteAt(text, pos);
    uint8_t low = 0x80; // range of the second byte
    uint8_t high = 0xBF;
    if (lead < 0x80) {
        length = 1;
        return Step::Valid;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return Step::Invalid;
    }
    for (size_t k = 1; k < length; ++k) {
        if (pos + k >= text.size())
            return Step::Incomplete;
        const uint8_t next = ByteAt(text, pos + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return Step::Invalid;
    }
    return Step::Valid;
}

void AppendCodePoint(uint32_t codePoint, std::string& out)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Valid UTF-8 as it is, with its control characters replaced.
void AppendValidUtf8(std::string_view text, std::string& out)
{
    size_t run = 0; // start of the bytes not yet appended
    for (size_t i = 0; i < text.size();) {
        const uint8_t byte = ByteAt(text, i);
        size_t length = 1;
        bool control = byte < 0x20 || byte == 0x7F;
        if (byte == 0xC2) { // U+0080 to U+00BF: C1 controls below U+00A0
            length = 2;
            control = ByteAt(text, i + 1) < 0xA0;
        }
        if (control) {
            out.append(text.substr(run, i - run));
            out += kReplacement;
            run = i + length;
        }
        i += length;
    }
    out.append(text.substr(run));
}

void AppendWindows1252(std::string_view text, std::string& out)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t byte = ByteAt(text, i);
        const uint32_t codePoint = byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
        if (codePoint == 0 || codePoint < 0x20 || codePoint == 0x7F)
            out += kReplacement;
        else
            AppendCodePoint(codePoint, out);
    }
}

} // namespace

void AppendUtf8(std::string_view bytes, Ending ending, std::string& out)
{
    size_t validEnd = 0;
    bool beyondAscii = false;
    Step stop = Step::Valid;
    while (validEnd < bytes.size()) {
        size_t length = 0;
        stop = ReadSequence(bytes, validEnd, length);
        if (stop != Step::Valid)
            break;
        beyondAscii = beyondAscii || length > 1;
        validEnd += length;
    }
    const bool cutShort = stop == Step::Incomplete && (ending == Ending::AtLimit || beyondAscii);
    if (stop == Step::Valid || cutShort)
        AppendValidUtf8(bytes.substr(0, validEnd), out);
    else
        AppendWindows1252(bytes, out);
}

std::string ToUtf8(std::string_view bytes, Ending ending)
{
    std::string out;
    out.reserve(bytes.size());
    AppendUtf8(bytes, ending, out);
    return out;
}

} // namespace RecorderText
