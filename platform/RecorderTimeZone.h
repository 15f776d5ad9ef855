#pragma once

#include <QTimeZone>

#include <cstdint>
#include <string>

// The time zone a recorder's clock runs in, for telling its wall-clock times apart: the
// UTC offset and abbreviation ("CET", "CEST") that hold at a wall-clock time of that clock,
// given as seconds since 1970-01-01 00:00 of the same clock.
//
// Zones come from the system's time zone database through QTimeZone, one object per zone:
// the C library keeps a single zone per process (TZ), and switching it would race with
// every other thread that reads local time.
//
// One thread at a time per object (the last answer is kept so that a run of pictures within
// one stretch of the same offset costs no look-up and no allocation).
class CRecorderTimeZone {
public:
    // The zone of this IANA name ("Europe/Madrid"); the machine's zone when the name is
    // empty or not known (Known() tells which).
    explicit CRecorderTimeZone(const std::string& ianaName = {});

    // The name asked for, as given ("" for the machine's zone).
    const std::string& RequestedName() const { return m_requested; }
    // False when a name was asked for that the database does not hold.
    bool Known() const { return m_known; }
    // The name of the zone in use ("Europe/Madrid"; the machine's zone's own name).
    std::string Id() const { return m_zone.id().toStdString(); }

    // The UTC offset in seconds that holds at this wall-clock time. In the hour that
    // repeats when clocks go back the wall-clock time alone cannot tell which reading is
    // meant; the zone database's choice is taken.
    int OffsetSeconds(int64_t wallSeconds);
    // The zone's abbreviation at this wall-clock time ("CET"); the offset as "+01:00"
    // where the database has none.
    const std::string& Abbreviation(int64_t wallSeconds);
    // The same instant as seconds since 1970-01-01 00:00 UTC.
    int64_t UtcSeconds(int64_t wallSeconds) { return wallSeconds - OffsetSeconds(wallSeconds); }
    // "+01:00" for an offset in seconds.
    static std::string OffsetText(int offsetSeconds);

private:
    // Fills the kept stretch for the instant that this wall-clock time reads.
    void Look(int64_t wallSeconds);

    std::string m_requested;
    bool m_known = true;
    QTimeZone m_zone;
    // The stretch of UTC instants [m_fromUtc, m_toUtc) with one offset and abbreviation.
    bool m_kept = false;
    int64_t m_fromUtc = 0;
    int64_t m_toUtc = 0;
    int m_offset = 0;
    std::string m_abbreviation;
};
