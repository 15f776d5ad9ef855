#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

// Offers inputs one at a time to an export whose worker finishes them about as fast as
// they come, so that offers keep meeting the completion of a run, and checks every round:
// the inputs accepted are the leading ones (none is accepted after one was refused, so
// none lands in a run that already completed), all of them are handled, and the run
// completes exactly once. Bounded by `rounds` and by `limit`.
//
// The harness gives:
//   bool Start(int round)                opens the round's output
//   void Pace(int round, int index)      waits before offering input `index` (> 0)
//   bool Offer(int round, int index)     true when accepted; a refused input must be left
//                                        with the caller and its file untouched (checked there)
//   bool WaitHandled(uint32_t total)     waits, bounded, until `total` inputs are handled
//   bool WaitCompletions(int count)      waits, bounded, until `count` completions were heard
//   int Completions()                    completions heard so far (after a last look)
//   void CheckRound(int round, int accepted)  the round's output holds exactly its accepted
//                                        inputs; refused inputs' files are still there
template <class Harness>
void OfferWhileCompleting(Harness& harness, int rounds, int inputsPerRound, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    uint32_t handled = 0;
    for (int round = 0; round < rounds && std::chrono::steady_clock::now() < deadline; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        ASSERT_TRUE(harness.Start(round));
        int accepted = 0;
        for (int index = 0; index < inputsPerRound; ++index) {
            if (index > 0)
                harness.Pace(round, index);
            if (harness.Offer(round, index)) {
                ASSERT_EQ(accepted, index) << "input " << index << " was accepted after a refused one";
                ++accepted;
            }
        }
        ASSERT_GE(accepted, 1) << "a run just started refused its first input";
        handled += static_cast<uint32_t>(accepted);
        ASSERT_TRUE(harness.WaitHandled(handled)) << "the accepted inputs were not all handled";
        ASSERT_TRUE(harness.WaitCompletions(round + 1)) << "the run never completed";
        ASSERT_EQ(harness.Completions(), round + 1) << "the run completed more than once";
        harness.CheckRound(round, accepted);
        if (::testing::Test::HasFailure())
            return;
    }
}
