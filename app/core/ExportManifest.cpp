#include "app/core/ExportManifest.h"

#include "app/core/DownloadTask.h"
#include "app/core/ExportHandOff.h"
#include "app/core/ProductVersion.h"
#include "platform/JsonText.h"

#include <QDateTime>

#include <chrono>
#include <cstdio>

using MultiFormatExporter::ExportFacts;
using MultiFormatExporter::InputFacts;
using XPegVideoFile::CXpegVideoFrame;

namespace {

constexpr int64_t kDaySeconds = 86400;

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
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string Time(int64_t recorderSeconds)
{
    return recorderSeconds == CXpegVideoFrame::kNoPictureTime ? "null"
                                                               : JsonString(CExportManifest::IsoTime(recorderSeconds));
}

std::string NowIso()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

std::string Gap(int64_t from, int64_t to, const char* kind)
{
    return "{" + Field("from", Time(from)) + ", " + Field("to", Time(to)) + ", " + Field("kind", JsonString(kind)) + "}";
}

// Collects the gaps of the covered stretch, in time order, as JSON objects.
class GapList {
public:
    void Add(int64_t from, int64_t to, const char* kind)
    {
        if (to - from >= 1)
            m_text += (m_text.empty() ? "\n    " : ",\n    ") + Gap(from, to, kind);
    }
    std::string Json() const { return "[" + m_text + (m_text.empty() ? "]" : "\n  ]"); }

private:
    std::string m_text;
};

} // namespace

CExportManifest::CExportManifest(const CDownloadTask& task, const std::string& workFolder)
    : m_address(task.m_camera.IPAddress), m_port(task.m_camera.Port), m_deviceId(task.m_camera.DeviceID),
      m_cameraName(ExportHandOff::CameraText(task)), m_center(task.m_options.CenterName),
      m_from(RecorderSeconds(task.m_from)), m_to(RecorderSeconds(task.m_to))
{
    for (const auto& record : task.GetRecords())
        m_recordOfFile[ExportHandOff::DownloadedFile(workFolder, record->m_id)] = record->m_id;
}

int64_t CExportManifest::RecorderSeconds(const COleDateTime& date)
{
    using namespace std::chrono;
    const CivilDateTime civil = date.GetCivil();
    const year_month_day day{year{civil.year}, month{static_cast<unsigned>(civil.month)},
                             std::chrono::day{static_cast<unsigned>(civil.day)}};
    return sys_days(day).time_since_epoch().count() * kDaySeconds + (civil.hour * 60 + civil.minute) * 60 + civil.second;
}

std::string CExportManifest::IsoTime(int64_t recorderSeconds)
{
    const int64_t days = recorderSeconds >= 0 ? recorderSeconds / kDaySeconds : (recorderSeconds + 1) / kDaySeconds - 1;
    const int64_t seconds = recorderSeconds - days * kDaySeconds;
    const QDateTime local(QDate(1970, 1, 1).addDays(days), QTime(0, 0).addSecs(static_cast<int>(seconds)),
                          Qt::LocalTime);
    const int offset = local.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString() + zone;
}

std::string CExportManifest::Text(const ExportFacts& facts) const
{
    const auto& out = facts.output;
    std::string text = "{\n";
    text += "  " + Field("manifest", Number(int64_t{kFormatVersion})) + ",\n";
    text += "  " + Field("program", "{" + Field("name", JsonString("clipharvest")) + ", " +
                                        Field("version", JsonString(CLIPHARVEST_VERSION_TEXT)) + "}") + ",\n";
    text += "  " + Field("created", JsonString(NowIso())) + ",\n";
    text += "  " + Field("recorder", "{" + Field("address", JsonString(m_address)) + ", " +
                                         Field("port", Number(int64_t{m_port})) + "}") + ",\n";
    text += "  " + Field("camera", "{" + Field("deviceId", Number(int64_t{m_deviceId})) + ", " +
                                       Field("name", JsonString(m_cameraName)) + "}") + ",\n";
    text += "  " + Field("center", JsonString(m_center)) + ",\n";
    text += "  " + Field("requested", "{" + Field("from", Time(m_from)) + ", " + Field("to", Time(m_to)) + ", " +
                                          Field("seconds", Number(m_to - m_from)) + "}") + ",\n";
    text += CoveredAndGaps(facts);
    text += "  " + Field("inputs", Inputs(facts)) + ",\n";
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

std::string CExportManifest::CoveredAndGaps(const ExportFacts& facts) const
{
    constexpr int64_t kNone = CXpegVideoFrame::kNoPictureTime;
    int64_t first = kNone, last = kNone;
    GapList gaps;
    for (const InputFacts& input : facts.inputs) {
        if (input.firstTime == kNone)
            continue;
        // A picture stamped with second S shows [S, S + 1).
        gaps.Add(last == kNone ? m_from : last + 1, input.firstTime, "no recording");
        for (const auto& gap : input.gaps)
            gaps.Add(gap.lastBefore + 1, gap.firstAfter, "pictures missing");
        first = first == kNone ? input.firstTime : first;
        last = input.lastTime;
    }
    if (last == kNone)
        gaps.Add(m_from, m_to, "no recording");
    else
        gaps.Add(last + 1, m_to, "no recording");
    const std::string covered = first == kNone ? "null"
                                               : "{" + Field("from", Time(first)) + ", " +
                                                     Field("to", Time(last + 1)) + "}";
    return "  " + Field("covered", covered) + ",\n  " + Field("gaps", gaps.Json()) + ",\n";
}

std::string CExportManifest::Inputs(const ExportFacts& facts) const
{
    std::string text;
    for (const InputFacts& input : facts.inputs) {
        const auto record = m_recordOfFile.find(input.path);
        text += (text.empty() ? "\n    {" : ",\n    {");
        // As text: a 64-bit id does not fit a JSON number's exact range.
        text += Field("record", record == m_recordOfFile.end() ? "null" : JsonString(Number(record->second))) + ", ";
        text += Field("path", JsonString(input.path)) + ", ";
        text += Field("bytes", Number(static_cast<int64_t>(input.bytes))) + ", ";
        text += Field("sha256", JsonString(input.sha256)) + ", ";
        text += Field("pictures", Number(static_cast<int64_t>(input.pictures))) + ", ";
        text += Field("first", Time(input.firstTime)) + ", ";
        text += Field("last", Time(input.lastTime)) + ", ";
        text += Field("gaps", Number(static_cast<int64_t>(input.gaps.size() + input.gapsLeftOut))) + "}";
    }
    return "[" + text + (text.empty() ? "]" : "\n  ]");
}
