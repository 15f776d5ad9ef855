/*
 * Steps an icon animation through a run of ids: SetIconList sets the run, Start arms it with a
 * time limit, and each Tick returns the next id, wrapping from the last back to the first (ids
 * 10..12 give 10, 11, 12, 10, ...).
 */
#include "app/core/TrayAnimation.h"

void CTrayAnimation::SetIconList(uint32_t firstId, uint32_t lastId)
{
    m_firstId = firstId;
    m_lastId = lastId;
    m_next = 0;
}

void CTrayAnimation::Start(int64_t nowMs, int durationSeconds)
{
    m_startMs = nowMs;
    m_durationMs = durationSeconds < 0 ? -1 : int64_t(durationSeconds) * 1000;
    m_next = 0;
    m_running = true;
}

std::optional<uint32_t> CTrayAnimation::Tick(int64_t nowMs)
{
    if (!m_running)
        return std::nullopt;
    // Checked first, so an animation without frames still stops when its time is up.
    if (m_durationMs >= 0 && nowMs - m_startMs >= m_durationMs) {
        m_running = false;
        return std::nullopt;
    }
    if (!HasFrames())
        return std::nullopt;
    const uint32_t id = m_firstId + m_next;
    m_next = id == m_lastId ? 0 : m_next + 1;
    return id;
}
