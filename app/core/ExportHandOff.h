#pragma once

#include "export/MultiformatExporterInput.h"

#include <memory>
#include <string>
#include <vector>

class CDownloadTask;
class CRecordItem;

// What a download task hands its exporter once its recordings are downloaded: one input a
// recording, in the order they were listed, each with the stamps of the task's options.
namespace ExportHandOff {

using Inputs = std::vector<std::unique_ptr<MultiFormatExporter::CMultiformatExporterInput>>;

// The file the sequences control wrote for a recording into `folder` (Motion-JPEG AVI
// named by the record id, whatever the output's extension).
std::string DownloadedFile(const std::string& folder, int64_t recordId);

// The camera's text on the pictures: its name, or "Cámara <n>" with its number from 1.
std::string CameraText(const CDownloadTask& task);

// Says on standard error, once per name in the process, that a task's time zone is not in
// the zone database (the machine's zone stands in for it). Nothing for "" or a known zone.
void NoteUnknownTimeZone(const std::string& ianaName);

// One input per kept recording of the task, downloaded into `folder`, tagged with the
// task's id so that the exporter's messages find the task, keeping only pictures whose own
// times lie in the task's [From, To), stamped in the task's time zone.
Inputs MakeInputs(const CDownloadTask& task, const std::string& folder);

} // namespace ExportHandOff
