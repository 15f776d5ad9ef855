#pragma once

#include "platform/MessageTarget.h"
#include "sequences/download/DownloadStream.h"
#include "sequences/download/FastSocket.h"
#include "sequences/download/FileWriter.h"
#include "sequences/download/Mp4File.h"
#include "sequences/download/Mp4WriteFile.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

// Downloads one sequence or snapshot from a CGI recorder: sends the GET request, reads the
// reply head ("Error-code:", "Info:", "Content-type:", "Content-length:"), then stores the
// body while it arrives: MPEG program or transport streams as ".mpg", MPEG-4 frames as
// ".mp4" (through the MP4 writer), a JPEG snapshot as ".jpg". Beside a video file an index
// of 26-byte records (one per frame) is written to the output path + "idx".
//
// The body of a sequence is a run of frames: a 12-byte little-endian header (0x7E010000
// plus a kind in the low 4 bits, a 90 kHz timestamp, the payload length), then the payload.
//
// Files are written under their final names plus ".part" and renamed only when the
// download ends with 0 and every byte reached the disk; a download that fails, or is
// cancelled, leaves no file under the final name (ErrorText() says why it failed).
//
// Messages to the notification port, wParam = the connection slot:
//   finish (kDownloadFinished, or kSnapshotFinished for a snapshot), posted once, lParam =
//     0 success, 3 cancelled, -1 failure (bad data: a bad frame header, "Content-length: 0",
//     a frame larger than 8 MiB, a snapshot cut short; a connection that failed or ended before the
//     reply; a file that could not be written completely), a positive "Error-code:" of the
//     recorder, or the errno of an output file that cannot be created. It is posted only
//     once the socket is closed, the files are finished and the event thread is done with
//     the transfer, so whoever handles it may start the next download at once;
//   kDownloadProgress, posted when the percentage of payload bytes changes;
//   kMpegKeyFrame / kMpeg4KeyFrame, sent (waited for) with a pointer to a DownloadFrame.
class CDownloadSocket final : public CFastSocket, private IDownloadStreamSink {
public:
    static constexpr size_t kIndexRecordSize = 26;
    static constexpr uint32_t kFirstDelta = 3600;

    enum FileKind : int32_t { kNoFile = 0, kMpegFile = 1, kMp4File = 2, kJpegFile = 3 };

    // What a key frame message points to; valid only while the message is handled.
    struct DownloadFrame {
        const uint8_t* configuration = nullptr;
        uint32_t configurationLength = 0;
        const uint8_t* data = nullptr;
        uint32_t length = 0;
    };

    CDownloadSocket();
    ~CDownloadSocket() override;

    // Starts a download of `requestPath` from host:port into `path` (its extension is
    // replaced to suit what arrives). 0 when started; -1 when busy or no socket can be
    // made; the connect error otherwise (nothing is posted then).
    int Start(const std::string& host, uint16_t port, int slot, int64_t id, const std::string& path,
              const std::string& requestPath, CMessagePort notify, bool snapshot);
    // Ends the download with result 3 (unless it ended by itself meanwhile).
    void Cancel();
    // Ends the download quietly: its files are removed, nothing is posted.
    void Stop();

    bool IsBusy() const;
    // The id of the download in progress, -1 when idle.
    int64_t BusyId() const;
    // The output path and kind chosen from the reply (the path as given before that).
    std::string OutputPath() const;
    int32_t OutputKind() const;
    // Why the last download failed, "" when it did not.
    std::string ErrorText() const;

    // The exact request text sent for a path.
    static std::string RequestText(const std::string& requestPath, const std::string& host, uint16_t port);

private:
    using Format = DownloadHead::Format;

    void OnConnect() override;
    void OnReceive() override;
    void OnClose(int error) override;

    bool OnHead(const DownloadHead& head) override;
    bool OnFrame(uint32_t kindWord, uint32_t timestamp, const uint8_t* payload, uint32_t length) override;
    bool OnJpegBytes(const uint8_t* data, size_t length, bool complete) override;
    void OnStreamError(int result) override;

    // Idle: a download may start. Active: one runs. Ending: it ended (files finished, socket
    // closed) and its finish message goes out as soon as the event thread is done with it.
    enum class Phase { Idle, Active, Ending };

    bool StoreMpeg4Frame(uint32_t kindWord, const uint8_t* payload, uint32_t length, uint8_t kind);
    void WriteIndexRecord(uint8_t kind, uint64_t position, uint32_t length);
    void ReportProgress(uint32_t payloadLength);
    bool SetConfiguration(const uint8_t* bytes, size_t length);
    // Ends the transfer from the event thread: finishes the files and drops the connection;
    // the finish message follows when the handler returns (DeliverEnd).
    void EndTransfer(int result, const std::string& why);
    // Active → Ending with the files finished: false when the transfer ended already.
    bool Conclude(int result, const std::string& why);
    // Posts the finish message of a transfer that is Ending, and goes Idle.
    void DeliverEnd();
    // Closes the files and publishes them when `result` is 0; the result that stands (a
    // file that could not be completed turns 0 into -1).
    int FinishFilesLocked(int result);
    void DiscardFilesLocked();
    // The result of a connection that ended (`error` from the socket) and why.
    int ClosedResultLocked(int error, std::string& why) const;

    CDownloadStream m_stream;

    mutable std::mutex m_mutex; // guards the state the control thread reads or ends
    std::string m_host;
    uint16_t m_port = 0;
    std::string m_requestPath;
    std::string m_path;
    int32_t m_fileKind = kNoFile;
    int m_slot = -1;
    int64_t m_busyId = -1;
    Phase m_phase = Phase::Idle;
    int m_result = 0;
    bool m_quiet = false; // Stop: the end is not posted
    bool m_cancelled = false;
    std::string m_error;
    uint32_t m_finishMessage = 0;
    CMessagePort m_notify;

    Format m_format = Format::Other;
    bool m_fileOpen = false;
    bool m_jpegComplete = false;
    bool m_hasContentLength = false;
    uint64_t m_contentLength = 0;
    uint64_t m_payloadTotal = 0;
    int m_lastPercent = -1;

    std::array<uint8_t, DownloadHead::kMaxConfiguration> m_configuration{};
    size_t m_configurationLength = 0;
    bool m_configurationChanged = false;
    bool m_firstFrame = true;
    uint32_t m_lastTime = 0;
    uint32_t m_delta = kFirstDelta;

    CFileWriter m_output;
    CFileWriter m_index;
    bool m_indexOpen = false;
    CMp4WriteFile m_mp4;
};
