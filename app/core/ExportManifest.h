#pragma once

#include "export/ExportManifest.h"
#include "platform/RecorderTimeZone.h"

#include <cstdint>
#include <map>
#include <string>

class CDownloadTask;
class COleDateTime;

// The record kept beside an exported video, "NAME.avi.manifest.json": which program made
// it, from which recorder, camera and center, the interval asked for, what the recorders'
// own picture times cover and where they leave gaps, and per downloaded file and for the
// video the size and SHA-256 (as sha256sum prints it), so that the video can later be shown
// to be the one exported (clipharvest --verify).
//
// Times are the recorder's wall-clock times, read in the task's time zone (the machine's
// when it names none or one not known) and written as ISO 8601 with their UTC offset; the
// requested interval's seconds are elapsed time, so a change of the clocks counts. A stretch counts as a gap when more than one whole
// second passes without a picture: before the first picture, between pictures or files,
// and after the last one, within the interval asked for.
class CExportManifest : public MultiFormatExporter::IExportManifest {
public:
    static constexpr const char* kSuffix = ".manifest.json";
    static constexpr int kFormatVersion = 1;

    // What the task says; its records' files are looked for in `workFolder`.
    CExportManifest(const CDownloadTask& task, const std::string& workFolder);

    std::string Suffix() const override { return kSuffix; }
    std::string Text(const MultiFormatExporter::ExportFacts& facts) const override;

    // A recorder time (seconds since 1970 of its clock) as ISO 8601 with its offset in the zone.
    static std::string IsoTime(int64_t recorderSeconds, CRecorderTimeZone& zone);
    // The whole seconds of a date of the recorder's clock, counted as picture times are.
    static int64_t RecorderSeconds(const COleDateTime& date);

private:
    std::string CoveredAndGaps(const MultiFormatExporter::ExportFacts& facts, CRecorderTimeZone& zone) const;
    std::string Inputs(const MultiFormatExporter::ExportFacts& facts, CRecorderTimeZone& zone) const;

    std::string m_address;
    int32_t m_port = 0;
    int32_t m_deviceId = 0;
    std::string m_cameraName;
    std::string m_center;
    std::string m_timeZone;
    int64_t m_from = 0;
    int64_t m_to = 0;
    std::map<std::string, int64_t> m_recordOfFile;
};
