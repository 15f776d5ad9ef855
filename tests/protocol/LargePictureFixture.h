#pragma once

#include "tests/protocol/CgiFixture.h"

// Downloads of large pictures from the simulator: waits for a download's finish message
// among the progress and frame messages that come before it.
class LargePictureFixture : public CgiFixture {
protected:
    // Pumps until `message` is among the replies; its result, or -100 when none comes.
    int AwaitResult(uint32_t message)
    {
        size_t seen = 0;
        for (int wait = 0; wait < 1000; ++wait) { // each wait brings a reply or ends the loop
            for (; seen < m_replies.size(); ++seen) {
                if (m_replies[seen].message == message)
                    return static_cast<int>(m_replies[seen].result);
            }
            if (WaitPumping(m_replied, 20000) != WaitOutcome::Signalled)
                break;
        }
        ADD_FAILURE() << "no message " << message;
        return -100;
    }
};
