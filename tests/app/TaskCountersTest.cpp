/*
 * Tests how CTaskCounters reads a list of task state codes: the active and queued counts, whether
 * the tray should animate, the two-line tooltip and the still icon. Each table row is one list of
 * codes, traced by SCOPED_TRACE so a failure names its input.
 */
#include "app/core/TaskCounters.h"

#include "app/core/IconIds.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TaskCountersTest, CountsActiveAndQueuedStatesIntoTheTooltip)
{
    struct Case {
        std::vector<int> states;
        int active;
        int queued;
        const char* tooltip;
    };
    // Across these rows codes 1, 6 and 7 count as active and 0 and 2 as queued; 3, 4, 5, 8, 9 and
    // the out-of-range -1 and 10 count as neither.
    const Case cases[] = {
        {{}, 0, 0, "No se están descargando secuencias\nNo hay secuencias en cola"},
        {{1, 0, 0, 2}, 1, 3, "Descargando 1 secuencia\n3 secuencias en cola"},
        {{7, 6, 0}, 2, 1, "Descargando 2 secuencias\n1 secuencia en cola"},
        {{3, 4, 5, 8, 9}, 0, 0, "No se están descargando secuencias\nNo hay secuencias en cola"},
        {{7, 7, 6, 1, 2, 2}, 4, 2, "Descargando 4 secuencias\n2 secuencias en cola"},
        {{-1, 10, 1}, 1, 0, "Descargando 1 secuencia\nNo hay secuencias en cola"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.states));
        const CTaskCounters counters(c.states);
        EXPECT_EQ(counters.Active(), c.active);
        EXPECT_EQ(counters.Queued(), c.queued);
        // Animation follows only the active count, never the queued one.
        EXPECT_EQ(counters.Animates(), c.active > 0);
        EXPECT_EQ(counters.TooltipText(), c.tooltip);
    }
}

TEST(TaskCountersTest, StillIconShowsCompletionAndFailure)
{
    struct Case {
        std::vector<int> states;
        uint32_t icon;
    };
    // Here a 4 marks completion and a 5 or 9 marks failure; both together give DoneError, and 0, 3
    // and 8 leave the icon Idle.
    const Case cases[] = {
        {{}, IconId::Idle},
        {{0, 3, 8}, IconId::Idle},
        {{0, 4}, IconId::Done},
        {{5}, IconId::IdleError},
        {{9, 0}, IconId::IdleError},
        {{4, 9}, IconId::DoneError},
        {{5, 4, 1}, IconId::DoneError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.states));
        EXPECT_EQ(CTaskCounters(c.states).StillIconId(), c.icon);
    }
}
