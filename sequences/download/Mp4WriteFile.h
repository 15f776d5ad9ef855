#pragma once

#include "sequences/download/FileWriter.h"
#include "sequences/download/Mp4File.h"

#include <array>
#include <cstdint>
#include <string>

class CMp4BoxWriter;

// Streams MPEG-4 Visual samples into an MP4 file without keeping its tables in memory.
//
// OpenFile writes "ftyp" and an open "mdat"; AddSample appends each sample and writes its
// table entries (stts, stsz, stco, stss) to four side files next to the output
// (base name + ".stts" and so on); CloseFile patches the "mdat" size, appends "moov" with
// the side files copied into it, and deletes them. Memory use does not grow with the
// recording.
//
// A failure to write (disk full, say), or a sample that would take the sample data past
// its size limit, stops the writer: AddSample then writes nothing, and CloseFile leaves the
// file unfinished (an "mdat" size of 0) and answers 0 with ErrorText() saying why, so a
// "moov" never describes samples that are not there.
class CMp4WriteFile : public CMp4File {
public:
    // Chunk offsets and the "mdat" size are 32-bit: no sample may end past this offset.
    static constexpr uint64_t kMaxSampleDataEnd = 0xFFFFFFFF;

    CMp4WriteFile() = default;
    // Closes the files without writing "moov"; an unfinished download keeps its side files.
    ~CMp4WriteFile() override = default;

    // Width and height are kept until a configuration gives the picture size. The offset
    // of the first sample (32) goes to *firstSampleOffset. False when a file is open already
    // or the output or a side file cannot be created (nothing is left behind then).
    bool OpenFile(const std::string& path, uint16_t width, uint16_t height, uint32_t* firstSampleOffset);
    // Adds one sample: `data` from its first video object or VOP start code on (headers
    // before it are dropped). A configuration of configLength bytes (0: none) replaces the
    // stored one; one longer than kMaxConfiguration is not taken. durationTicks is the time
    // to the previous sample at 90 kHz; key 1 marks a key frame. Returns what the sample
    // adds to the finished file in bytes, 0 when nothing was written.
    uint32_t AddSample(const uint8_t* configuration, size_t configLength, const uint8_t* data, size_t length,
                       uint32_t durationTicks, uint8_t key);
    // The size of the finished file (its low 32 bits), 0 when nothing was open or the file
    // could not be finished.
    uint32_t CloseFile();
    // No sample may end more than `bytes` from the start of the file (the tables written
    // after the samples are not counted); kMaxSampleDataEnd, the default, is also the most
    // it can be set to.
    void SetSizeLimit(uint64_t bytes);

    bool IsOpen() const { return m_open; }
    uint32_t WritePosition() const { return m_writePosition; }
    uint32_t SampleCount() const { return m_sampleCount; }
    bool Failed() const { return m_failed; }
    // Why the file failed or a sample or configuration was refused; "" when nothing did.
    const std::string& ErrorText() const { return m_error; }

    // The side file names for an output path: the path without its extension.
    static std::string BaseName(const std::string& path);

private:
    enum Table { kStts, kStsz, kStco, kStss, kTableCount };
    static constexpr const char* kTableNames[kTableCount] = {"stts", "stsz", "stco", "stss"};

    bool WriteEntry(Table table, uint32_t first, uint32_t second = 0, bool pair = false);
    void TakeConfiguration(const uint8_t* configuration, size_t length);
    void EndRun(uint32_t durationTicks);
    void Fail(const std::string& why);
    void CloseSideFiles();
    void WriteMoov(CMp4BoxWriter& box, uint8_t version);
    bool PatchMdatSize();
    void WriteSampleEntry(CMp4BoxWriter& box);
    void WriteSampleToChunk(CMp4BoxWriter& box);
    void CopyTable(CMp4BoxWriter& box, Table table);

    CFileWriter m_output;
    std::array<CFileWriter, kTableCount> m_tables;
    std::array<uint32_t, kTableCount> m_entries{};
    std::array<bool, kTableCount> m_created{};
    std::string m_baseName;
    bool m_open = false;
    bool m_failed = false;
    std::string m_error;

    uint64_t m_sizeLimit = kMaxSampleDataEnd;
    uint32_t m_writePosition = 0;
    uint32_t m_mdatBytes = 0;
    uint32_t m_sampleCount = 0;
    uint32_t m_samplesInChunk = kSamplesPerChunk;
    uint64_t m_duration = 0;
    uint32_t m_runDelta = kFirstRunDelta;
    uint32_t m_runCount = 0;
    uint32_t m_largestSample = 0;
    uint32_t m_peakBitRate = 0;
    uint32_t m_averageBitRate = 0;
    uint32_t m_windowBytes = 0;
    uint32_t m_windowMs = 0;
};
