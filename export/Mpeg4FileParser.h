#pragma once

#include "export/XpegBuffer.h"
#include "export/XpegFileReader.h"

#include <array>
#include <cstdint>
#include <vector>

namespace XPegVideoFile {

// Reads an MP4 file of MPEG-4 Part 2 video as the downloader writes it: "ftyp" (24 bytes,
// brands mp42/isom), "mdat" with the samples back to back, then "moov" with one track.
// The walk hands on each sample (type 1) with its time from the time-to-sample table;
// the decoder configuration from "esds" is kept for the decoder.
class CMpeg4FileParser : public CXpegFileReader {
public:
    // The decoder configuration a file may carry; a longer one is refused.
    static constexpr size_t kMaxConfiguration = 123;

    struct tagSttsEntry {
        uint32_t sampleCount;
        uint32_t sampleDelta;
    };

    explicit CMpeg4FileParser(IXpegParserNotify* sink) : CXpegFileReader(sink), m_buffer(4096) {}
    ~CMpeg4FileParser() override = default;

    // 100 x position / mdat payload length; 100 when the length is 0.
    float GetProgress() const override;
    bool Parse() override;
    void Reset() override;

    const uint8_t* Configuration() const { return m_configuration.data(); }
    size_t ConfigurationLength() const { return m_configurationLength; }
    // The movie's timescale ("mvhd").
    uint32_t Timescale() const { return m_timescale; }
    // The timescale of the track's sample times ("mdhd"); the movie's when the track has none.
    uint32_t MediaTimescale() const { return m_mediaTimescale; }
    // The movie duration times 90 (90 kHz ticks for a timescale of 1000).
    uint64_t Duration() const { return m_duration; }
    uint32_t SampleCount() const { return m_sampleCount; }
    uint32_t ConstantSampleSize() const { return m_constantSampleSize; }

protected:
    bool ReadHeader() override;
    bool LocateMovie();
    bool ParseMovieHeader();
    bool ParseTrack();

private:
    // Reads box headers from the file pointer on until one of `type`; the file pointer is
    // then behind its type. Fails on a read failure or a box size below 8.
    bool FindBox(const char* type);
    bool ReadBoxHeader(uint32_t& size, char type[4]);
    // Reads the media timescale from an "mdhd" at the file pointer, within its "mdia".
    void ReadMediaTimescale(uint64_t mdiaEnd);
    bool ReadConfiguration();
    bool ReadTables();
    // Whether `bytes` of a table starting `head` bytes behind tableAt fit its box and the file.
    bool TableFits(uint64_t tableAt, uint64_t boxBytes, uint64_t head, uint64_t bytes) const;
    bool WalkSamples();

    CXpegBuffer m_buffer;
    uint64_t m_mdatStart = 0;
    uint64_t m_mdatLength = 0;
    uint32_t m_timescale = 0;
    uint32_t m_mediaTimescale = 0;
    uint64_t m_duration = 0;
    uint64_t m_moov = 0;
    uint64_t m_trak = 0;
    uint64_t m_mdia = 0;
    uint64_t m_minf = 0;
    uint64_t m_stbl = 0;
    uint64_t m_stsd = 0;
    uint64_t m_stsz = 0;
    uint64_t m_stts = 0;
    uint64_t m_stszBox = 0;      // bytes of the stsz and stts boxes behind their types
    uint64_t m_sttsBox = 0;
    uint64_t m_foundBoxSize = 0; // of the box FindBox found last
    std::array<uint8_t, kMaxConfiguration> m_configuration{};
    size_t m_configurationLength = 0;
    uint32_t m_constantSampleSize = 0;
    uint32_t m_sampleCount = 0;
    uint32_t m_sttsCount = 0;
    std::vector<tagSttsEntry> m_sttsEntries;
    std::vector<uint32_t> m_sampleSizes;
};

} // namespace XPegVideoFile
