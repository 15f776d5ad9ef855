/*
 * Writes BGRX pictures as an intra-only MPEG-4 v2 ("MP42") AVI through libavformat and libavcodec,
 * into a uniquely named part file that gets its final name only at Close. Open runs CreateFile,
 * CreateStream, OpenEncoder and WriteHeader in that order; each one sets m_message and returns a
 * code on failure, after which Release and DeleteTemporary undo everything. WriteFrame converts
 * each picture to YUV 4:2:0 and encodes it once. It writes the same packet several times when the
 * output rate is above the source rate, and m_frameIndex, which counts the packets written,
 * becomes their timestamps. Close drains the encoder, writes the trailer, syncs the file and
 * optionally prepares and places a companion file, then moves the video into place, either
 * replacing the name or taking the first free numbered one. A failed write marks the file broken:
 * later frames are refused and the part file is deleted at Close.
 */
#include "export/CompressedAviWriter.h"

#include "export/BgrxToYuv420.h"

#include "platform/ByteOrder.h"
#include "platform/PartFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace {

// The only codec tag FindEncoder accepts; OpenEncoder also writes it into the stream's codec tag.
constexpr uint32_t kMp42 = MakeFourCc("MP42");

const char* const kOpenedText = "Ok";
const char* const kStreamText = "AVI Stream creation failed. Check Bitmap info.";
const char* const kFormatText = "The input or output format is not supported";
const char* const kHeaderText = "AVI Compressed Stream format setting failed.";
const char* const kMemoryText = "The file could not be opened because of insufficient memory.";
const char* const kNoHandlerText =
    "According to the registry, the type of file specified in AVIFileOpen does not have a handler to process it";
const char* const kDiskText = "A disk error occurred while opening the file.";

// The system's own words for a failed open ("Permission denied", "Is a directory").
std::string SystemReason(int averror)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

const AVCodec* FindEncoder(uint32_t fourcc)
{
    // Any other fourcc gives null, which Open reports as kErrorCodec before touching the file.
    return fourcc == kMp42 ? avcodec_find_encoder(AV_CODEC_ID_MSMPEG4V2) : nullptr;
}

// The output rate as a fraction: exact for whole rates, the nearest fraction with terms
// up to 65535 otherwise (29.97 gives 2997/100). 0/1 for a rate that cannot be a stream's.
AVRational FrameRateFraction(double rate)
{
    // Written as a negation so that NaN also fails, since every comparison with NaN is false.
    if (!(rate > 0.0) || !std::isfinite(rate))
        return {0, 1};
    // The INT_MAX bound keeps the cast in range; 25.0 gives 25/1.
    if (rate == std::floor(rate) && rate <= INT_MAX)
        return {static_cast<int>(rate), 1};
    return av_d2q(rate, 65535);
}

// "NAME_(NNN).avi" for "NAME.avi" (a name without ".avi" gets the number at its end).
std::string NumberedName(const std::string& name, unsigned number)
{
    constexpr std::string_view kAvi = ".avi";
    const bool avi = name.ends_with(kAvi);
    const std::string_view stem = std::string_view(name).substr(0, name.size() - (avi ? kAvi.size() : 0));
    // 16 bytes hold "_(", up to ten digits, ")" and the terminator; %03u pads to three digits but
    // does not cut longer numbers.
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_(%03u)", number);
    // "clip.avi" with 7 gives "clip_(007).avi"; "clip" with 1234 gives "clip_(1234)".
    return std::string(stem) + suffix + (avi ? std::string(kAvi) : std::string());
}

} // namespace

CCompressedAviWriter::~CCompressedAviWriter()
{
    // Closes with no companion: a file still open is published or deleted as Close decides, and
    // only m_message records the outcome.
    Close();
}

void CCompressedAviWriter::SetQuality(uint32_t percent)
{
    // Kept on a 0..10000 scale: 75 becomes 7500, and anything above 100 becomes 10000.
    m_quality = std::min<uint32_t>(percent, 100) * 100;
}

int CCompressedAviWriter::Quantiser(uint32_t quality)
{
    // Rounds quality*29/10000 to the nearest whole step: 7500 gives (217500+5000)/10000 = 22
    // steps, so quantiser 9; 10000 gives 2, and 0 gives 31. The clamp keeps the result in 2..31.
    const auto steps = static_cast<int64_t>((uint64_t{quality} * 29 + 5000) / 10000);
    return static_cast<int>(std::clamp<int64_t>(31 - steps, 2, 31));
}

std::string CCompressedAviWriter::GetCodecName() const
{
    char name[4];
    // The fourcc is stored little-endian, so the first byte is the first character and kMp42 reads
    // back as "MP42"; the text stops at the first NUL.
    PutLe32(reinterpret_cast<uint8_t*>(name), m_codec);
    return std::string(name, std::find(name, name + 4, '\0'));
}

uint32_t CCompressedAviWriter::RepeatCount(double sourceRate)
{
    // One copy per picture when the source rate is 1 or less, unknown (NaN) or not below the
    // output rate.
    if (!(sourceRate > 1.0) || !(m_frameRate > sourceRate))
        return 1;
    // The cap keeps whole + 1 within uint32_t.
    const double ratio = std::min(m_frameRate / sourceRate, double{UINT32_MAX - 1});
    const double whole = std::floor(ratio);
    // Fractions carry over between pictures: an output of 25 from a source of 10 gives a ratio of
    // 2.5, so the counts run 2 (0.5), 2 (1.0 is not above 1), 3, then alternate between 2 and 3.
    m_accumulator += ratio - whole;
    if (m_accumulator > 1.0) {
        m_accumulator -= 1.0;
        return static_cast<uint32_t>(whole) + 1;
    }
    return static_cast<uint32_t>(whole);
}

int32_t CCompressedAviWriter::Open()
{
    // Reopening first closes, and so publishes, any file still open.
    Close();
    m_frameIndex = 0;
    m_accumulator = 0.0;
    const AVCodec* codec = FindEncoder(m_codec);
    if (codec == nullptr) {
        m_message = "Error opening codec (" + GetCodecName() + ")";
        return kErrorCodec;
    }
    m_writeFailed = false;
    // The name and mode are copied so that later changes to m_fileName or m_publishMode cannot
    // move a file that is already being written.
    m_openName = m_fileName;
    m_openMode = m_publishMode;
    m_publishedName.clear();
    int32_t result = CreateFile();
    if (result == kOk)
        result = CreateStream();
    if (result == kOk)
        result = OpenEncoder(codec);
    if (result == kOk)
        result = WriteHeader();
    // Every failure frees whatever libav objects were allocated and removes the part file.
    if (result != kOk) {
        Release();
        DeleteTemporary();
        return result;
    }
    m_message = kOpenedText;
    return kOk;
}

int32_t CCompressedAviWriter::CreateFile()
{
    int32_t code = kOk;
    std::string cause;
    const AVOutputFormat* avi = av_guess_format("avi", nullptr, nullptr);
    // A missing AVI muxer is reported as kErrorNoHandler; an allocation failure is reported as
    // kErrorMemory.
    int error = avi == nullptr ? AVERROR_MUXER_NOT_FOUND
                               : avformat_alloc_output_context2(&m_format, avi, nullptr, m_fileName.c_str());
    if (error == 0) {
        error = OpenTemporary();
        if (error == AVERROR(ENOMEM)) {
            code = kErrorMemory;
            cause = kMemoryText;
        } else if (error == AVERROR_PROTOCOL_NOT_FOUND) {
            code = kErrorNoHandler;
            cause = kNoHandlerText;
        } else if (error < 0) {
            code = kErrorFileOpen;
            // For example "... A disk error occurred while opening the file. (Permission denied)".
            cause = std::string(kDiskText) + " (" + SystemReason(error) + ")";
        }
    } else {
        code = error == AVERROR(ENOMEM) ? kErrorMemory : kErrorNoHandler;
        cause = error == AVERROR(ENOMEM) ? kMemoryText : kNoHandlerText;
    }
    if (code != kOk)
        m_message = "AVI Engine failed to initialize. Check filename " + m_fileName + ". " + cause;
    return code;
}

int CCompressedAviWriter::OpenTemporary()
{
    // The file gets its name at the end: a folder of that name would refuse a replacing
    // file only then (a file that keeps what exists simply takes another name).
    if (m_openMode == PublishMode::Replace && std::filesystem::is_directory(m_openName))
        return AVERROR(EISDIR);
    // A nonzero result is taken as an errno value; on success m_partName holds the created file's
    // name.
    if (const int created = PartFile::CreateUnique(m_openName, m_partName); created != 0)
        return AVERROR(created);
    // The "file:" prefix keeps any name a local file (no other protocol, no "pipe:").
    return avio_open(&m_format->pb, ("file:" + m_partName).c_str(), AVIO_FLAG_WRITE);
}

int32_t CCompressedAviWriter::CreateStream()
{
    const int width = m_input.width;
    const int height = m_input.height;
    const AVRational rate = FrameRateFraction(m_frameRate);
    // Only uncompressed 32-bit rows are accepted, matching the 4 bytes per pixel that Compress
    // reads. av_image_check_size rejects sizes whose buffers would overflow, and rate.num > 0
    // rejects the 0/1 from FrameRateFraction.
    const bool valid = width > 0 && height > 0 && m_input.bitCount == 32 &&
                       m_input.compression == BitmapInfoHeader::kUncompressed &&
                       av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                           nullptr) == 0 &&
                       rate.num > 0;
    // An invalid input creates no stream, so both cases share one message.
    m_stream = valid ? avformat_new_stream(m_format, nullptr) : nullptr;
    if (m_stream == nullptr) {
        m_message = kStreamText;
        return kErrorStream;
    }
    // One tick per picture: 2997/100 frames per second gives a time base of 100/2997 s.
    m_stream->time_base = av_inv_q(rate);
    m_stream->avg_frame_rate = rate;
    m_stream->r_frame_rate = rate;
    return kOk;
}

int32_t CCompressedAviWriter::OpenEncoder(const AVCodec* codec)
{
    m_encoder = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    // A partial allocation is left for Release, which Open calls on any failure.
    if (m_encoder == nullptr || m_frame == nullptr || m_packet == nullptr) {
        m_message = kFormatText;
        return kErrorFormat;
    }
    const int quantiser = Quantiser(m_quality);
    m_encoder->width = m_input.width;
    m_encoder->height = m_input.height;
    m_encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    m_encoder->time_base = m_stream->time_base;
    m_encoder->framerate = m_stream->avg_frame_rate;
    m_encoder->gop_size = 0; // intra only: every picture a key frame
    m_encoder->max_b_frames = 0;
    // With no B-frames and one thread, Compress can receive each packet right after sending its
    // frame.
    m_encoder->thread_count = 1;
    // A fixed quantiser is honoured only with the flag, the lambda AND qmin = qmax (each
    // frame also carries the lambda, see Compress).
    m_encoder->flags |= AV_CODEC_FLAG_QSCALE;
    m_encoder->global_quality = FF_QP2LAMBDA * quantiser;
    m_encoder->qmin = quantiser;
    m_encoder->qmax = quantiser;
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(m_encoder, codec, nullptr) < 0 ||
        avcodec_parameters_from_context(m_stream->codecpar, m_encoder) < 0) {
        m_message = kFormatText;
        return kErrorFormat;
    }
    // Set after the parameters are copied from the context, since that copy would overwrite it.
    m_stream->codecpar->codec_tag = kMp42;

    m_frame->format = AV_PIX_FMT_YUV420P;
    m_frame->width = m_input.width;
    m_frame->height = m_input.height;
    // Rows may be padded for alignment, so Compress passes each plane's own linesize rather than
    // the width.
    if (av_frame_get_buffer(m_frame, 0) < 0) {
        m_message = kFormatText;
        return kErrorFormat;
    }
    return kOk;
}

int32_t CCompressedAviWriter::WriteHeader()
{
    if (avformat_write_header(m_format, nullptr) < 0) {
        m_message = kHeaderText;
        return kErrorHeader;
    }
    return kOk;
}

int32_t CCompressedAviWriter::WriteFrame(const uint8_t* pixels, double sourceRate, uint32_t& written)
{
    // The checks run in this order, so a closed writer reports kErrorNotOpen even for a null
    // picture.
    if (!IsOpen()) {
        m_message = "No AVI file is open.";
        return kErrorNotOpen;
    }
    if (pixels == nullptr) {
        m_message = "No picture to write.";
        return kErrorCompress;
    }
    if (m_writeFailed) {
        // The file is broken already (a full disk, say): it will not be kept, so nothing more
        // is encoded for it.
        m_message = "AVI stream write failed.";
        return kErrorWrite;
    }
    // The picture is encoded once; the loop below writes that one packet RepeatCount times.
    const int32_t compressed = Compress(pixels);
    if (compressed != kOk)
        return compressed;
    int32_t result = kOk;
    // Stops at the first failed write. `written` is added to, never reset, and counts only the
    // copies actually written.
    for (uint32_t copies = RepeatCount(sourceRate); copies > 0 && result == kOk; --copies) {
        result = WritePacket();
        if (result == kOk) {
            ++m_frameIndex;
            ++written;
        }
    }
    // Released only after every copy has been written; Drain reuses the same packet.
    av_packet_unref(m_packet);
    return result;
}

int32_t CCompressedAviWriter::Compress(const uint8_t* pixels)
{
    // The encoder has let go of the frame by now, so this only checks.
    if (av_frame_make_writable(m_frame) < 0) {
        m_message = "Frame compression failed.";
        return kErrorCompress;
    }
    const YuvOutput planes{m_frame->data[0],     m_frame->data[1],     m_frame->data[2],
                           m_frame->linesize[0], m_frame->linesize[1], m_frame->linesize[2]};
    // The stride is exactly 4*width: the caller's rows must be packed with no padding.
    ConvertBgrxToYuv420(pixels, 4 * static_cast<ptrdiff_t>(m_input.width), static_cast<uint32_t>(m_input.width),
                        static_cast<uint32_t>(m_input.height), planes);
    // m_frameIndex counts written packets, so after repeats the next picture's pts skips past the
    // copies.
    m_frame->pts = m_frameIndex;
    m_frame->quality = m_encoder->global_quality;
    m_frame->pict_type = AV_PICTURE_TYPE_I;
    // On failure m_frameIndex is unchanged and nothing is written.
    if (avcodec_send_frame(m_encoder, m_frame) < 0 || avcodec_receive_packet(m_encoder, m_packet) < 0) {
        m_message = "Frame compression failed.";
        return kErrorCompress;
    }
    // The encoder's statistics are of no use to the muxer; without them no copy of them
    // is made for each write.
    av_packet_free_side_data(m_packet);
    return kOk;
}

int32_t CCompressedAviWriter::WritePacket()
{
    // av_write_frame leaves the packet as it is, so one packet serves every copy.
    m_packet->stream_index = m_stream->index;
    // Converts frame numbers from the encoder's time base in case the muxer changed the stream's
    // during the header write.
    m_packet->pts = av_rescale_q(m_frameIndex, m_encoder->time_base, m_stream->time_base);
    m_packet->dts = m_packet->pts;
    m_packet->duration = av_rescale_q(1, m_encoder->time_base, m_stream->time_base);
    // Every packet is marked as a key frame, matching the intra-only encoding.
    m_packet->flags |= AV_PKT_FLAG_KEY;
    if (av_write_frame(m_format, m_packet) < 0) {
        m_message = "AVI stream write failed.";
        // The flag stays set, so WriteFrame refuses further frames and Close deletes the file.
        m_writeFailed = true;
        return kErrorWrite;
    }
    return kOk;
}

void CCompressedAviWriter::Drain()
{
    // Flushes the encoder; any packet it still holds is written with the next frame number.
    if (avcodec_send_frame(m_encoder, nullptr) < 0)
        return;
    while (avcodec_receive_packet(m_encoder, m_packet) == 0) {
        if (WritePacket() == kOk)
            ++m_frameIndex;
        av_packet_unref(m_packet);
    }
}

int32_t CCompressedAviWriter::Close(const Companion* companion)
{
    if (!IsOpen())
        return kOk;
    Drain();
    // The trailer is written before the file is closed, and Release runs before the part file is
    // renamed or deleted.
    const bool finished = av_write_trailer(m_format) >= 0;
    const bool closed = avio_closep(&m_format->pb) >= 0;
    Release();
    if (!finished || !closed || m_writeFailed) {
        m_message = m_writeFailed ? "AVI stream write failed: the file is incomplete and was deleted."
                                  : "AVI file closing failed: the file is incomplete and was deleted.";
        DeleteTemporary();
        return kErrorWrite;
    }
    // Durable before anything names it, and before a companion reads it.
    std::string cause;
    // A failed sync deletes the part file, like every failure after this point.
    if (!PartFile::Sync(m_partName, cause))
        return PublishFailed(cause);
    // The prepare hook reads the finished part file before the video has its final name.
    if (companion != nullptr && companion->prepare && !companion->prepare(m_partName, cause))
        return PublishFailed(cause);
    return Publish(companion);
}

int32_t CCompressedAviWriter::Publish(const Companion* companion)
{
    if (m_openMode == PublishMode::KeepExisting)
        return PublishKeepingExisting(companion);
    std::string cause;
    // The companion is placed first, replacing any existing one, so the video never has its name
    // without it.
    if (companion != nullptr &&
        PlaceCompanion(*companion, m_openName, CompanionPlacement::Replace, cause) != PartFileMove::Moved)
        return PublishFailed(cause);
    // rename replaces any existing file of that name in one step; if it fails, the companion
    // placed just above is removed again.
    if (std::rename(m_partName.c_str(), m_openName.c_str()) != 0) {
        cause = m_openName + ": " + std::strerror(errno);
        if (companion != nullptr)
            ::unlink((m_openName + companion->suffix).c_str());
        return PublishFailed(cause);
    }
    // Cleared so that DeleteTemporary can never remove the published file.
    m_partName.clear();
    m_publishedName = m_openName;
    return kOk;
}

int32_t CCompressedAviWriter::PublishKeepingExisting(const Companion* companion)
{
    std::string cause;
    // Each name is taken in one step or found taken: another writer of the same name, in
    // this process or another, cannot take it in between, and nothing is replaced. The
    // companion goes first: what holds the video's name always has its companion.
    for (unsigned number = 0; number <= kMaxNameNumber; ++number) {
        // Tries the plain name first, then "_(001)" and on up to kMaxNameNumber.
        const std::string name = number == 0 ? m_openName : NumberedName(m_openName, number);
        if (companion != nullptr) {
            struct stat taken {};
            // lstat treats any existing entry, even a dangling symbolic link, as taken.
            if (::lstat(name.c_str(), &taken) == 0)
                continue;
            const PartFileMove placed = PlaceCompanion(*companion, name, CompanionPlacement::NoReplace, cause);
            if (placed == PartFileMove::NameTaken)
                continue; // a companion without its video: someone else's, left alone
            if (placed == PartFileMove::Failed)
                return PublishFailed(cause);
        }
        const PartFileMove moved = PartFile::MoveNoReplace(m_partName, name, cause);
        if (moved == PartFileMove::Moved) {
            m_partName.clear();
            m_publishedName = name;
            return kOk;
        }
        // Ours: placed just now under a name nothing else replaces.
        if (companion != nullptr)
            ::unlink((name + companion->suffix).c_str());
        if (moved == PartFileMove::Failed)
            return PublishFailed(cause);
    }
    // Every candidate name was taken, so the part file is deleted.
    return PublishFailed("no free name from " + m_openName + " to " + NumberedName(m_openName, kMaxNameNumber));
}

PartFile::MoveResult CCompressedAviWriter::PlaceCompanion(const Companion& companion, const std::string& videoName,
                                                          CompanionPlacement placement, std::string& cause)
{
    // The companion's name is the video's chosen name plus the suffix; its text is also made for
    // that name.
    const std::string path = videoName + companion.suffix;
    std::string temporary;
    if (!PartFile::WriteUnique(path, companion.text(videoName), temporary, cause))
        return PartFileMove::Failed;
    PartFileMove result = PartFileMove::Moved;
    if (placement == CompanionPlacement::NoReplace) {
        result = PartFile::MoveNoReplace(temporary, path, cause);
    } else if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        cause = path + ": " + std::strerror(errno);
        result = PartFileMove::Failed;
    }
    // The companion's temporary file is removed whenever it was not moved into place.
    if (result != PartFileMove::Moved)
        ::unlink(temporary.c_str());
    return result;
}

int32_t CCompressedAviWriter::PublishFailed(const std::string& cause)
{
    DeleteTemporary();
    m_message = "AVI file closing failed (" + cause + "): the file was deleted.";
    return kErrorWrite;
}

void CCompressedAviWriter::Discard()
{
    // Unlike Close, Discard writes no trailer and syncs nothing: it only frees the objects and
    // deletes the part file.
    if (!IsOpen())
        return;
    Release();
    DeleteTemporary();
}

void CCompressedAviWriter::DeleteTemporary()
{
    // unlink, not a general remove: only the file this writer created.
    if (!m_partName.empty())
        ::unlink(m_partName.c_str());
    // Cleared even when empty, so a second call does nothing.
    m_partName.clear();
}

void CCompressedAviWriter::Release()
{
    if (m_format != nullptr) {
        // After Close, pb is already closed and null; this call covers failures during Open and
        // Discard.
        avio_closep(&m_format->pb);
        avformat_free_context(m_format);
        m_format = nullptr;
    }
    m_stream = nullptr;
    // These free functions take the pointer's address and set it to null, so Release may run more
    // than once.
    avcodec_free_context(&m_encoder);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
}
