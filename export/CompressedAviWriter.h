#pragma once

#include "export/BitmapInfoHeader.h"

#include <cstdint>
#include <functional>
#include <string>

#include "platform/PartFile.h"

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

// Writes the exported video: an AVI file with one video stream in which every picture is
// compressed on its own, as a key frame, with libavcodec's msmpeg4v2 encoder (codec "MP42",
// the only one supported) at a fixed quantiser, and muxed by libavformat's AVI muxer.
//
// Input pictures are top-down rows of 32-bit pixels (blue, green, red, unused), 4 x width
// bytes a row, of the size given by SetInputFormat. They are converted to planar 4:2:0
// YCbCr (BT.601, limited range) by ConvertBgrxToYuv420: luma sample for sample, chroma
// from each 2 x 2 block's mean (no jagged colour edges), in vector code several times
// faster than libswscale's generic path for this conversion.
//
// A picture from a source slower than the output rate is written several times in a row
// (RepeatCount): it is converted and compressed once and the same packet written for each
// copy, each copy a key frame with its own timestamp.
//
// Everything is allocated by Open (one frame, one packet, one converter, the encoder and
// the muxer) and released by Close; writing a picture allocates nothing in this class.
class CCompressedAviWriter {
    using PartFileMove = PartFile::MoveResult;

public:
    // Results of Open and WriteFrame. The file and stream codes are the 32-bit values the
    // export's callers already tell apart; the small ones are this writer's own.
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kErrorCodec = 1;    // Open: no encoder for the codec
    static constexpr int32_t kErrorNotOpen = 1;  // WriteFrame: nothing open
    static constexpr int32_t kErrorHeader = 2;   // Open: the file header could not be written
    static constexpr int32_t kErrorFormat = 3;   // Open: the encoder refused the format
    static constexpr int32_t kErrorCompress = 4; // WriteFrame: no picture, or the encoder failed
    static constexpr int32_t kErrorWrite = 5;    // WriteFrame: the muxer could not write
    static constexpr int32_t kErrorMemory = static_cast<int32_t>(0x80044067u);
    static constexpr int32_t kErrorNoHandler = static_cast<int32_t>(0x80040154u);
    static constexpr int32_t kErrorFileOpen = static_cast<int32_t>(0x8004406Fu);
    // Every failure to create the stream (bad input format or frame rate, no memory). A
    // read-only file or folder already fails when the file is created (kErrorFileOpen).
    static constexpr int32_t kErrorStream = static_cast<int32_t>(0x80044072u);

    // What Close does when a file of the name exists already.
    enum class PublishMode {
        Replace,      // the finished file takes the name, replacing the earlier file
        KeepExisting, // the earlier file stays; the finished file takes the first free
                      // name of NAME.avi, NAME_(001).avi ... NAME_(999).avi
    };
    // A file published with the video, beside it as "<the video's name><suffix>" (its
    // manifest). It gets its name before the video does, so a video under its name always
    // has it; with KeepExisting neither replaces a file, and a number whose companion name is
    // taken is passed over.
    struct Companion {
        std::string suffix;
        // Called once with the finished, durable video under its temporary name; false (with
        // the reason) abandons the video.
        std::function<bool(const std::string& videoPath, std::string& error)> prepare;
        // The companion's text for the name (folder included) the video is about to get.
        std::function<std::string(const std::string& videoName)> text;
    };

    // Numbered names tried after the name itself before Close gives up.
    static constexpr unsigned kMaxNameNumber = 999;

    CCompressedAviWriter() = default;
    ~CCompressedAviWriter();
    CCompressedAviWriter(const CCompressedAviWriter&) = delete;
    CCompressedAviWriter& operator=(const CCompressedAviWriter&) = delete;

    void SetFileName(const std::string& fileName) { m_fileName = fileName; }
    const std::string& GetFileName() const { return m_fileName; }
    // Replace unless set; taken by Open for the file it opens.
    void SetPublishMode(PublishMode mode) { m_publishMode = mode; }
    // The name the last finished file was given by Close: the file name, or with
    // KeepExisting a numbered one. Empty from Open until Close gave a file its name.
    const std::string& GetPublishedName() const { return m_publishedName; }
    // Output frames per second; Open refuses a rate that is not a positive number.
    void SetFrameRate(double framesPerSecond) { m_frameRate = framesPerSecond; }
    // A four-character code, first character in the low byte (MakeFourCc("MP42")).
    void SetCodec(uint32_t fourcc) { m_codec = fourcc; }
    void SetInputFormat(const BitmapInfoHeader& format) { m_input = format; }
    // Quality in percent, kept as percent x 100 (at most 10000).
    void SetQuality(uint32_t percent);
    uint32_t GetQuality() const { return m_quality; }
    // The encoder's fixed quantiser for a quality (0..10000): 31 at 0 down to 2 at 10000.
    static int Quantiser(uint32_t quality);

    // Opens the file for writing: 0 and message "Ok", or an error code and the reason in
    // GetMessage. The file is written under a temporary name of its own beside the name
    // ("NAME.avi.XXXXXX.part", never one another writer holds, so writers of one name do not
    // meet) and gets its name only when Close finishes it, so a file under the name is
    // always complete (and an earlier one stays until then). An unknown codec is refused
    // before the disk is touched; when a later step fails the temporary file is deleted
    // again. A writer already open finishes and closes its file first. Resets the frame
    // index and the repeat accumulator.
    int32_t Open();
    // Writes one picture RepeatCount(sourceRate) times; `written` grows by the number of
    // AVI frames written. 0 on success, kErrorNotOpen when nothing is open.
    int32_t WriteFrame(const uint8_t* pixels, double sourceRate, uint32_t& written);
    // How many output frames the next picture of a source of `sourceRate` pictures per
    // second takes: the whole part of output rate / source rate, plus one when the
    // fractions carried from picture to picture exceed one. 1 for a source of at most one
    // picture per second (or no rate) and for a source at least as fast as the output.
    uint32_t RepeatCount(double sourceRate);
    // Flushes the encoder, finishes the file (index and frame counts), closes it, makes it
    // durable and gives it its name as the publish mode says (GetPublishedName): 0, or
    // kErrorWrite (and the message) when a picture or the file's end could not be written
    // or no name could be given; such a file is deleted, never left under a name. Nothing
    // happens (0) when nothing is open. With a companion, it is prepared and published with
    // the video (see Companion); when that fails neither is kept.
    int32_t Close(const Companion* companion = nullptr);
    // Closes without finishing: the temporary file is deleted (an export that did not
    // complete).
    void Discard();

    const std::string& GetMessage() const { return m_message; }
    // The codec's four characters, low byte first, up to the first zero byte.
    std::string GetCodecName() const;
    bool IsOpen() const { return m_format != nullptr; }
    // AVI frames written since Open.
    uint32_t FrameIndex() const { return m_frameIndex; }

private:
    // The steps of Open; each returns kOk or its error code with the message set.
    int32_t CreateFile();
    // Creates this writer's temporary file and opens it for the muxer: 0 or an AVERROR.
    int OpenTemporary();
    int32_t CreateStream();
    int32_t OpenEncoder(const AVCodec* codec);
    int32_t WriteHeader();
    // Releases everything Open made, without finishing the file.
    void Release();
    // Converts and compresses one picture into m_packet.
    int32_t Compress(const uint8_t* pixels);
    // Writes m_packet as the next AVI frame.
    int32_t WritePacket();
    // Hands on the packets the encoder still holds (none for intra-only coding).
    void Drain();

    // Give the closed, durable temporary file its name; on failure it is deleted.
    int32_t Publish(const Companion* companion);
    int32_t PublishKeepingExisting(const Companion* companion);
    // Gives the companion of the video name `videoName` its name: replacing a file of that
    // name or, with NoReplace, never.
    enum class CompanionPlacement { Replace, NoReplace };
    PartFileMove PlaceCompanion(const Companion& companion, const std::string& videoName, CompanionPlacement placement,
                                std::string& cause);
    int32_t PublishFailed(const std::string& cause);
    // Deletes the temporary file of this writer, if there is one, and nothing else.
    void DeleteTemporary();

    std::string m_fileName = "Untitled.avi";
    PublishMode m_publishMode = PublishMode::Replace;
    std::string m_openName;      // the name of the file open now
    PublishMode m_openMode = PublishMode::Replace; // and how it is to be published
    std::string m_partName;      // where it is written until it is complete; empty when none
    std::string m_publishedName; // see GetPublishedName
    bool m_writeFailed = false; // a picture could not be written since Open
    double m_frameRate = 30.0;
    uint32_t m_codec = 0;
    uint32_t m_quality = 7500;
    BitmapInfoHeader m_input;
    std::string m_message;

    uint32_t m_frameIndex = 0;
    double m_accumulator = 0.0;

    AVFormatContext* m_format = nullptr;
    AVStream* m_stream = nullptr;
    AVCodecContext* m_encoder = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};
