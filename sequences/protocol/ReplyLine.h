#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One logical reply line of a CGI recorder: items separated by ",", each "key=value"
// split at the first "=". Leading "," and " " before an item are skipped; keys compare
// exactly (case-sensitive); an item without "=" carries no value and is ignored; when a
// key occurs twice the first one counts. The line is viewed, not copied: it must outlive
// the CReplyLine.
//
// Texts are the recorder's bytes as they came, in its own encoding: a channel name goes back
// to the recorder in later requests. They become UTF-8 only where they are shown
// (platform/RecorderText.h).
//
// Each typed read stores the value, or the caller's default when the key is absent, and
// returns whether the key was present. Numbers are read as C's atol/atoi read them; the
// 16- and 8-bit reads keep the low bits of the 32-bit value.
class CReplyLine {
public:
    explicit CReplyLine(std::string_view line) : m_line(line) {}

    std::optional<std::string_view> Find(std::string_view key) const;
    bool Has(std::string_view key) const { return Find(key).has_value(); }

    bool ReadText(std::string_view key, std::string& out, std::string_view fallback = {}) const;
    bool ReadInt32(std::string_view key, int32_t& out, int32_t fallback) const;
    bool ReadInt64(std::string_view key, int64_t& out, int64_t fallback) const;
    bool ReadInt16(std::string_view key, int16_t& out, int16_t fallback) const;
    bool ReadUInt8(std::string_view key, uint8_t& out, uint8_t fallback) const;
    // A time of day "hours:minutes:seconds" as milliseconds since midnight.
    bool ReadClockMs(std::string_view key, int32_t& out, int32_t fallback) const;

private:
    std::string_view m_line;
};

// "H:M:S" (each part decimal, missing parts 0) as ((H * 60 + M) * 60 + S) * 1000,
// computed without overflow and kept in the low 32 bits.
int32_t ClockTextToMs(std::string_view text);
