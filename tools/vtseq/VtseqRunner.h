#pragma once

#include "sequences/control/VTSequencesCtrl.h"
#include "tools/vtseq/VtseqCommandLine.h"
#include "tools/vtseq/VtseqPrinter.h"

#include <functional>
#include <memory>
#include <string>

// Runs one vtseq request through the sequences control and prints the outcome.
class CVtseqRunner {
public:
    // The control comes from the component registry; without it Run fails.
    explicit CVtseqRunner(const VtseqRequest& request);
    ~CVtseqRunner();
    // The process exit status.
    int Run();
    // Registers or unregisters the sequences control library vtseq comes with.
    static int Register(bool unregister);

    // The meaning of a result code of the control, for messages.
    static std::string ResultMeaning(int code);

private:
    static constexpr int32_t kHandle = 1;

    // What the control tells of one recording.
    struct RecordRow {
        int32_t start = 0;
        int32_t end = 0;
        std::string name;
        std::string description;
        int16_t group = 0;
        int16_t format = 0;
    };
    void PrintRecord(int64_t id, const RecordRow& row);

    int Recorders();
    int Days();
    int Records();
    int Details();
    int Download();
    int DownloadMany();
    int Snapshot();
    int Play();
    // One player command line ("pause", "frame 12", ...); false for an unknown one.
    bool PlayerCommand(const std::string& line);
    int RecordingCommand();

    // Makes sure the connection knows the record (recorders of type 4 and 9 download a
    // record by its first sequence, which a listing or the record's details tell).
    bool KnowRecord(int64_t recordId);
    // Waits for a download's end event while showing its progress; gives up (cancelling
    // the download) when no progress came for the stall time. The end result.
    int AwaitDownload(CEvent& done, const int& result);
    // The exit status for a download's end result.
    static int ExitStatus(int result);
    // Reports a download, list or snapshot that did not end with 0, with its cause; the
    // exit status.
    int EndStatus(const std::string& what, int result) const;
    static const char* KindName(int kind);

    // Calls `call` with the wait time asked for. With a negative wait time the control
    // answers -2 and the outcome arrives as a signal: `arm` connects to it (storing what it
    // brings) and this waits for it. Returns the result of the call or of the signal.
    int CallAndAwait(const std::function<int(int32_t waitMs)>& call,
                     const std::function<QMetaObject::Connection(CEvent& done)>& arm);
    // A negative listing result that is a failure, not just an empty list.
    bool IsFailure(int result) const;
    int Fail(const std::string& what, int result) const;

    VtseqRequest m_request;
    std::string m_createError;
    std::unique_ptr<CVTSequencesCtrl> m_control;
    CVtseqPrinter m_printer;
};
