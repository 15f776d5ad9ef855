/*
 * Implements the CGI recorder client that CMPEG4Sequences and CMpegSequences build on. Listings
 * are posted to the request thread, tagged with the slot, and their stored reply lines are parsed
 * later by the Take and Next calls. Commands run synchronously through RunCommand under
 * m_commandLock, while the player and recording lists live under m_listLock so that KeepAliveTick
 * can refresh them from another thread. Downloads run one at a time on m_download, and a queue of
 * record ids lets StartNextDownload chain them. Open must succeed first, since it stores the
 * server, port and credentials that commands and downloads reuse.
 */
#include "sequences/protocol/CgiSequences.h"

#include "platform/OleDate.h"
#include "platform/TextFormat.h"
#include "sequences/protocol/KeepAlive.h"
#include "sequences/protocol/NotifyMessages.h"
#include "sequences/protocol/ReplyLine.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A date's time of day in milliseconds.
int32_t TimeOfDayMs(double date)
{
    // An undecodable date counts as midnight (0 ms); otherwise 13:05:30, for example, gives
    // ((13*60+5)*60+30)*1000 = 47130000.
    CivilDateTime civil;
    if (!DecodeOleDate(date, civil))
        return 0;
    return ((civil.hour * 60 + civil.minute) * 60 + civil.second) * 1000;
}

// ",start-date=%d/%d/%d" and the like, or nothing for a date of 0 (no limit).
std::string DateItem(const char* key, double date)
{
    // Both a zero date and one DecodeOleDate rejects leave the item out; the value is written day
    // first, then month, then year.
    CivilDateTime civil;
    if (date == 0 || !DecodeOleDate(date, civil))
        return {};
    return FormatText(",%s=%d/%d/%d", key, civil.day, civil.month, civil.year);
}

// Only a line without "name" is rejected; "group" falls back to 0.
bool ParseRecorderLine(const std::string& text, RecorderEntry& out)
{
    const CReplyLine line(text);
    if (!line.ReadText("name", out.name))
        return false;
    line.ReadInt32("group", out.group, 0);
    line.ReadText("description", out.description);
    return true;
}

} // namespace

// Keeps the low 32 bits and reads them as signed: an id of 0x100000005 gives 5, and low bits
// 0xFFFFFFFF give -1.
int32_t CCgiSequences::Low32(int64_t id)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(id)));
}

// The request thread runs from construction on; Open only connects it.
CCgiSequences::CCgiSequences(int slot) : m_slot(slot)
{
    m_thread.Start();
}

CCgiSequences::~CCgiSequences()
{
    Close();
}

int CCgiSequences::Open(const std::string& server, uint16_t port, const std::string& user,
                        const std::string& password, CMessagePort notify, uint32_t timeoutMs)
{
    m_session.SetTimeout(timeoutMs);
    // The command session opens first. If the request thread then fails, that session is closed
    // again, so a failed Open leaves neither session open.
    if (m_session.Open(server, port, user, password) != 0)
        return -1;
    if (!m_thread.Open(server, port, user, password, notify, timeoutMs)) {
        m_session.Close();
        return -1;
    }
    // The connection details are stored only once both sessions are open; play and recording
    // commands reuse the credentials, and downloads reuse the server and port.
    m_notify = std::move(notify);
    m_server = server;
    m_port = port;
    m_user = user;
    m_password = password;
    return 0;
}

void CCgiSequences::Close()
{
    m_session.Close();
    m_thread.Close();
    // The pending list is emptied before the download stops, so no later StartNextDownload picks
    // up an old id.
    m_pendingIds.clear();
    m_download.Stop();
    m_days.Clear();
    // The lists are cleared under the list lock because KeepAliveTick may be walking them on
    // another thread.
    std::lock_guard lock(m_listLock);
    m_players.clear();
    m_recordings.clear();
}

bool CCgiSequences::SplitDate(double date, int& day, int& month, int& year)
{
    // On failure day, month and year are left as they were.
    CivilDateTime civil;
    if (!DecodeOleDate(date, civil))
        return false;
    day = civil.day;
    month = civil.month;
    year = civil.year;
    return true;
}

bool CCgiSequences::PostListing(const std::string& path, uint32_t replyMessage)
{
    // The slot travels as the cookie, which comes back as wParam of the reply message.
    return m_thread.Request(path, replyMessage, static_cast<uintptr_t>(m_slot));
}

std::vector<std::string> CCgiSequences::TakeReplyLines()
{
    std::vector<std::string> lines;
    // NextLine's empty result ends the loop, so an empty line inside the reply ends the list just
    // like the end of the reply does.
    for (std::string line = m_thread.NextLine(); !line.empty(); line = m_thread.NextLine())
        lines.push_back(std::move(line));
    return lines;
}

// ---- listings ----

bool CCgiSequences::RequestRecorders(double startDate, double endDate, int32_t status, int32_t group)
{
    // Reset before posting, so NextRecorder returns -1 until the new reply is taken. With status 2
    // and group -1, the path is "get-recorders.cgi?type=MPEG,status=2".
    m_recorderLines.clear();
    m_nextRecorderLine = 0;
    std::string path = "get-recorders.cgi?type=MPEG";
    path += DateItem("start-date", startDate);
    path += DateItem("end-date", endDate);
    if (status != -1)
        path += FormatText(",status=%d", status);
    if (group != -1)
        path += FormatText(",group=%d", group);
    return PostListing(path, NotifyMessage::kRecordersReady);
}

int CCgiSequences::TakeRecorders(int result, RecorderEntry& first)
{
    m_recorderLines.clear();
    m_nextRecorderLine = 0;
    // A failed request keeps a negative result as it is and turns a positive one into -1; the
    // lines are read only for 0.
    if (result != 0)
        return result < 0 ? result : -1;
    m_recorderLines = TakeReplyLines();
    return NextRecorder(first);
}

int CCgiSequences::NextRecorder(RecorderEntry& next)
{
    if (m_nextRecorderLine >= m_recorderLines.size())
        return -1;
    // The index moves on even when the line is rejected, so the next call tries the following
    // line.
    return ParseRecorderLine(m_recorderLines[m_nextRecorderLine++], next) ? 0 : -1;
}

bool CCgiSequences::RequestDays(const std::string& name, int month, int year, int32_t group)
{
    m_days.Clear();
    std::string path;
    // A group is sent only below kNoGroup, so the default and anything from 65535 up is left out.
    if (group < kNoGroup)
        path = FormatText("get-recdays.cgi?type=MPEG,name=%s,month=%d,year=%d,group=%d", name.c_str(), month, year,
                          group);
    else
        path = FormatText("get-recdays.cgi?type=MPEG,name=%s,month=%d,year=%d", name.c_str(), month, year);
    return PostListing(path, NotifyMessage::kDaysReady);
}

uint16_t CCgiSequences::TakeDays(int result)
{
    m_days.Clear();
    if (result == 0) {
        for (const std::string& text : TakeReplyLines()) {
            uint8_t day = 0;
            // Lines without a "day" are skipped; once m_days.Add refuses a day, the rest of the
            // reply is ignored.
            if (CReplyLine(text).ReadUInt8("day", day, 0) && !m_days.Add(day))
                break;
        }
    }
    return m_days.First();
}

bool CCgiSequences::RequestRecordDetails(int64_t recordId)
{
    // The recorder's CGI takes only the low 32 bits of the id.
    return PostListing(FormatText("get-recording-info.cgi?id=%d", Low32(recordId)), NotifyMessage::kRecordDetailsReady);
}

// ---- synchronous commands ----

CCgiSequences::CommandReply CCgiSequences::RunCommand(const std::string& path)
{
    // The lock spans the whole exchange, from send to CloseRequest, so a keep-alive command cannot
    // interleave with this one.
    std::lock_guard lock(m_commandLock);
    CommandReply reply;
    reply.result = m_session.SendRequest(path);
    // Taken under the command lock: the keep-alive pass may run the next command at once.
    reply.lastError = m_session.GetLastError();
    // Only a 2xx status is read further; the results -1 and -2 leave hasLine false.
    if (reply.result / 100 == 2)
        reply.hasLine = m_session.ReadLine(reply.line);
    // The request is closed on every path, so the next command starts on a clean session.
    m_session.CloseRequest();
    return reply;
}

int16_t CCgiSequences::StatusCommand(const std::string& path)
{
    const CommandReply reply = RunCommand(path);
    if (!reply.hasLine)
        return -1;
    // A reply without "error" did not report success.
    int16_t error = -1;
    // A reply that has a line but no "error" yields -1.
    CReplyLine(reply.line).ReadInt16("error", error, -1);
    return error;
}

int32_t CCgiSequences::PlayerCommand(int32_t playerId, const std::string& path)
{
    if (playerId == -1)
        return -1;
    const CommandReply reply = RunCommand(path);
    if (!reply.hasLine)
        return -1;
    const CReplyLine line(reply.line);
    int16_t error = -1;
    // A missing "error" and a non-zero one both give -1; a missing "numframe" then gives frame 0.
    if (!line.ReadInt16("error", error, -1) || error != 0)
        return -1;
    int32_t frame = 0;
    line.ReadInt32("numframe", frame, 0);
    return frame;
}

int32_t CCgiSequences::PlayStart(int64_t recordId, const std::string& address, uint16_t port, int32_t start,
                                 int32_t end, int32_t& numFrames, int32_t& frameTime, int16_t& error)
{
    // Preset so that every failing return leaves both at -1.
    numFrames = -1;
    frameTime = -1;
    std::string path = FormatText("play.cgi?id=%d,port=%u,user=%s,pwd=%s", Low32(recordId), unsigned{port},
                                  m_user.c_str(), m_password.c_str());
    if (!address.empty())
        path += ",ip=" + address;
    if (start != -1)
        path += FormatText(",start=%d", start);
    if (end != -1)
        path += FormatText(",end=%d", end);
    const CommandReply reply = RunCommand(path);
    // Only a -2 result with status 401 or 407 maps to -5; other failures go on to the line check.
    if (reply.result == -2 && (reply.lastError == 401 || reply.lastError == 407))
        return -5;
    if (!reply.hasLine) {
        error = -1;
        return -1;
    }
    const CReplyLine line(reply.line);
    int32_t playerId = -1;
    if (!line.ReadInt32("player-id", playerId, -1)) {
        line.ReadInt16("error", error, -1);
        return -1;
    }
    line.ReadInt32("numframes", numFrames, -1);
    line.ReadInt32("frametime", frameTime, -1);
    error = 0;
    std::lock_guard lock(m_listLock);
    // Listed with zero ticks, so the keep-alive count starts afresh. CurrentPlayer reports the
    // front of the list, which is the oldest player still listed.
    m_players.push_back(CPlayer{playerId, 0});
    return playerId;
}

int16_t CCgiSequences::PlayStop(int32_t playerId)
{
    if (playerId == -1)
        return -1;
    {
        // The player goes whatever the recorder answers: a stale entry would block the
        // connection's next player and keep a dead player alive.
        std::lock_guard lock(m_listLock);
        m_players.remove(CPlayer{playerId, 0});
    }
    return StatusCommand(FormatText("cancel-play.cgi?player-id=%d", playerId));
}

int32_t CCgiSequences::PlayPause(int32_t playerId)
{
    return PlayerCommand(playerId, FormatText("pause-play.cgi?player-id=%d", playerId));
}

int32_t CCgiSequences::PlayContinue(int32_t playerId)
{
    return PlayerCommand(playerId, FormatText("continue-play.cgi?player-id=%d", playerId));
}

int32_t CCgiSequences::PlayNextFrame(int32_t playerId)
{
    return PlayerCommand(playerId, FormatText("play-nextframe.cgi?player-id=%d", playerId));
}

int32_t CCgiSequences::PlayPreviousFrame(int32_t playerId)
{
    return PlayerCommand(playerId, FormatText("play-previousframe.cgi?player-id=%d", playerId));
}

int32_t CCgiSequences::PlayFrame(int32_t playerId, int32_t frame)
{
    return PlayerCommand(playerId, FormatText("play-frame.cgi?player-id=%d,numframe=%d", playerId, frame));
}

int32_t CCgiSequences::SpeedFactor(int32_t ratePercent)
{
    // The factor packs n*100+d, and in the traced cases n/d matches rate/100. For 150: m=50, d=2,
    // a=300, n=3, giving 302. For 30: m=10, n=10, d=1000/30=33, giving 1033. For 50: m=0, n=1,
    // d=2, giving 102. For -200: d=1, n=2, giving -201.
    if (ratePercent == 0)
        return 0;
    int64_t a = std::llabs(static_cast<int64_t>(ratePercent));
    int64_t n = 0;
    int64_t d = 0;
    if (a >= 100) {
        const int64_t m = a % 100;
        d = m > 0 ? 100 / m : 1;
        a *= d;
        n = a / 100;
    } else {
        const int64_t m = 100 % a;
        if (m > 0) {
            n = 100 / m;
            d = n * 100 / a;
        } else {
            n = 1;
            d = 100 / a;
        }
    }
    // n and d travel as 16-bit values.
    const int32_t factor = static_cast<int16_t>(n) * 100 + static_cast<int16_t>(d);
    return ratePercent < 0 ? -factor : factor;
}

int16_t CCgiSequences::PlayFramerate(int32_t playerId, int32_t ratePercent)
{
    // A rate of 0 is refused here, before any request is sent.
    if (ratePercent == 0 || playerId == -1)
        return -1;
    return StatusCommand(
        FormatText("play-speed-factor.cgi?player-id=%d,speed-factor=%d", playerId, SpeedFactor(ratePercent)));
}

int32_t CCgiSequences::CurrentPlayer() const
{
    std::lock_guard lock(m_listLock);
    return m_players.empty() ? -1 : m_players.front().id;
}

size_t CCgiSequences::PlayerCount() const
{
    std::lock_guard lock(m_listLock);
    return m_players.size();
}

int64_t CCgiSequences::StartRecorder(const std::string& name, const std::string& cameraAddress, uint16_t cameraPort,
                                     const std::string& camera, int16_t& error)
{
    const CommandReply reply = RunCommand(
        FormatText("startrecording.cgi?type=MPEG,name=%s,ip=%s,port=%u,camera=%s,user=%s,pwd=%s", name.c_str(),
                   cameraAddress.c_str(), unsigned{cameraPort}, camera.c_str(), m_user.c_str(), m_password.c_str()));
    // Preset so that a reply without a line reports error -1.
    error = -1;
    if (!reply.hasLine)
        return -1;
    const CReplyLine line(reply.line);
    int64_t id = -1;
    const bool hasId = line.ReadInt64("id", id, -1);
    // Without "error", a reply that has an "id" counts as success (0).
    line.ReadInt16("error", error, hasId ? 0 : -1);
    // Only a successful start is listed for keep-alive, and the find keeps equal entries from
    // being listed twice. The id is returned even when error is non-zero.
    if (error == 0) {
        std::lock_guard lock(m_listLock);
        CRecorder entry{name, "MPEG", Low32(id), 0};
        if (std::find(m_recordings.begin(), m_recordings.end(), entry) == m_recordings.end())
            m_recordings.push_back(entry);
    }
    return id;
}

int16_t CCgiSequences::StopRecorder(const std::string& name)
{
    {
        std::lock_guard lock(m_listLock);
        // The entry leaves the keep-alive list before the stop is sent, whatever the reply.
        m_recordings.remove(CRecorder{name, "MPEG", -1, 0});
    }
    return StatusCommand(FormatText("stoprecording.cgi?type=MPEG,name=%s", name.c_str()));
}

int16_t CCgiSequences::StartPreRecorder(const std::string& name, const std::string& cameraAddress,
                                        uint16_t cameraPort, const std::string& camera, uint32_t time)
{
    // Pre-recordings are not listed, so KeepAliveTick never refreshes them.
    return StatusCommand(FormatText("start-prerecording.cgi?type=MPEG,name=%s,ip=%s,port=%u,camera=%s,user=%s,pwd=%s,"
                                    "time=%u",
                                    name.c_str(), cameraAddress.c_str(), unsigned{cameraPort}, camera.c_str(),
                                    m_user.c_str(), m_password.c_str(), time));
}

int16_t CCgiSequences::StopPreRecorder(const std::string& name)
{
    return StatusCommand(FormatText("stop-prerecording.cgi?type=MPEG,name=%s", name.c_str()));
}

size_t CCgiSequences::RecordingCount() const
{
    std::lock_guard lock(m_listLock);
    return m_recordings.size();
}

int16_t CCgiSequences::DelRecord(int64_t recordId)
{
    return StatusCommand(FormatText("del-recording.cgi?id=%d", Low32(recordId)));
}

void CCgiSequences::KeepAliveTick()
{
    std::vector<std::string> due;
    {
        // Paths are only collected under the list lock. The requests run after it is released, so
        // a slow reply never holds up PlayStart or the count queries that need the lock.
        std::lock_guard lock(m_listLock);
        for (CPlayer& player : m_players) {
            if (CountKeepAliveTick(player.ticks))
                due.push_back(FormatText("keep-playing.cgi?player-id=%d", player.id));
        }
        for (CRecorder& recording : m_recordings) {
            if (CountKeepAliveTick(recording.ticks))
                due.push_back(FormatText("keep-recording.cgi?type=%s,name=%s", recording.type.c_str(),
                                         recording.name.c_str()));
        }
    }
    // The replies are not looked at: a refresh that fails is tried again 16 ticks later.
    for (const std::string& path : due)
        RunCommand(path);
}

// ---- downloads ----

std::string CCgiSequences::SpanItems(int32_t start, int32_t end, int32_t period)
{
    std::string items;
    // Negative start and end, and a period of zero or less, are left out: start 0, end -1 and
    // period 500 give ",start=0,period=500".
    if (start >= 0)
        items += FormatText(",start=%d", start);
    if (end >= 0)
        items += FormatText(",end=%d", end);
    if (period > 0)
        items += FormatText(",period=%d", period);
    return items;
}

int CCgiSequences::DownloadSequence(int64_t recordId, const std::string& path, int32_t start, int32_t end,
                                    int32_t period)
{
    std::string request;
    // 65535 when the subclass does not know the record; the final false marks a sequence rather
    // than a snapshot.
    if (!DownloadRequest(recordId, start, end, period, request))
        return 65535;
    return m_download.Start(m_server, m_port, m_slot, recordId, path, request, m_notify, false);
}

int CCgiSequences::DownloadSnapshot(int64_t recordId, const std::string& path, int32_t time)
{
    std::string request = FormatText("snapshot.cgi?id=%d", Low32(recordId));
    // A negative time is left out, so the recorder picks the picture.
    if (time >= 0)
        request += FormatText(",time=%d", time);
    return m_download.Start(m_server, m_port, m_slot, recordId, path, request, m_notify, true);
}

int CCgiSequences::DownloadMultipleSequences(const std::vector<int64_t>& ids, const std::string& folder,
                                             double startDate, double endDate, int32_t period)
{
    m_pendingIds.assign(ids.begin(), ids.end());
    m_downloadFolder = folder;
    // A separator is added unless the folder is empty or already ends in '/' or '\'.
    if (!m_downloadFolder.empty() && m_downloadFolder.back() != '/' && m_downloadFolder.back() != '\\')
        m_downloadFolder += '/';
    // Only the time of day of each date is kept; an undecodable date becomes 0.
    m_listStartMs = TimeOfDayMs(startDate);
    m_listEndMs = TimeOfDayMs(endDate);
    m_listPeriod = period;
    m_firstOfList = true;
    return StartNextDownload() ? 0 : -1;
}

bool CCgiSequences::StartNextDownload()
{
    while (!m_pendingIds.empty()) {
        const int64_t id = m_pendingIds.front();
        m_pendingIds.pop_front();
        // The start time goes only to the first id tried and the end time only to the last one
        // queued. With three ids, the first gets (start, -1), the middle (-1, -1) and the last
        // (-1, end); a single id gets both.
        const int32_t start = m_firstOfList ? m_listStartMs : -1;
        const int32_t end = m_pendingIds.empty() ? m_listEndMs : -1;
        m_firstOfList = false;
        const std::string path = m_downloadFolder + std::to_string(id) + ".avi";
        // An id whose download does not start is dropped, and the loop tries the next one.
        if (DownloadSequence(id, path, start, end, m_listPeriod) == 0)
            return true;
    }
    return false;
}

void CCgiSequences::Cancel()
{
    // The list is emptied first, so the cancelled download cannot lead to another one.
    // AbortRequest then interrupts any synchronous command on m_session.
    m_pendingIds.clear();
    m_download.Cancel();
    m_session.AbortRequest();
}
