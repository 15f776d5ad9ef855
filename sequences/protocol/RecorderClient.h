#pragma once

#include "platform/MessageTarget.h"
#include "sequences/protocol/RecordDetails.h"
#include "sequences/protocol/RecorderEntry.h"

#include <cstdint>
#include <string>
#include <vector>

class CEvent;

// What the sequences control asks of the client behind a connection slot, whatever the
// recorder speaks. Listings are asynchronous: Request...() starts one and its reply message
// (NotifyMessages.h) reaches the control's notification port with wParam = the slot and
// lParam = the result; the control then calls the matching Take...() on its own thread.
// Downloads end with kDownloadFinished or kSnapshotFinished.
class IRecorderClient {
public:
    virtual ~IRecorderClient() = default;

    // 0, or -1 when the recorder cannot be reached.
    virtual int Open(const std::string& server, uint16_t port, const std::string& user, const std::string& password,
                     CMessagePort notify, uint32_t timeoutMs) = 0;
    virtual void Close() = 0;

    // ---- listings ----
    // Recorders that list no channels answer false.
    virtual bool RequestRecorders(double startDate, double endDate, int32_t status, int32_t group) = 0;
    virtual int TakeRecorders(int result, RecorderEntry& first) = 0;
    virtual int NextRecorder(RecorderEntry& next) = 0;

    virtual bool RequestDays(const std::string& name, int month, int year, int32_t group) = 0;
    // The first day, 65535 when none.
    virtual uint16_t TakeDays(int result) = 0;
    virtual uint16_t NextDay() = 0;

    virtual bool RequestRecords(const std::string& name, double day) = 0;
    // The first record id, -1 when none.
    virtual int64_t TakeRecords(int result) = 0;
    virtual int64_t NextRecord() = 0;

    virtual bool FindRecordDetails(int64_t recordId, RecordDetails& out) const = 0;
    virtual bool RequestRecordDetails(int64_t recordId) = 0;
    virtual int TakeRecordDetails(int result) = 0;
    virtual RecordDetails Details() const = 0;

    // What went wrong with the last listing, in words.
    virtual std::string ListingErrorText() const = 0;

    // ---- downloads ----
    virtual int DownloadSequence(int64_t recordId, const std::string& path, int32_t start, int32_t end,
                                 int32_t period) = 0;
    virtual int DownloadMultipleSequences(const std::vector<int64_t>& ids, const std::string& folder,
                                          double startDate, double endDate, int32_t period) = 0;
    virtual int DownloadSnapshot(int64_t recordId, const std::string& path, int32_t time) = 0;
    // After a download ended: starts the next one of a list; false when none started.
    virtual bool StartNextDownload() = 0;
    // Ends the current download with result 3; a list goes on.
    virtual void CancelDownload() = 0;
    // Ends everything in progress (downloads with result 3, the list is forgotten).
    virtual void Cancel() = 0;
    // Set while a download is being started and when it has started (or ended): a host
    // may wait for it before showing progress. Null when the start is immediate.
    virtual CEvent* DownloadStartEvent() { return nullptr; }
    virtual bool DownloadInProgress() const = 0;
    virtual std::string DownloadPath() const = 0;
    // Why the last download or snapshot failed, in words; "" when it did not.
    virtual std::string DownloadErrorText() const = 0;
    virtual int32_t DownloadKind() const = 0;
    // The percentage a kDownloadProgress message stands for.
    virtual int ProgressPercent(intptr_t message) const = 0;
};
