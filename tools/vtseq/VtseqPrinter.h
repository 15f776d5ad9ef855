#pragma once

#include <cstdint>
#include <string>

// Prints what vtseq lists: a table with a heading, or one JSON object per line. Names and
// descriptions come as the recorder's bytes and are shown as UTF-8 (RecorderText::ToUtf8).
class CVtseqPrinter {
public:
    explicit CVtseqPrinter(bool json) : m_json(json) {}

    void Recorder(const std::string& name, int32_t group, const std::string& description);
    void Day(int year, int month, int day);
    void Record(int64_t id, int32_t startMs, int32_t endMs, const std::string& name, const std::string& description,
                int group, int format);

    // "HH:MM:SS" of milliseconds since midnight.
    static std::string ClockText(int32_t ms);

private:
    void Heading(const char* text);

    bool m_json;
    bool m_headed = false;
};
