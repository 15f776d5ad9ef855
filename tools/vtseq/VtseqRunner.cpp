/*
 * Carries out a parsed VtseqRequest through one sequences control on the fixed connection handle
 * kHandle. The constructor creates the control, Run opens the connection and dispatches on the
 * command, and the destructor closes it. Queries go through CallAndAwait, which takes a first
 * answer either from the call or from a signal; Next calls then walk the rest of the list, capped
 * at kMaxRows. Downloads and snapshots connect their finish signal before starting and pump events
 * in AwaitDownload until it fires. Failures are printed to stderr, and result codes become exit
 * statuses.
 */
#include "tools/vtseq/VtseqRunner.h"

#include "platform/ComponentRegistry.h"
#include "platform/Event.h"
#include "sequences/control/Registration.h"
#include "platform/OleDate.h"
#include "platform/PumpingWait.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace {

// How long an answer that comes as a signal may take: the client's own timeout, twice.
constexpr int kSignalWaitMs = 2 * static_cast<int>(CVTSequencesCtrl::kClientTimeoutMs) + 5000;
// Upper bound on the rows each listing loop prints.
constexpr int kMaxRows = 100000;
// The LastErrorText answer that Fail and IsFailure treat as carrying no detail.
constexpr char kNoError[] = "no error";

} // namespace

namespace {

// A sequences control made through the component registry; the library vtseq comes with
// is registered first when the registry does not know the control yet (a registration that
// points elsewhere is left as it is).
std::unique_ptr<CVTSequencesCtrl> CreateControl(std::string& error)
{
    // Registers only when the registry gives no library for the prog id; an existing registration
    // is used as it stands.
    if (CComponentRegistry::LibraryOf(CVTSequencesCtrl::kProgId).empty() && DllRegisterServer() != CComponentRegistry::kOk) {
        error = "the sequences control cannot be registered";
        return nullptr;
    }
    // When Create fails, object is null and Create has filled error, so a null control is returned
    // with that message.
    QObject* object = CComponentRegistry::Create(CVTSequencesCtrl::kProgId, nullptr, error);
    auto* control = qobject_cast<CVTSequencesCtrl*>(object);
    // An object of another class is deleted here, and the null control is returned with this
    // message.
    if (object && !control) {
        error = "the registered class is not the sequences control";
        delete object;
    }
    return std::unique_ptr<CVTSequencesCtrl>(control);
}

} // namespace

// Construction never fails; a missing control is reported only when Run is called, using
// m_createError.
CVtseqRunner::CVtseqRunner(const VtseqRequest& request)
    : m_request(request), m_control(CreateControl(m_createError)), m_printer(request.json)
{
}

CVtseqRunner::~CVtseqRunner()
{
    // Closes the handle whenever a control exists, whether or not Run opened it.
    if (m_control)
        m_control->Close(kHandle);
}

int CVtseqRunner::Register(bool unregister)
{
    // Works without a connection. Failure exits 1 with the code in hex; success on registering
    // also prints the library the prog id now points to.
    const int32_t result = unregister ? DllUnregisterServer() : DllRegisterServer();
    if (result != CComponentRegistry::kOk) {
        std::fprintf(stderr, "vtseq: %s failed (0x%08X)\n", unregister ? "unregistering" : "registering",
                     static_cast<unsigned>(result));
        return 1;
    }
    if (!unregister)
        std::printf("%s registered: %s\n", CVTSequencesCtrl::kProgId,
                    CComponentRegistry::LibraryOf(CVTSequencesCtrl::kProgId).c_str());
    return 0;
}

// Both 3 and -3 read as cancelled. Any code not listed, such as 42, becomes "error 42".
std::string CVtseqRunner::ResultMeaning(int code)
{
    switch (code) {
    case 0:
        return "done";
    case -1:
        return "failed";
    case -2:
        return "the recorder refused the request";
    case -3:
        return "cancelled";
    case -4:
        return "no answer within the wait time";
    case -5:
        return "the recorder refused the login";
    case 9:
        return "the connection is busy (a player or a download already runs)";
    case 10:
        return "no player";
    case 3:
        return "cancelled";
    case 6:
        return "the connection handle is already open";
    case 7:
        return "no free connection";
    case 8:
        return "unknown connection handle";
    default:
        return "error " + std::to_string(code);
    }
}

int CVtseqRunner::Fail(const std::string& what, int result) const
{
    // The connection's error text is appended after ": " only when it is non-empty and not
    // kNoError. The return value is always 1, used as the process exit status.
    std::string detail = m_control->LastErrorText(kHandle);
    std::fprintf(stderr, "vtseq: %s failed: result %d (%s)%s%s\n", what.c_str(), result, ResultMeaning(result).c_str(),
                 detail.empty() || detail == kNoError ? "" : ": ", detail == kNoError ? "" : detail.c_str());
    return 1;
}

bool CVtseqRunner::IsFailure(int result) const
{
    // Non-negative results are never failures. -1 counts as one only when the connection reports
    // an error text other than kNoError.
    if (result >= 0)
        return false;
    // -1 is also the answer for an empty list; the connection tells which it was.
    return result != -1 || m_control->LastErrorText(kHandle) != kNoError;
}

int CVtseqRunner::Run()
{
    // A control that could not be created exits 1 before any connection is tried.
    if (!m_control) {
        std::fprintf(stderr, "vtseq: cannot create the sequences control: %s\n", m_createError.c_str());
        return 1;
    }
    const int opened = m_control->Open(kHandle, m_request.type, m_request.host, static_cast<int16_t>(m_request.port),
                                      m_request.user, m_request.password);
    // Every command reached here needs an open connection. A non-zero Open result ends the run
    // through Fail.
    if (opened != 0)
        return Fail("opening a connection to " + m_request.host + ":" + std::to_string(m_request.port), opened);
    switch (m_request.command) {
    case VtseqRequest::Command::Recorders:
        return Recorders();
    case VtseqRequest::Command::Days:
        return Days();
    case VtseqRequest::Command::Records:
        return Records();
    case VtseqRequest::Command::Details:
        return Details();
    case VtseqRequest::Command::Download:
        return Download();
    case VtseqRequest::Command::DownloadMany:
        return DownloadMany();
    case VtseqRequest::Command::Snapshot:
        return Snapshot();
    case VtseqRequest::Command::Play:
        return Play();
    case VtseqRequest::Command::RecordStart:
    case VtseqRequest::Command::RecordStop:
    case VtseqRequest::Command::PrerecordStart:
    case VtseqRequest::Command::PrerecordStop:
    case VtseqRequest::Command::Delete:
        return RecordingCommand();
    default:
        // Commands not handled on a connection, such as help or register, give exit status 2 here.
        return 2;
    }
}

int CVtseqRunner::CallAndAwait(const std::function<int(int32_t waitMs)>& call,
                               const std::function<QMetaObject::Connection(CEvent& done)>& arm)
{
    CEvent done;
    // The signal is connected before the call, so an answer emitted during the call itself is not
    // lost.
    const QMetaObject::Connection connection = arm(done);
    int result = call(m_request.waitMs);
    // With a negative waitMs, -2 means the answer comes later as a signal. The wait is at most
    // kSignalWaitMs: 0 when the signal came, -4 when it did not.
    if (m_request.waitMs < 0 && result == -2)
        result = WaitPumping(done, kSignalWaitMs) == WaitOutcome::Signalled ? 0 : -4;
    // Disconnecting on every path matters because the armed lambdas hold references to the
    // caller's locals.
    QObject::disconnect(connection);
    return result;
}

int CVtseqRunner::Recorders()
{
    int32_t group = m_request.group;
    std::string name;
    std::string description;
    int signalResult = 0;
    const int result = CallAndAwait(
        [&](int32_t waitMs) {
            // With --group, the group stays the requested one for every row. Otherwise it comes
            // from each answer.
            if (m_request.hasGroup)
                return static_cast<int>(
                    m_control->GetFirstRecorderByGroup(kHandle, m_request.group, &name, &description, waitMs));
            return static_cast<int>(m_control->GetFirstRecorder(kHandle, &group, &name, &description, waitMs));
        },
        [&](CEvent& done) {
            return QObject::connect(m_control.get(), &CVTSequencesCtrl::OnGetFirstRecorder,
                                    [&](int, int g, const QString& n, const QString& d, short r) {
                                        signalResult = r;
                                        group = m_request.hasGroup ? m_request.group : g;
                                        name = n.toStdString();
                                        description = d.toStdString();
                                        done.Set();
                                    });
        });
    // A signal's result counts only when the call itself returned 0.
    const int outcome = result != 0 ? result : signalResult;
    if (IsFailure(outcome))
        return Fail("listing the channels", outcome);
    // Rows print only for an outcome of 0. An empty list (-1 with no error) prints nothing and
    // still exits 0.
    for (int rows = 0; outcome == 0 && rows < kMaxRows; ++rows) {
        m_printer.Recorder(name, group, description);
        int32_t next = 0;
        // Any non-zero answer from GetNextRecorder ends the list. The row just read is not
        // printed.
        if (m_control->GetNextRecorder(kHandle, &next, &name, &description) != 0)
            break;
        group = m_request.hasGroup ? m_request.group : next;
    }
    return 0;
}

int CVtseqRunner::Days()
{
    // 65535 is passed as the group when --group is absent.
    const int32_t group = m_request.hasGroup ? m_request.group : 65535;
    int result = CallAndAwait(
        [&](int32_t waitMs) {
            return static_cast<int>(m_control->GetFirstDayByGroup(kHandle, m_request.name, group,
                                                                 static_cast<int16_t>(m_request.month),
                                                                 static_cast<int16_t>(m_request.year), waitMs));
        },
        [&](CEvent& done) {
            return QObject::connect(m_control.get(), &CVTSequencesCtrl::OnGetFirstDay, [&](int, short day) {
                // The signal brings the first day number in place of the call's result.
                result = day;
                done.Set();
            });
        });
    if (IsFailure(result))
        return Fail("listing the days", result);
    // Each positive result is a day of the requested month and year. The first non-positive answer
    // from GetNextDay ends the list.
    for (int rows = 0; result > 0 && rows < kMaxRows; ++rows) {
        m_printer.Day(m_request.year, m_request.month, result);
        result = m_control->GetNextDay(kHandle);
    }
    return 0;
}

int CVtseqRunner::Records()
{
    double day = 0;
    // Refuses a day that cannot be a date, such as the 31st of a 30-day month, with exit status 2
    // before any call is made.
    if (!EncodeOleDate(CivilDateTime{m_request.year, m_request.month, m_request.day, 0, 0, 0}, day)) {
        std::fprintf(stderr, "vtseq: %04d-%02d-%02d is not a date\n", m_request.year, m_request.month, m_request.day);
        return 2;
    }
    int64_t id = -1;
    const int result = CallAndAwait(
        [&](int32_t waitMs) {
            id = m_control->GetFirstRecord(kHandle, m_request.name, day, waitMs);
            // A negative id is the call's error code. Any other id means success, and the id stays
            // in id for the loop.
            return id < 0 ? static_cast<int>(id) : 0;
        },
        [&](CEvent& done) {
            return QObject::connect(m_control.get(), &CVTSequencesCtrl::OnGetFirstRecord, [&](int, qint64 recordId) {
                id = recordId;
                done.Set();
            });
        });
    // A signal brings its failure in place of the id.
    const int outcome = result != 0 ? result : (id < 0 ? static_cast<int>(id) : 0);
    if (IsFailure(outcome))
        return Fail("listing the recordings", outcome);
    // GetNextRecord answers -1 at the end of the list. Details are read with a wait of 0 and their
    // result is not checked, so a row may show default values.
    for (int rows = 0; id != -1 && rows < kMaxRows; ++rows) {
        RecordRow row;
        m_control->GetRecordDetails(kHandle, id, &row.start, &row.end, &row.name, &row.description, &row.group,
                                   &row.format, 0);
        PrintRecord(id, row);
        id = m_control->GetNextRecord(kHandle);
    }
    return 0;
}

void CVtseqRunner::PrintRecord(int64_t id, const RecordRow& row)
{
    m_printer.Record(id, row.start, row.end, row.name, row.description, row.group, row.format);
}

int CVtseqRunner::Details()
{
    RecordRow row;
    int signalResult = 0;
    const int result = CallAndAwait(
        [&](int32_t waitMs) {
            return static_cast<int>(m_control->GetRecordDetails(kHandle, m_request.recordId, &row.start, &row.end,
                                                               &row.name, &row.description, &row.group, &row.format,
                                                               waitMs));
        },
        [&](CEvent& done) {
            return QObject::connect(m_control.get(), &CVTSequencesCtrl::OnGetRecordDetails,
                                    [&](int, qint64, int s, int e, const QString& n, const QString& d, short g,
                                        short f, short r) {
                                        // The signal replaces the whole row, so nothing from a
                                        // call that answered -2 remains.
                                        row = RecordRow{s, e, n.toStdString(), d.toStdString(), g, f};
                                        signalResult = r;
                                        done.Set();
                                    });
        });
    const int outcome = result != 0 ? result : signalResult;
    // Unlike the listings, any non-zero outcome fails here, including -1.
    if (outcome != 0)
        return Fail("reading the recording's details", outcome);
    PrintRecord(m_request.recordId, row);
    return 0;
}

// ---- downloads ----

int CVtseqRunner::ExitStatus(int result)
{
    // 0 stays 0, positive results are capped at 125 (9 gives 9, 300 gives 125), and every negative
    // result gives 1.
    if (result == 0)
        return 0;
    return result > 0 ? std::min(result, 125) : 1;
}

const char* CVtseqRunner::KindName(int kind)
{
    // Kinds 1 to 4 have names; any other value, including 0 when no finish arrived, reads as "no
    // file".
    switch (kind) {
    case 1:
        return "MPEG program or transport stream";
    case 2:
        return "MP4";
    case 3:
        return "JPEG";
    case 4:
        return "Motion-JPEG AVI";
    default:
        return "no file";
    }
}

bool CVtseqRunner::KnowRecord(int64_t recordId)
{
    const int32_t type = m_control->TypeCodeOf(kHandle);
    // For these type codes no lookup is done before a download.
    if (type == 5 || type == 1 || type == 2)
        return true; // these recorders take the record id itself
    // A negative waitMs is raised to 0 so that the lookup answers in the call itself rather than
    // through a signal.
    const int result = m_control->GetRecordDetails(kHandle, recordId, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, std::max<int32_t>(m_request.waitMs, 0));
    if (result != 0)
        Fail("looking up record " + std::to_string(recordId), result);
    return result == 0;
}

int CVtseqRunner::AwaitDownload(CEvent& done, const int& result)
{
    // The progress bar is drawn only when stderr is a terminal, so redirected output gets just the
    // final messages.
    const bool terminal = isatty(STDERR_FILENO);
    auto lastProgress = std::chrono::steady_clock::now();
    const QMetaObject::Connection progress =
        QObject::connect(m_control.get(), &CVTSequencesCtrl::OnDownloadProgress, [&](int, short percent) {
            lastProgress = std::chrono::steady_clock::now();
            if (terminal) {
                // Draws 40 columns. For example, 55% fills 22 with '#' and leaves 18 as '.'.
                const int filled = std::clamp<int>(percent, 0, 100) * 40 / 100;
                std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                             std::string(static_cast<size_t>(40 - filled), '.').c_str(), percent);
            }
        });
    bool stalled = false;
    // Waits in one-second slices while pumping events, so progress and finish signals are
    // delivered. The loop ends only when the finish signal sets done.
    while (WaitPumping(done, 1000) != WaitOutcome::Signalled) {
        const auto idle = std::chrono::steady_clock::now() - lastProgress;
        // Idle time counts from the last progress signal, or from the start if none came. Cancel
        // is sent once, and the loop keeps waiting for the finish signal, which brings the final
        // result.
        if (!stalled && idle > std::chrono::milliseconds(m_request.stallMs)) {
            std::fprintf(stderr, "%svtseq: no progress for %d ms: cancelling\n", terminal ? "\n" : "",
                         m_request.stallMs);
            stalled = true;
            m_control->CancelDownloadSequence(kHandle, "");
        }
    }
    QObject::disconnect(progress);
    if (terminal)
        std::fputc('\n', stderr);
    // result is the variable the caller's finish handler writes, so it holds the signal's result
    // once done is set.
    return result;
}

int CVtseqRunner::EndStatus(const std::string& what, int result) const
{
    if (result != 0) {
        // Nothing of a download that did not end well is left under its name.
        const std::string cause = result == 3 ? "" : m_control->DownloadErrorText(kHandle);
        std::fprintf(stderr, "vtseq: %s ended with result %d (%s)%s%s\n", what.c_str(), result,
                     ResultMeaning(result).c_str(), cause.empty() ? "" : ": ", cause.c_str());
    }
    return ExitStatus(result);
}

int CVtseqRunner::Download()
{
    // An unknown record stops here with exit status 1, and KnowRecord has already printed why.
    if (!KnowRecord(m_request.recordId))
        return 1;
    CEvent done;
    int result = 0;
    std::string path;
    int kind = 0;
    // Connected before DownloadSequence so that a finish signal emitted at once is still caught.
    const QMetaObject::Connection finish = QObject::connect(
        m_control.get(), &CVTSequencesCtrl::OnDownloadSequenceFinish, [&](int, const QString& p, int k, int r) {
            path = p.toStdString();
            kind = k;
            result = r;
            done.Set();
        });
    const int started = m_control->DownloadSequence(kHandle, m_request.recordId, m_request.out, m_request.startMs,
                                                   m_request.endMs, m_request.period, "vtseq");
    if (started != 0) {
        // The handler is dropped before returning because it refers to locals of this call.
        QObject::disconnect(finish);
        return Fail("starting the download of record " + std::to_string(m_request.recordId), started);
    }
    AwaitDownload(done, result);
    QObject::disconnect(finish);
    // Only a successful download prints the path and file kind reported by the finish signal.
    if (result == 0)
        std::printf("%s (%s)\n", path.c_str(), KindName(kind));
    return EndStatus("the download", result);
}

int CVtseqRunner::DownloadMany()
{
    // Every id is checked before anything starts, so one unknown id downloads nothing.
    for (int64_t id : m_request.recordIds) {
        if (!KnowRecord(id))
            return 1;
    }
    double from = 0;
    double to = 0;
    const int32_t* f = m_request.from;
    const int32_t* t = m_request.to;
    // Both bounds are six fields (year to second) converted to OLE dates. A field that makes no
    // date gives exit status 2.
    if (!EncodeOleDate(CivilDateTime{f[0], f[1], f[2], f[3], f[4], f[5]}, from) ||
        !EncodeOleDate(CivilDateTime{t[0], t[1], t[2], t[3], t[4], t[5]}, to)) {
        std::fprintf(stderr, "vtseq: --from or --to is not a date\n");
        return 2;
    }
    CEvent done;
    int result = 0;
    const QMetaObject::Connection finish = QObject::connect(
        m_control.get(), &CVTSequencesCtrl::OnDownloadSequenceFinish, [&](int, const QString&, int, int r) {
            result = r;
            done.Set();
        });
    const int started = m_control->DownloadMultipleSequences(kHandle, m_request.recordIds, m_request.folder, from, to,
                                                            m_request.period, "vtseq");
    if (started != 0) {
        QObject::disconnect(finish);
        return Fail("starting the downloads", started);
    }
    AwaitDownload(done, result);
    QObject::disconnect(finish);
    // Lists each file named after a record id with one of these extensions that exists in the
    // folder, whatever the result was.
    for (int64_t id : m_request.recordIds) {
        for (const char* extension : {".mpg", ".mp4", ".jpg"}) {
            const std::filesystem::path file = std::filesystem::path(m_request.folder) / (std::to_string(id) + extension);
            if (std::filesystem::exists(file))
                std::printf("%s\n", file.string().c_str());
        }
    }
    return EndStatus("the downloads", result);
}

int CVtseqRunner::Snapshot()
{
    CEvent done;
    int result = 0;
    std::string path;
    const QMetaObject::Connection finish = QObject::connect(
        m_control.get(), &CVTSequencesCtrl::OnDownloadSnapshotFinish, [&](int, const QString& p, int r) {
            path = p.toStdString();
            result = r;
            done.Set();
        });
    // Unlike the downloads, no record lookup comes first. The snapshot is requested at
    // m_request.time.
    const int started = m_control->DownloadSnapshot(kHandle, m_request.recordId, m_request.out, m_request.time);
    if (started != 0) {
        QObject::disconnect(finish);
        return Fail("starting the snapshot of record " + std::to_string(m_request.recordId), started);
    }
    AwaitDownload(done, result);
    QObject::disconnect(finish);
    if (result == 0)
        std::printf("%s (%s)\n", path.c_str(), KindName(3));
    return EndStatus("the snapshot", result);
}

// ---- players and recordings ----

int CVtseqRunner::Play()
{
    int32_t frames = 0;
    int32_t duration = 0;
    const int started = m_control->PlayStart(kHandle, m_request.recordId, m_request.address,
                                            static_cast<int16_t>(m_request.playPort), m_request.startMs,
                                            m_request.endMs, &frames, &duration);
    // Only a failed start ends the run here. After that, Play exits 0 whatever the player commands
    // answered.
    if (started != 0)
        return Fail("starting the player", started);
    std::printf("playing record %lld to %s:%d: %d frames, %d ms\n", static_cast<long long>(m_request.recordId),
                m_request.address.c_str(), m_request.playPort, frames, duration);
    // Flushing lets a process reading stdout through a pipe see the line at once.
    std::fflush(stdout);
    // The player lives in this connection: keep-alive goes on while commands come.
    bool stopped = false;
    // Reads one player command per line from stdin until "stop-play" or end of input. The
    // connection stays open meanwhile.
    for (std::string line; !stopped && std::getline(std::cin, line);) {
        if (line.empty())
            continue;
        // Set before the command runs, so "stop-play" ends the loop even when PlayStop fails.
        stopped = line == "stop-play";
        if (!PlayerCommand(line))
            std::fprintf(stderr, "vtseq: unknown player command \"%s\"\n", line.c_str());
        std::fflush(stdout);
    }
    // At end of input without "stop-play", the player is stopped here.
    if (!stopped)
        m_control->PlayStop(kHandle);
    return 0;
}

bool CVtseqRunner::PlayerCommand(const std::string& line)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    long long argument = 0;
    // The optional second word must parse as an integer. "frame" and "speed" are accepted only
    // with one, so "frame" alone falls through to unknown.
    const bool hasArgument = static_cast<bool>(words >> argument);
    int32_t result = 0;
    if (command == "pause")
        result = m_control->PlayPause(kHandle);
    else if (command == "continue")
        result = m_control->PlayContinue(kHandle);
    else if (command == "next")
        result = m_control->PlayNextFrame(kHandle);
    else if (command == "previous")
        result = m_control->PlayPreviousframe(kHandle);
    else if (command == "frame" && hasArgument)
        result = m_control->PlayFrame(kHandle, static_cast<int32_t>(argument));
    else if (command == "speed" && hasArgument)
        result = m_control->PlayFramerate(kHandle, static_cast<int32_t>(argument));
    else if (command == "stop-play")
        result = m_control->PlayStop(kHandle);
    else
        return false;
    // Each accepted command prints its name and the control's result, for example "frame 120"
    // prints "frame: " followed by PlayFrame's answer.
    std::printf("%s: %d\n", command.c_str(), result);
    return true;
}

int CVtseqRunner::RecordingCommand()
{
    using Command = VtseqRequest::Command;
    // The camera port is passed to the control as int16_t.
    const auto port = static_cast<int16_t>(m_request.cameraPort);
    int result = 0;
    switch (m_request.command) {
    case Command::RecordStart: {
        int16_t error = 0;
        const int64_t id = m_control->StartRecorder(kHandle, m_request.name, m_request.address, port,
                                                   m_request.camera, &error);
        // StartRecorder reports failure through the error out-parameter, and its return value is
        // the new record's id.
        if (error != 0)
            return Fail("starting the recording", error);
        std::printf("recording %lld\n", static_cast<long long>(id));
        return 0;
    }
    case Command::RecordStop:
        result = m_control->StopRecorder(kHandle, m_request.name);
        break;
    case Command::PrerecordStart:
        result = m_control->StartPreRecorder(kHandle, m_request.name, m_request.address, port, m_request.camera,
                                            m_request.time);
        break;
    case Command::PrerecordStop:
        result = m_control->StopPreRecorder(kHandle, m_request.name);
        break;
    // Only Delete reaches this branch among the commands Run sends here.
    default:
        result = m_control->DelRecord(kHandle, m_request.recordId);
        break;
    }
    // Every other recording command fails on any non-zero result.
    return result == 0 ? 0 : Fail("the command", result);
}
