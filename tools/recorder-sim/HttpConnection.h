#pragma once

#include "tools/recorder-sim/CgiQuery.h"
#include "tools/recorder-sim/FaultPlan.h"
#include "tools/recorder-sim/HttpReply.h"
#include "tools/recorder-sim/HttpRequest.h"
#include "tools/recorder-sim/ReplySender.h"
#include "tools/recorder-sim/SimContext.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// One client connection: reads request heads, logs them, answers each GET through the
// CGI responder, and keeps the connection for the next request unless either side ends it.
// Downloads and snapshots go out in the recorders' own form and end the connection.
class CHttpConnection {
public:
    // A request head (up to and including its blank line) larger than this gets 431 and
    // the connection closes.
    static constexpr size_t kMaxHeadBytes = 16 * 1024;
    // Bounds the requests one connection may make.
    static constexpr int kMaxRequests = 1000000;

    CHttpConnection(int fd, const SSimContext& context);

    // Serves requests until the connection ends. The socket stays open for its owner, which
    // closes it gracefully.
    void Serve();

private:
    enum class HeadOutcome { Complete, Ended, TooLarge };

    HeadOutcome ReadHead(std::string& head);
    // False when the connection ends after this request.
    bool Handle(std::string_view head);
    // Sends `reply` to `request`; false when the connection ends after it.
    bool Reply(const CHttpRequest& request, CHttpReply reply, const SFaults& faults);
    // The 405 or 401 reply a request gets before any CGI sees it.
    std::optional<CHttpReply> Refusal(const CHttpRequest& request);
    CHttpReply CgiReply(const CCgiQuery& query, const SFaults& faults);
    // A download, a snapshot or a raw fault's bytes, in the recorders' own form: the
    // connection closes after it.
    void ServeRecorderReply(const CCgiQuery& query, const SFaults& faults);
    // A record's pictures as Motion-JPEG: the connection closes after it.
    void ServeMjpeg(std::string_view target);
    void SendAndClose(CHttpReply reply);

    const int m_fd;
    const SSimContext& m_context;
    CReplySender m_sender;
    std::string m_buffer;
};
