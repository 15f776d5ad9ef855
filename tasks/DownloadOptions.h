#pragma once

#include <cstdint>
#include <string>

// What a download task does with its material. A fresh value has every stamp off; a task
// file without the keys turns them on (see CDownloadIni).
struct DOWNLOADOPTIONS {
    bool SplitFile = false;     // split the output into several files
    bool StampCamera = false;   // stamp the camera name on every frame
    bool StampCenter = false;   // stamp the center (site) name
    bool StampDate = false;     // stamp the date
    bool StampTime = false;     // stamp the time
    std::string CenterName;     // site name for stamps and file names
    std::string TimeZone;       // IANA name of the zone the recorders' clocks run in; "": the machine's
    uint64_t SplitSize = 0x28000000; // 640 MiB: where an output file is split
    int32_t Width = 352;        // output frame size
    int32_t Height = 288;
};
