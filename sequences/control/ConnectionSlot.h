#pragma once

#include "platform/Event.h"

#include <cstddef>
#include <cstdint>
#include <string>

// One of the control's 20 connections: which caller's handle it serves, the recorder type,
// and the state of a call that waits on it.
struct ConnectionSlot {
    // What a control method waiting on this slot waits for.
    enum class Waiting {
        None,
        Listing,       // the reply of a listing request
        DownloadStart, // a started download getting under way
    };

    // The downloads of one DownloadSequence or DownloadMultipleSequences call, as their ends
    // arrive: the list reports its first failure at its end.
    struct DownloadList {
        size_t members = 0;  // records asked for
        size_t ended = 0;    // downloads that reported their end
        int firstFailure = 0; // first end that was neither 0 nor 3 (cancelled)
    };

    int32_t typeCode = 0;
    std::string typeName;
    int32_t index = -1;
    int32_t handle = 0;
    bool inUse = false;
    bool cancelled = false; // cleared when a listing starts, set by Cancel
    Waiting waiting = Waiting::None;
    int32_t showCommand = 5;
    CEvent event{CEvent::ResetMode::Auto}; // a reply for the slot was taken over, or the wait is to end

    int replyResult = 0;      // result of the reply that set `event`
    uint64_t generation = 0;  // counts opens, so a waiting call sees its slot was closed
    int64_t detailsRecordId = -1;
    // Why a call was refused while another waited on the slot ("" when none was).
    std::string refusal;
    DownloadList downloads;
};
