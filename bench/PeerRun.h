#pragma once

// The peer doing run-bench's work with ordinary tools: for each recorder one camera at a
// time, the two recorders in parallel, curl fetches each record of the camera from the
// simulator's Motion-JPEG endpoint into a file, then one single-threaded ffmpeg per camera
// reads those files (-f mjpeg -framerate 25), scales them bilinearly to 352x288, stamps
// the center, the date and time and the camera as ClipHarvest's export does, and encodes
// every picture as a key picture of MS-MPEG-4 v2 at ClipHarvest's quantiser (3) into an AVI
// at 25 pictures a second.

#include "bench/ProcessMeasure.h"
#include "bench/RunPlan.h"

#include <cstdint>
#include <string>
#include <vector>

struct PeerRun {
    double seconds = 0;     // wall time of the whole work
    double cpuSeconds = 0;  // of every process
    double curlSeconds = 0; // summed over both recorders
    double ffmpegSeconds = 0;
    long lanesPeakKb = 0;   // the largest process of each recorder's lane, added up
    long largestPeakKb = 0; // the largest process
    bool ok = false;        // every process exited with 0
    std::vector<std::string> outputs; // one AVI per camera, recorder by recorder
};

// `httpPorts` are the recorders' HTTP ports in plan order; files go under `dir`, which
// must exist. Each process may take at most `timeoutSeconds`.
PeerRun RunPeer(const CRunPlan& plan, const std::vector<uint16_t>& httpPorts, const std::string& dir,
                double timeoutSeconds);

// Where the simulator on `port` serves the record's pictures as Motion-JPEG.
std::string MjpegUrl(uint16_t port, const RunRecord& record);

// The AVI the peer writes for a camera.
std::string PeerOutput(const std::string& dir, const RunCamera& camera);
