#pragma once

#include "export/XpegBuffer.h"
#include "export/XpegFileReader.h"
#include "export/XpegVideoFrame.h"

#include <string>

namespace XPegVideoFile {

// Reads a Motion-JPEG AVI as the downloader writes it: the 216-byte header block at
// offset 12, then "00db" chunks from offset 240 on, each handed on as a JPEG payload
// (type 2). The walk stops quietly at the first chunk of another kind (the index).
class CAviFileParser : public CXpegFileReader {
public:
    static constexpr size_t kHeaderBlockSize = 216;
    static constexpr size_t kMaxFrameText = 24;

    explicit CAviFileParser(IXpegParserNotify* sink) : CXpegFileReader(sink), m_buffer(4096) {}
    ~CAviFileParser() override = default;

    // 100 x chunk index / total frame count; 100 when the count is 0.
    float GetProgress() const override;
    bool Parse() override;
    void Reset() override;

    // 2 for "MJPG", 1 for "DIVX", -1 before a header was read.
    int StreamKind() const { return m_streamKind; }
    uint32_t TotalFrames() const { return m_totalFrames; }
    // dwRate / dwScale of the stream header; 0 when dwScale is 0.
    float FrameRate() const { return m_frameRate; }
    // The recorder's text (APP7 segment) of the last frame that had one.
    const std::string& FrameText() const { return m_frameText; }
    // The recorder's time of the last chunk read (CXpegVideoFrame::m_pictureTime), or
    // kNoPictureTime when its information segment is missing or holds no valid date.
    int64_t PictureTime() const { return m_pictureTime; }

protected:
    bool ReadHeader() override;

private:
    // Reads one chunk of `size` bytes into the buffer; false for a chunk that does not fit
    // it (nothing is read then) or a short read.
    bool ProcessChunk(uint32_t size);

    CXpegBuffer m_buffer;
    int m_streamKind = -1;
    uint32_t m_totalFrames = 0;
    std::atomic<uint32_t> m_chunkIndex{0};
    float m_frameRate = 0.0f;
    std::string m_frameText;
    int64_t m_pictureTime = CXpegVideoFrame::kNoPictureTime;
};

} // namespace XPegVideoFile
