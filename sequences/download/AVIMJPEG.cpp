#include "sequences/download/AVIMJPEG.h"

#include "platform/ByteOrder.h"
#include "sequences/download/RecorderJpeg.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

namespace {

constexpr uint32_t kIndexFlags = 0x12; // key frame
constexpr uint32_t kAvihHasIndex = 0x10;
constexpr uint32_t kTemplateWidth = 352;
constexpr uint32_t kTemplateHeight = 288;
constexpr size_t kFileHeaderSize = 240; // RIFF header, header block, "LIST" size "movi"
// A frame must hold at least its start marker and the tag written over bytes 6 to 9.
constexpr uint32_t kMinFrameLength = 10;
// Index entries written at once when the index goes to the file.
constexpr size_t kIndexBatch = 4096;

void PutFourCc(uint8_t* p, const char* code)
{
    std::memcpy(p, code, 4);
}

uint32_t PaddedSize(uint32_t length)
{
    return (length + 3u) & ~3u;
}

// What the file's 32-bit RIFF size would be with these counts.
uint64_t RiffSize(uint64_t dataBytes, uint64_t frames)
{
    return dataBytes + 24 * frames + kFileHeaderSize;
}

// The size of the finished file: "RIFF" and its size field, then what the size counts.
uint64_t FinishedFileSize(uint64_t dataBytes, uint64_t frames)
{
    return 8 + RiffSize(dataBytes, frames);
}

// The frame period from the first and last accepted timestamps: the mean of the gaps
// between the frames (one fewer than the frames), converted from the recorder's units of
// 256/125 ms and rounded to whole milliseconds (0 for a single frame). Computed from the
// whole span, not from a gap cut to whole units first, so that 25 pictures a second give
// 40 ms and a clock stamped from the period keeps time. 64-bit, since the span times 256
// can pass 32 bits before the cap applies.
uint32_t MeanFramePeriodMs(uint32_t firstTimestamp, uint32_t lastTimestamp, uint32_t frames, uint32_t capMs)
{
    if (frames < 2)
        return 0;
    const uint64_t gaps = frames - 1;
    const uint64_t span = lastTimestamp - firstTimestamp;
    const uint64_t period = (span * 256 + gaps * 125 / 2) / (gaps * 125);
    return static_cast<uint32_t>(std::min<uint64_t>(period, capMs));
}

} // namespace

std::array<uint8_t, CAVIMJPEG::kHeaderBlockSize> CAVIMJPEG::HeaderBlock(uint32_t frames, uint32_t periodMs,
                                                                        uint32_t dataBytes, uint32_t width,
                                                                        uint32_t height)
{
    uint32_t maxBytesPerSecond = 0;
    if (frames > 0 && periodMs > 0) {
        const uint64_t rate = uint64_t{dataBytes / frames} * 1000 / periodMs;
        maxBytesPerSecond = static_cast<uint32_t>(std::min<uint64_t>(rate, std::numeric_limits<uint32_t>::max()));
    }
    std::array<uint8_t, kHeaderBlockSize> block{};
    uint8_t* b = block.data(); // offsets below count from the block, at file offset 12
    PutFourCc(b + 0, "LIST");
    PutLe32(b + 4, 208);
    PutFourCc(b + 8, "hdrl");
    PutFourCc(b + 12, "avih");
    PutLe32(b + 16, 56);
    PutLe32(b + 20, periodMs * 1000);    /* dwMicroSecPerFrame */
    PutLe32(b + 24, maxBytesPerSecond);  /* dwMaxBytesPerSec */
    PutLe32(b + 28, 0);                  /* dwPaddingGranularity */
    PutLe32(b + 32, kAvihHasIndex);      /* dwFlags */
    PutLe32(b + 36, frames);             /* dwTotalFrames */
    PutLe32(b + 40, 0);                  /* dwInitialFrames */
    PutLe32(b + 44, 1);                  /* dwStreams */
    PutLe32(b + 48, 0);                  /* dwSuggestedBufferSize */
    PutLe32(b + 52, width);              /* dwWidth */
    PutLe32(b + 56, height);             /* dwHeight */
    PutFourCc(b + 76, "LIST");           // 60..75: dwReserved
    PutLe32(b + 80, 132);                // encloses the odml list too
    PutFourCc(b + 84, "strl");
    PutFourCc(b + 88, "strh");
    PutLe32(b + 92, 48);
    PutFourCc(b + 96, "vids");           /* fccType */
    PutFourCc(b + 100, "MJPG");          /* fccHandler */
    PutLe32(b + 104, 0);                 /* dwFlags */
    PutLe32(b + 108, 0);                 /* wPriority, wLanguage */
    PutLe32(b + 112, 0);                 /* dwInitialFrames */
    PutLe32(b + 116, periodMs);          /* dwScale */
    PutLe32(b + 120, 1000);              /* dwRate */
    PutLe32(b + 124, 0);                 /* dwStart */
    PutLe32(b + 128, frames);            /* dwLength */
    PutLe32(b + 132, 0);                 /* dwSuggestedBufferSize */
    PutLe32(b + 136, 0);                 /* dwQuality */
    PutLe32(b + 140, 0);                 /* dwSampleSize */
    PutFourCc(b + 144, "strf");
    PutLe32(b + 148, 40);
    PutLe32(b + 152, 40);                /* biSize */
    PutLe32(b + 156, width);             /* biWidth */
    PutLe32(b + 160, height);            /* biHeight */
    PutLe16(b + 164, 1);                 /* biPlanes */
    PutLe16(b + 166, 24);                /* biBitCount */
    PutFourCc(b + 168, "MJPG");          /* biCompression */
    PutLe32(b + 172, width * height * 3); /* biSizeImage */
    PutFourCc(b + 192, "LIST");          // 176..191: resolution and colour counts, 0
    PutLe32(b + 196, 16);
    PutFourCc(b + 200, "odml");
    PutFourCc(b + 204, "dmlh");
    PutLe32(b + 208, 4);
    PutLe32(b + 212, frames);            /* dwTotalFrames */
    return block;
}

CAVIMJPEG::~CAVIMJPEG()
{
    CloseFile();
}

void CAVIMJPEG::Fail(const std::string& why)
{
    m_failed = true;
    m_error = why;
}

bool CAVIMJPEG::OpenFile(const std::string& path)
{
    if (m_open)
        return false;
    if (!m_writer.Open(path, CFileWriter::Mode::CreateWrite)) {
        m_error = m_writer.ErrorText();
        return false;
    }
    m_path = path;
    m_failed = false;
    m_error.clear();
    m_frameCount = 0;
    m_width = 0;
    m_height = 0;
    m_firstTimestamp = 0;
    m_lastTimestamp = 0;
    m_dataBytes = 0;
    m_nextChunkOffset = 4;
    m_framePeriodMs = 0;
    m_index.clear();
    m_open = true;

    uint8_t head[12];
    PutFourCc(head, "RIFF");
    PutLe32(head + 4, 0); // patched by CloseFile
    PutFourCc(head + 8, "AVI ");
    const auto block = HeaderBlock(0, 0, 0, kTemplateWidth, kTemplateHeight);
    uint8_t movi[12];
    PutFourCc(movi, "LIST");
    PutLe32(movi + 4, 0); // patched by CloseFile
    PutFourCc(movi + 8, "movi");
    if (!m_writer.Write(head, sizeof head) || !m_writer.Write(block.data(), block.size()) ||
        !m_writer.Write(movi, sizeof movi))
        Fail(m_writer.ErrorText());
    return true;
}

void CAVIMJPEG::SetNotify(CMessagePort port, uint32_t message, uintptr_t wParam)
{
    m_notify = std::move(port);
    m_notifyMessage = message;
    m_notifyWParam = wParam;
}

void CAVIMJPEG::SetTimeWindow(int32_t startMs, int32_t endMs)
{
    m_windowEnabled = true;
    m_windowStartMs = startMs;
    m_windowEndMs = endMs;
}

void CAVIMJPEG::SetStampOptions(int32_t stampMode, int32_t targetSize)
{
    m_stampMode = stampMode;
    m_targetSize = targetSize;
}

void CAVIMJPEG::SetSizeLimit(uint64_t bytes)
{
    m_sizeLimit = std::min(bytes, kMaxFileSize);
}

bool CAVIMJPEG::AppendChunk(const uint8_t* frame, uint32_t frameLength, uint32_t timestamp)
{
    const uint32_t size = PaddedSize(frameLength);
    if (FinishedFileSize(m_dataBytes + size, uint64_t{m_frameCount} + 1) > m_sizeLimit) {
        Fail(m_path + ": the next frame would take the file past its size limit of " + std::to_string(m_sizeLimit) +
             " bytes");
        return false;
    }
    uint8_t head[8];
    PutFourCc(head, "00db");
    PutLe32(head + 4, size);
    static constexpr uint8_t kPadding[4] = {};
    if (!m_writer.Write(head, sizeof head) || !m_writer.Write(frame, frameLength) ||
        !m_writer.Write(kPadding, size - frameLength)) {
        Fail(m_writer.ErrorText());
        return false;
    }
    m_index.push_back(CAviIndex{m_nextChunkOffset, size, timestamp});
    m_dataBytes += size;
    ++m_frameCount;
    m_nextChunkOffset += size + 8;
    return true;
}

size_t CAVIMJPEG::WriteFrames(uint8_t* buffer, size_t length, uint8_t tag)
{
    if (!m_open || m_failed)
        return 0;
    size_t position = 0;
    uint32_t timestamp = 0; // a frame without its own keeps the previous frame's
    while (position + RecorderJpeg::kScanWindow < length) {
        uint8_t* frame = buffer + position;
        if (frame[0] != 0xFF || frame[1] != 0xD8)
            break;
        const RecorderFrameInfo info = RecorderJpeg::Scan(frame, length - position);
        if (info.hasTimestamp)
            timestamp = info.timestamp;
        // Only the information segment tells where the next frame starts.
        if (!info.hasInfo || info.frameLength < kMinFrameLength) {
            m_error = "a frame without its length ends the data";
            break;
        }
        if (info.frameLength > length - position)
            break; // incomplete: it stays for the next call
        const int32_t timeOfDay = info.TimeOfDayMs();
        const bool accepted = !m_windowEnabled || (m_windowStartMs <= timeOfDay && timeOfDay <= m_windowEndMs);
        if (timestamp <= m_lastTimestamp || !accepted) {
            position += info.frameLength;
            continue;
        }
        const bool resize = (m_targetSize == 1 && !(info.width == 352 && info.height == 288)) ||
                            (m_targetSize == 2 && !(info.width == 704 && info.height == 576));
        if (m_stampMode > 0 || resize) {
            m_error = "frames cannot be stamped or resized: no JPEG stamper is available";
            break;
        }
        std::memcpy(frame + 6, "AVI", 3);
        frame[9] = tag;
        if (!AppendChunk(frame, info.frameLength, timestamp))
            break;
        // Only a written frame counts: for the frame period and in the progress.
        if (m_firstTimestamp == 0)
            m_firstTimestamp = timestamp;
        m_lastTimestamp = timestamp;
        if (m_width == 0) {
            m_width = info.width;
            m_height = info.height;
        }
        position += info.frameLength;
        if (m_notify.IsValid())
            m_notify.Send(m_notifyMessage, m_notifyWParam, timeOfDay);
    }
    return position;
}

bool CAVIMJPEG::WriteTail()
{
    const uint32_t frames = m_frameCount;
    uint8_t head[8];
    PutFourCc(head, "idx1");
    PutLe32(head + 4, 16 * frames);
    bool ok = m_writer.Write(head, sizeof head);
    std::vector<uint8_t> entries;
    entries.reserve(std::min(m_index.size(), kIndexBatch) * 16);
    for (size_t i = 0; ok && i < m_index.size(); ++i) {
        uint8_t entry[16];
        PutFourCc(entry, "00db");
        PutLe32(entry + 4, kIndexFlags);
        PutLe32(entry + 8, m_index[i].offset);
        PutLe32(entry + 12, m_index[i].size);
        entries.insert(entries.end(), entry, entry + 16);
        if (entries.size() >= kIndexBatch * 16 || i + 1 == m_index.size()) {
            ok = m_writer.Write(entries.data(), entries.size());
            entries.clear();
        }
    }
    const auto data = static_cast<uint32_t>(m_dataBytes);
    const auto block = HeaderBlock(frames, m_framePeriodMs, data, m_width, m_height);
    uint8_t movi[8];
    PutFourCc(movi, "LIST");
    PutLe32(movi + 4, data + 8 * frames + 4);
    ok = ok && m_writer.Seek(12, CFileWriter::Whence::Begin) && m_writer.Write(block.data(), block.size()) &&
         m_writer.Write(movi, sizeof movi);
    // The RIFF size goes last: until it is there the file reads as unfinished.
    uint8_t size[4];
    PutLe32(size, static_cast<uint32_t>(RiffSize(data, frames)));
    ok = ok && m_writer.Seek(4, CFileWriter::Whence::Begin) && m_writer.Write(size, 4);
    if (!ok)
        Fail(m_writer.ErrorText());
    return ok;
}

bool CAVIMJPEG::CloseFile()
{
    if (!m_open)
        return false;
    m_notify = CMessagePort();
    if (m_frameCount > 0 && m_framePeriodMs == 0)
        m_framePeriodMs = MeanFramePeriodMs(m_firstTimestamp, m_lastTimestamp, m_frameCount, kMaxFramePeriodMs);
    m_lastTimestamp = 0;
    if (m_framePeriodMs == 0)
        m_framePeriodMs = kDefaultFramePeriodMs;
    bool ok = !m_failed && WriteTail();
    ok = m_writer.Close() && ok;
    if (!ok && !m_failed)
        Fail(m_writer.ErrorText());
    // A file without frames is not kept; a path that is not a regular file (a device, say)
    // is never removed.
    std::error_code ignored;
    if (m_frameCount == 0 && std::filesystem::is_regular_file(std::filesystem::symlink_status(m_path, ignored)))
        std::filesystem::remove(m_path, ignored);
    m_open = false;
    m_index.clear();
    m_index.shrink_to_fit();
    return ok;
}
