#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One stretch of video inside a record.
struct SSequence {
    int32_t id = 0;
    int32_t startMs = 0;    // time of day, ms since midnight
    int32_t durationMs = 0; // at most one day
};

struct SChannel {
    std::string name;
    int32_t group = 0;
    std::string description;
};

struct SRecord {
    int64_t id = 0;
    std::string channel;
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    std::string description;
    int32_t group = 0;
    int32_t format = 0;
    std::string remoteIp; // empty when the record has none
    std::vector<SSequence> sequences;

    // The record spans from its earliest sequence start to its latest sequence end
    // (0 and 0 for a record without sequences).
    int32_t StartMs() const;
    int32_t SpanMs() const;
    // Clients send only the low 32 bits of a record id.
    bool HasLow32(uint32_t low) const { return static_cast<uint32_t>(id) == low; }
};

// The channels and stored records the simulated recorder offers, read from catalogue text:
// one entry a line, "kind|key=value|key=value...", '#' comment lines, blank lines ignored.
class CCatalogue {
public:
    // Reads the whole text; on the first bad line gives false and `error` names the line.
    bool Load(std::string_view text, std::string& error);
    bool LoadFile(const std::string& path, std::string& error);
    // A small recorder for demonstrations, used when no catalogue file is given.
    static std::string_view BuiltIn();
    // An "H:MM:SS" or "HH:MM:SS" time of day, as catalogue text writes it, in ms since
    // midnight; nothing when the text is not one.
    static std::optional<int32_t> TimeOfDayMs(std::string_view text);

    const std::vector<SChannel>& Channels() const { return m_channels; }
    const std::vector<SRecord>& Records() const { return m_records; }
    const SRecord* FindByLow32(uint32_t id) const;
    bool RemoveByLow32(uint32_t id);

private:
    using Fields = std::map<std::string, std::string, std::less<>>;

    bool LoadLine(std::string_view line, std::string& error);
    bool AddChannel(const Fields& fields, std::string& error);
    bool AddRecord(const Fields& fields, std::string& error);
    bool AddSequence(const Fields& fields, std::string& error);
    const SChannel* FindChannel(std::string_view name) const;
    SRecord* FindRecord(int64_t id);

    std::vector<SChannel> m_channels;
    std::vector<SRecord> m_records;
};
