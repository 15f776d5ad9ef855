#pragma once

// What run-bench asks of both sides: two recorders with two cameras each, every camera
// with the same number of records of the same length on one day, each record made of two
// sequences back to back. Record ids differ across the recorders, since both download into
// one folder.

#include <cstdint>
#include <string>
#include <vector>

struct RunRecord {
    int64_t id = 0;
    int startSecond = 0; // of the day
    int seconds = 0;
};

struct RunCamera {
    std::string name;
    int deviceId = 0; // the camera's number on its recorder, from 1
    std::vector<RunRecord> records;
};

struct RunRecorder {
    std::vector<RunCamera> cameras;
};

class CRunPlan {
public:
    static constexpr int kPicturesPerSecond = 25;
    static constexpr const char* kDay = "2026-12-05";
    static constexpr const char* kCenter = "Sede";

    // `records` per camera of `seconds` each (at least 2).
    CRunPlan(int records, int seconds);

    const std::vector<RunRecorder>& Recorders() const { return m_recorders; }
    // The recorder simulator's catalogue of recorder `index`.
    std::string CatalogueText(size_t index) const;
    long long PicturesPerCamera() const;
    long long Pictures() const;
    // The whole day's stretch that covers every record with a minute to spare, as
    // "YYYY-MM-DD HH:MM:SS".
    std::string From() const;
    std::string To() const;
    // "YYYY-MM-DD HH:MM:SS" of a second of the day.
    static std::string DayTime(int second);
    // "HH:MM:SS" of a second of the day.
    static std::string TimeOfDay(int second);

private:
    std::vector<RunRecorder> m_recorders;
    int m_firstSecond = 0;
    int m_lastSecond = 0;
};
