#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A whole file's bytes; empty when it cannot be read.
Bytes ReadBytes(const std::string& path);
// Writes (or replaces) a file with the bytes.
void WriteBytes(const std::string& path, const Bytes& bytes);

// A JPEG picture of a moving test pattern, made with libjpeg-turbo.
Bytes EncodeTestJpeg(int width, int height, int frameNumber, int quality = 80);

// What a recorder puts in front of a frame (see RecorderJpeg.h).
struct RecorderStamp {
    int day = 5;
    int month = 3;
    int year = 2007;
    int hour = 8;
    int minute = 0;
    int second = 0;
    uint32_t timestamp = 1000;
    std::string text = "Entrada";
    bool withInfo = true;
    bool withTimestamp = true;
};

// A recorder frame: the JPEG with the recorder's information, timestamp and text segments
// inserted after its first segment, the information segment giving the frame's length.
Bytes MakeRecorderFrame(const Bytes& jpeg, const RecorderStamp& stamp);
// `size` bytes that are not a picture, starting with `first`; no stretch of 512 bytes repeats
// another, so a payload stored at the wrong place or cut short shows.
Bytes PatternBytes(size_t size, uint8_t first);
// A frame of exactly `length` bytes that is not a picture: start marker, the recorder's
// segments, then filler. For byte-level checks where the picture does not matter.
Bytes MakeSyntheticFrame(uint32_t length, const RecorderStamp& stamp);

// An MPEG-4 Part 2 elementary stream made with libavcodec's encoder.
struct Mpeg4Stream {
    Bytes configuration;        // VOS, VO and VOL headers
    std::vector<Bytes> packets; // one coded picture each, without the configuration
    std::vector<bool> keys;
    int width = 0;
    int height = 0;
};
Mpeg4Stream EncodeTestMpeg4(int width, int height, int frames, int gop = 12);

// Runs ffprobe on a file: "codec_name width height nb_read_frames" of its first video
// stream, or what it printed on failure.
std::string ProbeVideo(const std::string& path);
// What `ffmpeg -v error -i path -f null -` prints (empty when the file decodes cleanly).
std::string DecodeErrors(const std::string& path);
