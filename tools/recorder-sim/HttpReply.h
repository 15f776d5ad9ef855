#pragma once

#include "tools/recorder-sim/ReplyBody.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One HTTP reply: status, extra header lines and body. Every reply names its content type
// ("text/html" unless set) and carries its Content-Length.
class CHttpReply {
public:
    CHttpReply(int status, CReplyBody body);
    // A reply whose body is a one-line page naming the status.
    static CHttpReply Page(int status);

    int Status() const { return m_status; }
    const CReplyBody& Body() const { return m_body; }
    void SetBody(CReplyBody body) { m_body = std::move(body); }
    void AddHeader(std::string name, std::string value);
    void SetContentType(std::string type) { m_contentType = std::move(type); }
    // The connection closes after this reply; the reply says so.
    void SetClosing() { m_closing = true; }
    bool Closing() const { return m_closing; }
    // Tells an HTTP/1.0 client that its connection stays open.
    void SetKeepAliveHeader() { m_keepAliveHeader = true; }

    // The status line and header lines up to and including the blank line.
    std::string Head() const;
    static std::string_view Reason(int status);

private:
    int m_status;
    CReplyBody m_body;
    std::string m_contentType = "text/html";
    std::vector<std::pair<std::string, std::string>> m_headers;
    bool m_closing = false;
    bool m_keepAliveHeader = false;
};
