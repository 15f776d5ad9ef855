#pragma once

#include "platform/MessageTarget.h"
#include "sequences/download/AviIndex.h"
#include "sequences/download/FileWriter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes a recorder's JPEG frames into a Motion-JPEG AVI file with one video stream.
//
// OpenFile writes a provisional header; WriteFrames appends one "00db" chunk per accepted
// frame and keeps the index in memory; CloseFile writes "idx1" and rewrites the header
// with the frame count, the size of the first frame and a frame period derived from the
// frames' timestamps. The 216-byte header block at offset 12 has a fixed layout that the
// readers of these files rely on.
//
// Frames are accepted when their timestamp is above the last accepted one and, with the
// time window on, their time of day lies within it (both ends included). A file that ends
// without an accepted frame is deleted.
//
// A frame that cannot be written, or would take the file past its size limit, fails the
// writer: nothing more is written, and CloseFile leaves the header unfinished (zero sizes
// and counts, no index) and answers false, so the file never looks complete.
class CAVIMJPEG {
public:
    static constexpr size_t kHeaderBlockSize = 216;
    // The RIFF size is 32-bit and counts everything after its own 8 bytes.
    static constexpr uint64_t kMaxFileSize = uint64_t{0xFFFFFFFF} + 8;
    static constexpr uint32_t kMaxFramePeriodMs = 2000;
    static constexpr uint32_t kDefaultFramePeriodMs = 1000;

    CAVIMJPEG() = default;
    ~CAVIMJPEG();
    CAVIMJPEG(const CAVIMJPEG&) = delete;
    CAVIMJPEG& operator=(const CAVIMJPEG&) = delete;

    // False when a file is open already or the file cannot be created (see ErrorText).
    bool OpenFile(const std::string& path);
    // Every written frame is announced with `message` (wParam, lParam = its time of day in
    // milliseconds), sent and waited for.
    void SetNotify(CMessagePort port, uint32_t message, uintptr_t wParam);
    // Accept only frames whose time of day lies in [startMs, endMs].
    void SetTimeWindow(int32_t startMs, int32_t endMs);
    // Stamping texts (mode 1 or 2) or bringing frames to 352x288 (target 1) or 704x576
    // (target 2) needs the JPEG stamper; until one is available such frames are refused.
    void SetStampOptions(int32_t stampMode, int32_t targetSize);
    // The finished file (index included) may not grow beyond `bytes`; kMaxFileSize, the
    // default, is also the most it can be set to.
    void SetSizeLimit(uint64_t bytes);

    // Appends the complete frames at the start of the buffer and returns how many bytes they
    // took; the rest (an incomplete frame, or one that could not be written) is left for the
    // caller. Bytes 6 to 9 of each written frame become "AVI" and the tag byte, in the file
    // and in the buffer. 0 when no file is open.
    size_t WriteFrames(uint8_t* buffer, size_t length, uint8_t tag);
    // False when no file was open or the file could not be completed.
    bool CloseFile();

    bool IsOpen() const { return m_open; }
    uint32_t FrameCount() const { return m_frameCount; }
    // Set by CloseFile.
    uint32_t FramePeriodMs() const { return m_framePeriodMs; }
    // True once writing failed: the file is incomplete.
    bool Failed() const { return m_failed; }
    // Why the last operation failed or a frame was refused; "" when nothing went wrong.
    const std::string& ErrorText() const { return m_error; }

    // The header block as it stands for the given counts, size and period (the template
    // that OpenFile writes is Header(0, 0, 0, 352, 288)).
    static std::array<uint8_t, kHeaderBlockSize> HeaderBlock(uint32_t frames, uint32_t periodMs, uint32_t dataBytes,
                                                             uint32_t width, uint32_t height);

private:
    // Writes one frame's chunk and its index entry; false (and failed) when it could not be
    // written or the file would pass its size limit.
    bool AppendChunk(const uint8_t* frame, uint32_t frameLength, uint32_t timestamp);
    bool WriteTail();
    void Fail(const std::string& why);

    CFileWriter m_writer;
    std::string m_path;
    bool m_open = false;
    bool m_failed = false;
    std::string m_error;

    CMessagePort m_notify;
    uint32_t m_notifyMessage = 0;
    uintptr_t m_notifyWParam = 0;
    bool m_windowEnabled = false;
    int32_t m_windowStartMs = 0;
    int32_t m_windowEndMs = 0;
    int32_t m_stampMode = 0;
    int32_t m_targetSize = 0;
    uint64_t m_sizeLimit = kMaxFileSize;

    uint64_t m_dataBytes = 0;
    uint32_t m_nextChunkOffset = 4;
    uint32_t m_lastTimestamp = 0;
    uint32_t m_firstTimestamp = 0;
    uint32_t m_frameCount = 0;
    uint32_t m_framePeriodMs = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::vector<CAviIndex> m_index;
};
