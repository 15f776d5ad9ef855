#pragma once

#include "export/ExportFacts.h"

#include <string>

namespace MultiFormatExporter {

// The record written beside a completed export's output, made by the application from the
// run's facts and what it knows of the task. It is published before the output gets its
// name, so that an output under its name always has its record.
class IExportManifest {
public:
    virtual ~IExportManifest() = default;
    // The file name's ending after the output's name (".manifest.json").
    virtual std::string Suffix() const = 0;
    // The record's text for the facts; called on the export's worker thread.
    virtual std::string Text(const ExportFacts& facts) const = 0;
};

} // namespace MultiFormatExporter
