/*
 * Turns a download task's kept recordings into exporter inputs. Each input names the file its
 * recording was downloaded to, the cut to the task's interval, the split settings and, when the
 * task stamps, stamp items built from the task's options and that recording's start time. The
 * camera text and the download path are also used by the manifest code.
 */
#include "app/core/ExportHandOff.h"

#include "app/core/DownloadTask.h"
#include "app/core/StringTable.h"
#include "export/StandardStampItems.h"
#include "export/StreamType.h"
#include "platform/RecorderTimeZone.h"
#include "resources/StringIds.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace ExportHandOff {

namespace {

BitmapStamper::StandardStampOptions StampOptions(const CDownloadTask& task, const CRecordItem& record)
{
    BitmapStamper::StandardStampOptions options;
    options.stampCamera = task.m_options.StampCamera;
    options.stampCenter = task.m_options.StampCenter;
    options.stampDate = task.m_options.StampDate;
    options.stampTime = task.m_options.StampTime;
    options.cameraName = CameraText(task);
    options.centerName = task.m_options.CenterName;
    options.startTime = record.m_start;
    return options;
}

} // namespace

void NoteUnknownTimeZone(const std::string& ianaName)
{
    static std::mutex mutex;
    static std::set<std::string> noted;
    // The zone lookup runs before the lock. The static set, guarded by the mutex for callers on
    // several threads, lets only the first sighting of each unknown name print.
    if (ianaName.empty() || CRecorderTimeZone(ianaName).Known())
        return;
    std::lock_guard lock(mutex);
    if (noted.insert(ianaName).second)
        std::fprintf(stderr, "clipharvest: unknown time zone \"%s\" in the task file; the machine's zone is used\n",
                     ianaName.c_str());
}

std::string DownloadedFile(const std::string& folder, int64_t recordId)
{
    std::string path = folder;
    // A separator is added only when missing: folder "/tmp/w" and id 42 give "/tmp/w/42.avi",
    // while an empty folder gives the relative "42.avi".
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + std::to_string(recordId) + ".avi";
}

std::string CameraText(const CDownloadTask& task)
{
    if (!task.m_camera.Name.empty())
        return task.m_camera.Name;
    // DeviceID counts from 0, so device 0 is shown as camera 1.
    return CStringTable::Format(StringId::CameraNumber, task.m_camera.DeviceID + 1);
}

Inputs MakeInputs(const CDownloadTask& task, const std::string& folder)
{
    NoteUnknownTimeZone(task.m_options.TimeZone);
    Inputs inputs;
    // One input per record, in the records' order, so the exporter joins them in the order they
    // were listed.
    inputs.reserve(task.GetRecords().size());
    for (const auto& record : task.GetRecords()) {
        auto input = std::make_unique<MultiFormatExporter::CMultiformatExporterInput>();
        input->m_path = DownloadedFile(folder, record->m_id);
        input->m_type = XPegVideoFile::kStreamJpeg;
        input->m_stamp = task.Stamping() ? 1 : 0;
        input->m_split = task.m_options.SplitFile ? 1 : 0;
        input->m_splitSize = task.m_options.SplitSize;
        input->m_tag = static_cast<uint32_t>(task.m_id);
        // Framed downloads bring whole seconds at both ends: the pictures' own times cut
        // the export to the interval asked for.
        input->m_keepFrom = task.m_from.SecondsSince1970();
        input->m_keepTo = task.m_to.SecondsSince1970();
        input->m_timeZone = task.m_options.TimeZone;
        // Stamp items are built only for stamping tasks, sized to the export size, which falls
        // back to 352 by 288 when the options give no size.
        if (task.Stamping())
            input->m_items = BitmapStamper::MakeStandardItems(StampOptions(task, *record), task.ExportWidth(),
                                                              task.ExportHeight());
        inputs.push_back(std::move(input));
    }
    return inputs;
}

} // namespace ExportHandOff
