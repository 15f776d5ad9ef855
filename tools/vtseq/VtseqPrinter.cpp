/*
 * Turns recorder, day and record rows into either one JSON object per line or a text table whose
 * heading is printed once, above the first text row. Each row method first converts the name and
 * description to UTF-8, then branches on m_json. Heading latches m_headed, so later rows add no
 * heading. Start and end times arrive as milliseconds since midnight and are shown through
 * ClockText.
 */
#include "tools/vtseq/VtseqPrinter.h"

#include "platform/JsonText.h"
#include "platform/RecorderText.h"

#include <cstdio>

namespace {

// The text followed by spaces up to `width` characters (UTF-8 counts by character).
std::string PaddedRight(const std::string& text, size_t width)
{
    // Counts characters rather than bytes by skipping UTF-8 continuation bytes (10xxxxxx). For
    // example, "Zürich" is 7 bytes but 6 characters, so a width of 18 adds 12 spaces.
    size_t characters = 0;
    for (char c : text)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // Text already at or over the width comes back whole, never cut, so a long name pushes the
    // rest of its row to the right.
    return characters >= width ? text : text + std::string(width - characters, ' ');
}

} // namespace

std::string CVtseqPrinter::ClockText(int32_t ms)
{
    // Negative times show as 00:00:00. For 3723000 ms, total is 3723, giving "01:02:03". Hours do
    // not wrap, so 90000000 ms shows as "25:00:00".
    const int64_t total = ms < 0 ? 0 : ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                  static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
    return text;
}

void CVtseqPrinter::Heading(const char* text)
{
    // Once any heading has been asked for, no later one prints, even for a different kind of row.
    // In JSON mode the flag is set but nothing is ever printed.
    if (!m_json && !m_headed)
        std::puts(text);
    m_headed = true;
}

void CVtseqPrinter::Recorder(const std::string& recorderName, int32_t group, const std::string& recorderDescription)
{
    const std::string name = RecorderText::ToUtf8(recorderName);
    const std::string description = RecorderText::ToUtf8(recorderDescription);
    if (m_json) {
        std::printf("{\"name\":%s,\"group\":%d,\"description\":%s}\n", JsonString(name).c_str(), group,
                    JsonString(description).c_str());
        return;
    }
    Heading("NAME                GROUP  DESCRIPTION");
    std::printf("%s %6d  %s\n", PaddedRight(name, 18).c_str(), group, description.c_str());
}

void CVtseqPrinter::Day(int year, int month, int day)
{
    if (m_json) {
        // The JSON object carries both the bare day number and the full date built from the
        // requested year and month.
        std::printf("{\"day\":%d,\"date\":\"%04d-%02d-%02d\"}\n", day, year, month, day);
        return;
    }
    Heading("DAY");
    std::printf("%04d-%02d-%02d\n", year, month, day);
}

void CVtseqPrinter::Record(int64_t id, int32_t startMs, int32_t endMs, const std::string& recorderName,
                           const std::string& recorderDescription, int group, int format)
{
    const std::string name = RecorderText::ToUtf8(recorderName);
    const std::string description = RecorderText::ToUtf8(recorderDescription);
    if (m_json) {
        std::printf("{\"id\":%lld,\"name\":%s,\"description\":%s,\"group\":%d,\"format\":%d,\"start\":\"%s\","
                    "\"start_ms\":%d,\"end\":\"%s\",\"end_ms\":%d}\n",
                    static_cast<long long>(id), JsonString(name).c_str(), JsonString(description).c_str(), group,
                    format, ClockText(startMs).c_str(), startMs, ClockText(endMs).c_str(), endMs);
        return;
    }
    Heading("ID                START     END       GROUP FORMAT  NAME / DESCRIPTION");
    std::printf("%-16lld  %s  %s  %5d %6d  %s / %s\n", static_cast<long long>(id), ClockText(startMs).c_str(),
                ClockText(endMs).c_str(), group, format, name.c_str(), description.c_str());
}
