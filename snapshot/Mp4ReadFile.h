#pragma once

#include "snapshot/ReadOnlyFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Finds the decoder configuration and the first key frame of an MP4 file as the download's
// MP4 writer lays it out: a 24-byte "ftyp" with the brands "mp42", "mp42", "isom", one video
// track of "mp4v" samples with an "esds" whose configuration descriptor has the four-byte
// length form, and 32-bit chunk offsets.
//
// Every size and count read from the file is checked against the box that holds it and the
// file's size; a table that lacks the entries a frame needs gives no frame.
class CMp4ReadFile {
public:
    // The largest key frame read, and the longest decoder configuration taken.
    static constexpr size_t kMaxFrameBytes = 1'244'160;
    static constexpr size_t kMaxConfiguration = 203;

    CMp4ReadFile() = default;
    virtual ~CMp4ReadFile() = default;
    CMp4ReadFile(const CMp4ReadFile&) = delete;
    CMp4ReadFile& operator=(const CMp4ReadFile&) = delete;

    // False when the file cannot be read or is not laid out as above (other brands, a box
    // missing or running past its parent, another sample entry or descriptor form, a
    // configuration longer than kMaxConfiguration).
    bool Open(const std::string& path);
    // Reads the first key frame; its size, or 0 when there is none or it is larger than
    // kMaxFrameBytes.
    size_t ReadFirstFrame();
    const uint8_t* Frame() const { return m_sample.data(); }
    const std::vector<uint8_t>& Config() const { return m_configuration; }
    void Close();

    bool IsOpen() const { return m_open; }
    uint32_t SampleCount() const { return m_sampleCount; }
    uint64_t DurationMs() const { return m_durationMs; }
    // The duration over the sample count; 0 without samples.
    uint64_t AverageFrameTimeMs() const { return m_averageFrameMs; }

private:
    // Where a box's contents lie in the file; `at` is kNone while the box was not found.
    struct Box {
        static constexpr uint64_t kNone = ~uint64_t{0};
        uint64_t at = kNone;
        uint64_t end = 0;
        bool Found() const { return at != kNone; }
        uint64_t Length() const { return end - at; }
    };
    // A table of fixed-size entries after a version/flags word and an entry count: the
    // entries that really lie inside its box.
    struct Table {
        uint64_t first = 0;
        uint64_t entries = 0;
    };

    bool CheckFileType() const;
    bool WalkBoxes(uint64_t begin, uint64_t end, int depth, int& budget);
    void Note(const uint8_t* type, uint64_t at, uint64_t end);
    bool ReadDuration();
    bool ReadSampleSizes();
    bool ReadTable(const Box& box, size_t entryBytes, Table& table) const;
    bool ReadConfiguration();
    bool ReadEsds(uint64_t begin, uint64_t end);
    bool ReadU32(uint64_t at, uint32_t& value) const;
    // Sum of the sizes of samples [from, to) (0-based), false when the table is short.
    bool SumSizes(uint64_t from, uint64_t to, uint64_t& sum) const;
    bool SampleSize(uint64_t index, uint32_t& size) const;

    CReadOnlyFile m_file;
    bool m_open = false;
    Box m_mdat, m_mvhd, m_stbl, m_stsd, m_stsz, m_stss, m_stsc, m_stco;
    uint32_t m_fixedSampleSize = 0;
    uint32_t m_sampleCount = 0;
    uint64_t m_sizesAt = 0;
    uint64_t m_durationMs = 0;
    uint64_t m_averageFrameMs = 0;
    Table m_syncTable, m_chunkTable, m_offsetTable;
    std::vector<uint8_t> m_configuration;
    std::vector<uint8_t> m_sample;
};
