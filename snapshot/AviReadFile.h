#pragma once

#include "platform/OleDateTime.h"
#include "snapshot/ReadOnlyFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Indexes the frames of a Motion-JPEG AVI file as the download's AVI writer lays it out
// ("RIFF" size "AVI ", the 216-byte header block, "LIST" size "movi", then one "00db" chunk
// per frame) and reads them one by one.
//
// The index follows the chunks by their sizes (padded to an even length as RIFF wants), so
// frames of any length are found. A frame's length is the one its recorder information
// segment gives when that fits in its chunk, else the chunk's size; the segment's date, time,
// timestamp and tag are noted when present. Indexing stops at the header's frame count, at
// the first chunk that is not "00db", does not lie wholly in the file, does not start with a
// JPEG start marker, or holds a frame longer than kMaxFrameBytes.
class CAviReadFile {
public:
    static constexpr size_t kMaxFrameBytes = 262'144;
    static constexpr size_t kHeaderBlockSize = 216;

    struct FrameEntry {
        uint64_t dataOffset = 0; // file position after the chunk's size field
        uint32_t length = 0;     // the frame's bytes from there
        uint32_t timestamp = 0;
        COleDateTime time;       // from the recorder information segment; invalid without one
        uint8_t tag = 0;
    };

    CAviReadFile() = default;
    virtual ~CAviReadFile() = default;
    CAviReadFile(const CAviReadFile&) = delete;
    CAviReadFile& operator=(const CAviReadFile&) = delete;

    // False when the file cannot be read, does not start as described above, or no frame
    // could be indexed.
    bool Open(const std::string& path);
    void Close();
    // Reads frame `index` into the frame buffer: its length, or -1 when the file is not
    // open, there is no such frame or it cannot be read whole.
    int ReadFrame(size_t index);
    const uint8_t* FrameData() const { return m_frame.data(); }
    size_t FrameCount() const { return m_entries.size(); }
    const FrameEntry& Entry(size_t index) const { return m_entries.at(index); }
    const std::array<uint8_t, kHeaderBlockSize>& HeaderBlock() const { return m_header; }
    bool IsOpen() const { return m_open; }

private:
    bool ReadHeader(uint32_t& frameCount);
    // Indexes the chunk at `at`; false when the index ends there. `at` moves past the chunk.
    bool IndexChunk(uint64_t& at);

    CReadOnlyFile m_file;
    bool m_open = false;
    std::array<uint8_t, kHeaderBlockSize> m_header{};
    std::vector<FrameEntry> m_entries;
    std::vector<uint8_t> m_frame;
};
