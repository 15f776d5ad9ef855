#pragma once

// Whether a running instance of this user holds the single-instance channel, so that a
// task file handed to the program is forwarded to it rather than run by the process
// itself. Reads the channel's header only: it takes no mark and sends nothing.
class CInstanceProbe {
public:
    static bool OwnInstanceRuns();
};
