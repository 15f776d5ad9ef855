#pragma once

#include <cstdint>
#include <string>

// Counts the pictures of an AVI file's first video stream by reading it through
// libavformat's demuxer (packets, not decoded pictures): how many frames an exported video
// holds, checked against its record.
namespace AviFrameCounter {

// False, with the reason in `error`, when the file cannot be opened as an AVI with a video
// stream or breaks off before its end.
bool Count(const std::string& path, uint64_t& frames, std::string& error);

} // namespace AviFrameCounter
