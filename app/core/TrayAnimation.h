#pragma once

#include <cstdint>
#include <optional>

// The frames of an animated icon: a run of icon ids shown one after another, wrapping
// around, for a given time or until stopped. Times are milliseconds of a steady clock
// that the caller reads, so that the sequence does not depend on when ticks arrive.
class CTrayAnimation {
public:
    // The frames first..last; first > last leaves no frames.
    void SetIconList(uint32_t firstId, uint32_t lastId);
    bool HasFrames() const { return m_firstId <= m_lastId; }

    // Starts from the first frame; a negative duration runs until Stop().
    void Start(int64_t nowMs, int durationSeconds);
    void Stop() { m_running = false; }
    bool Running() const { return m_running; }

    // One timer tick: the next frame to show, or nothing when the duration has elapsed
    // (the animation then stops) or there are no frames.
    std::optional<uint32_t> Tick(int64_t nowMs);

private:
    uint32_t m_firstId = 1;
    uint32_t m_lastId = 0;
    uint32_t m_next = 0; // offset of the next frame from the first
    int64_t m_startMs = 0;
    int64_t m_durationMs = -1;
    bool m_running = false;
};
