#pragma once

#include "platform/OleDate.h"

#include <cstdint>
#include <string>
#include <string_view>

// A date and time as an automation date (days since 30 December 1899, the fraction being
// the time of day) with a validity status. Invalid values compare unequal to everything,
// format as "" and stay invalid through arithmetic.
class COleDateTime {
public:
    enum DateTimeStatus { valid = 0, invalid = 1 };

    // 30 December 1899 00:00:00, valid.
    COleDateTime() = default;
    // Invalid when the value is NaN or outside the years 100 to 9999.
    explicit COleDateTime(double date);
    // Invalid when a field is out of range.
    COleDateTime(int year, int month, int day, int hour, int minute, int second);

    static COleDateTime Invalid();
    // The local time of this machine, to the second.
    static COleDateTime GetCurrentTime();

    // Reads exactly "day/month/year hour:minute:second" (the form "%d/%m/%Y %H:%M:%S"
    // writes; one or two digits for day, month and the time fields, three or four for
    // the year; white space around the whole is ignored). On failure the value becomes
    // invalid and false is returned.
    bool ParseDateTime(std::string_view text);
    // strftime conversions over this value in the current C locale ("%x", "%X", "%d", ...);
    // "" for an invalid value.
    std::string Format(const char* format) const;

    DateTimeStatus GetStatus() const { return m_status; }
    bool IsValid() const { return m_status == valid; }
    double GetDate() const { return m_dt; }
    // The fields; all 0 for an invalid value.
    CivilDateTime GetCivil() const;
    int GetYear() const { return GetCivil().year; }
    int GetMonth() const { return GetCivil().month; }
    int GetDay() const { return GetCivil().day; }

    // The same day at 00:00:00.
    COleDateTime DateOnly() const;
    // The value moved by a number of days (fractions are parts of a day); invalid when
    // this value is invalid or the result leaves the valid range.
    COleDateTime AddDays(double days) const;
    // A clock reading given as seconds since 1970-01-01 00:00 of the same clock, and back
    // (whole seconds; no time zone is involved). An invalid value gives 0.
    static COleDateTime FromSecondsSince1970(int64_t seconds);
    int64_t SecondsSince1970() const;
    // The span from other to this value in days; NaN when either is invalid.
    double DaysSince(const COleDateTime& other) const;

    bool operator==(const COleDateTime& other) const;
    bool operator<(const COleDateTime& other) const;

private:
    // Days on a straight line through the epoch (the stored form counts the time of day
    // forward even before 1899, so it cannot be added to directly).
    double Linear() const;
    static double FromLinear(double days);

    double m_dt = 0.0;
    DateTimeStatus m_status = valid;
};
