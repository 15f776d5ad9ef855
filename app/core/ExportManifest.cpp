/*
 * Writes the manifest JSON from a task's settings and the exporter's facts about each input and
 * the output. The constructor copies what it needs from the task and maps each record's download
 * path to its id. Text, called once the facts exist, writes the header fields, then the coverage,
 * gaps and inputs, then the output. One zone object per Text call formats every time.
 */
#include "app/core/ExportManifest.h"

#include "app/core/DownloadTask.h"
#include "app/core/ExportHandOff.h"
#include "app/core/ProductVersion.h"
#include "platform/JsonText.h"

#include <QDateTime>

#include <cstdio>

using MultiFormatExporter::ExportFacts;
using MultiFormatExporter::InputFacts;
using XPegVideoFile::CXpegVideoFrame;

namespace {

// Joins a name with a value that is already JSON text, so callers quote strings with JsonString
// and nest objects by passing their built text.
std::string Field(const char* name, const std::string& jsonValue)
{
    return std::string("\"") + name + "\": " + jsonValue;
}

std::string Number(int64_t value)
{
    return std::to_string(value);
}

std::string Number(double value)
{
    // Six significant digits: a rate of 25 prints as "25" and 29.97 as "29.97".
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string Time(int64_t recorderSeconds, CRecorderTimeZone& zone)
{
    // A missing picture time becomes JSON null rather than a formatted date.
    return recorderSeconds == CXpegVideoFrame::kNoPictureTime
               ? "null"
               : JsonString(CExportManifest::IsoTime(recorderSeconds, zone));
}

std::string NowIso()
{
    // Local time written with its current UTC offset, such as "…T10:00:00+02:00", rather than as
    // UTC.
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

std::string Gap(int64_t from, int64_t to, const char* kind, CRecorderTimeZone& zone)
{
    return "{" + Field("from", Time(from, zone)) + ", " + Field("to", Time(to, zone)) + ", " +
           Field("kind", JsonString(kind)) + "}";
}

// Collects the gaps of the covered stretch, in time order, as JSON objects.
class GapList {
public:
    explicit GapList(CRecorderTimeZone& zone) : m_zone(zone) {}
    void Add(int64_t from, int64_t to, const char* kind)
    {
        // Stretches under one second are dropped: when one file's first picture comes the second
        // after the previous file's last, from equals to and no gap is written.
        if (to - from >= 1)
            m_text += (m_text.empty() ? "\n    " : ",\n    ") + Gap(from, to, kind, m_zone);
    }
    // An empty list stays "[]"; otherwise each gap is on its own indented line and the bracket
    // closes on a new line.
    std::string Json() const { return "[" + m_text + (m_text.empty() ? "]" : "\n  ]"); }

private:
    CRecorderTimeZone& m_zone;
    std::string m_text;
};

} // namespace

CExportManifest::CExportManifest(const CDownloadTask& task, const std::string& workFolder)
    : m_address(task.m_camera.IPAddress), m_port(task.m_camera.Port), m_deviceId(task.m_camera.DeviceID),
      m_cameraName(ExportHandOff::CameraText(task)), m_center(task.m_options.CenterName),
      m_timeZone(task.m_options.TimeZone), m_from(RecorderSeconds(task.m_from)), m_to(RecorderSeconds(task.m_to))
{
    // Keys are the paths the exporter reports for each record's download, so Inputs can turn a
    // file's facts back into its record id.
    for (const auto& record : task.GetRecords())
        m_recordOfFile[ExportHandOff::DownloadedFile(workFolder, record->m_id)] = record->m_id;
}

int64_t CExportManifest::RecorderSeconds(const COleDateTime& date)
{
    return date.SecondsSince1970();
}

std::string CExportManifest::IsoTime(int64_t recorderSeconds, CRecorderTimeZone& zone)
{
    // The wall-clock fields are formatted as they are and the zone's offset for that instant is
    // appended, so times on either side of a clock change get different offsets.
    return COleDateTime::FromSecondsSince1970(recorderSeconds).Format("%Y-%m-%dT%H:%M:%S") +
           CRecorderTimeZone::OffsetText(zone.OffsetSeconds(recorderSeconds));
}

std::string CExportManifest::Text(const ExportFacts& facts) const
{
    CRecorderTimeZone zone(m_timeZone);
    const auto& out = facts.output;
    std::string text = "{\n";
    // Every line but the output's ends with a comma. CoveredAndGaps returns whole lines with their
    // own commas and line ends.
    text += "  " + Field("manifest", Number(int64_t{kFormatVersion})) + ",\n";
    text += "  " + Field("program", "{" + Field("name", JsonString("clipharvest")) + ", " +
                                        Field("version", JsonString(CLIPHARVEST_VERSION_TEXT)) + "}") + ",\n";
    text += "  " + Field("created", JsonString(NowIso())) + ",\n";
    text += "  " + Field("recorder", "{" + Field("address", JsonString(m_address)) + ", " +
                                         Field("port", Number(int64_t{m_port})) + "}") + ",\n";
    text += "  " + Field("camera", "{" + Field("deviceId", Number(int64_t{m_deviceId})) + ", " +
                                       Field("name", JsonString(m_cameraName)) + "}") + ",\n";
    text += "  " + Field("center", JsonString(m_center)) + ",\n";
    // The zone asked for, and the one the times are given in (the machine's for "" or an
    // unknown name).
    text += "  " + Field("timeZone", "{" + Field("requested", JsonString(m_timeZone)) + ", " +
                                         Field("used", JsonString(zone.Id())) + "}") + ",\n";
    // Seconds that pass, whatever the clocks do in between (a change to summer time takes
    // an hour out of the wall-clock span).
    const int64_t elapsed = zone.UtcSeconds(m_to) - zone.UtcSeconds(m_from);
    text += "  " + Field("requested", "{" + Field("from", Time(m_from, zone)) + ", " + Field("to", Time(m_to, zone)) +
                                          ", " + Field("seconds", Number(elapsed)) + "}") + ",\n";
    text += CoveredAndGaps(facts, zone);
    text += "  " + Field("inputs", Inputs(facts, zone)) + ",\n";
    text += "  " + Field("output", "{" + Field("file", JsonString(out.name)) + ", " +
                                       Field("bytes", Number(static_cast<int64_t>(out.bytes))) + ", " +
                                       Field("sha256", JsonString(out.sha256)) + ", " +
                                       Field("pictures", Number(static_cast<int64_t>(out.pictures))) + ", " +
                                       Field("codec", JsonString(out.codec)) + ", " +
                                       Field("width", Number(int64_t{out.width})) + ", " +
                                       Field("height", Number(int64_t{out.height})) + ", " +
                                       Field("frameRate", Number(out.frameRate)) + "}") + "\n";
    return text + "}\n";
}

std::string CExportManifest::CoveredAndGaps(const ExportFacts& facts, CRecorderTimeZone& zone) const
{
    constexpr int64_t kNone = CXpegVideoFrame::kNoPictureTime;
    int64_t first = kNone, last = kNone;
    GapList gaps(zone);
    // For an interval from 100 to 200 and one input with pictures from 103 to 150 and no inner
    // gaps, the loop writes the gap [100, 103). After the loop comes [151, 200), and covered is
    // [103, 151). Inputs without pictures are skipped.
    for (const InputFacts& input : facts.inputs) {
        if (input.firstTime == kNone)
            continue;
        // A picture stamped with second S shows [S, S + 1).
        gaps.Add(last == kNone ? m_from : last + 1, input.firstTime, "no recording");
        for (const auto& gap : input.gaps)
            gaps.Add(gap.lastBefore + 1, gap.firstAfter, "pictures missing");
        // first is set once, by the first input with pictures; last follows each such input, so
        // the end gap starts one second after the final input's last picture.
        first = first == kNone ? input.firstTime : first;
        last = input.lastTime;
    }
    // With no picture at all, the whole interval is one gap and covered is null.
    if (last == kNone)
        gaps.Add(m_from, m_to, "no recording");
    else
        gaps.Add(last + 1, m_to, "no recording");
    const std::string covered = first == kNone ? "null"
                                               : "{" + Field("from", Time(first, zone)) + ", " +
                                                     Field("to", Time(last + 1, zone)) + "}";
    return "  " + Field("covered", covered) + ",\n  " + Field("gaps", gaps.Json()) + ",\n";
}

std::string CExportManifest::Inputs(const ExportFacts& facts, CRecorderTimeZone& zone) const
{
    std::string text;
    for (const InputFacts& input : facts.inputs) {
        // A path not in the map, such as a file no record of the task named, gives a null record.
        const auto record = m_recordOfFile.find(input.path);
        text += (text.empty() ? "\n    {" : ",\n    {");
        // As text: a 64-bit id does not fit a JSON number's exact range.
        text += Field("record", record == m_recordOfFile.end() ? "null" : JsonString(Number(record->second))) + ", ";
        text += Field("path", JsonString(input.path)) + ", ";
        text += Field("bytes", Number(static_cast<int64_t>(input.bytes))) + ", ";
        text += Field("sha256", JsonString(input.sha256)) + ", ";
        text += Field("pictures", Number(static_cast<int64_t>(input.pictures))) + ", ";
        text += Field("first", Time(input.firstTime, zone)) + ", ";
        text += Field("last", Time(input.lastTime, zone)) + ", ";
        // gapsLeftOut is added to the listed gaps, so a file with 3 listed and 2 left out shows 5.
        text += Field("gaps", Number(static_cast<int64_t>(input.gaps.size() + input.gapsLeftOut))) + "}";
    }
    return "[" + text + (text.empty() ? "]" : "\n  ]");
}
