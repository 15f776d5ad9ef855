#pragma once

#include "app/core/DiskSpaceEstimate.h"

#include <cstdint>
#include <string>

class CDownloadTask;

// The free disk a download run needs before it starts: the file systems of the folder its
// work folder is made in and of its output's folder, measured and held against the
// estimate of CDiskSpaceEstimate.
namespace FreeSpace {

// The environment variable that replaces the reserve, in whole MiB: for tests, which set
// a reserve above what a disk has free to see a run refused without filling the disk.
constexpr char kReserveVariable[] = "CLIPHARVEST_DISK_RESERVE_MIB";

// The file system holding `folder`: false when the folder cannot be measured.
bool Probe(const std::string& folder, CDiskSpaceEstimate::SVolume& volume);

// The reserve left free on each file system: kReserveVariable when it holds a number of
// MiB, else CDiskSpaceEstimate::kReserveBytes.
uint64_t ReserveBytes();

// Why the task's kept recordings cannot be downloaded into `workFolder` and exported:
// the message names the folder short of space, the MiB needed there and the MiB free. ""
// when they fit, or when a folder cannot be measured (making the work folder or the
// output then says what is wrong).
std::string Shortage(const CDownloadTask& task, const std::string& workFolder);

} // namespace FreeSpace
