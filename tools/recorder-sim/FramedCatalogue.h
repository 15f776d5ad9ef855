#pragma once

#include "tools/recorder-sim/Catalogue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A sequence as the framed listener offers it.
struct SFramedSequence {
    int camera = 0; // the channel's place in the catalogue, from 1
    std::string cameraName;
    int day = 0;
    int month = 0;
    int year = 0;
    SSequence sequence;
};

// The catalogue as the framed listener shows it. Cameras are numbered by the channels'
// places in the catalogue; a channel past the 255th has no number, and its records are
// not shown. A sequence that runs past midnight ends at 23:59:59 here.
class CFramedCatalogue {
public:
    static constexpr int kMaxCamera = 255;
    static constexpr size_t kDayEntryBytes = 5;
    static constexpr size_t kSequenceEntryBytes = 19;

    explicit CFramedCatalogue(CCatalogue catalogue);

    // One 5-byte entry (day, month, year, 0) for each date with records, dates ascending.
    std::string DayEntries() const;
    // One 19-byte entry for each sequence of the date that starts from `firstHour` to
    // `lastHour`, records in catalogue order and their sequences in order.
    std::string SequenceEntries(int day, int month, int year, int firstHour, int lastHour) const;
    // The sequence `sequenceId` of the record whose id has the low 32 bits `recordNumber`.
    std::optional<SFramedSequence> Find(uint32_t recordNumber, uint32_t sequenceId) const;
    // Every sequence of that record, in the order of their starts; empty when the record is
    // not shown.
    std::vector<SFramedSequence> RecordSequences(uint32_t recordNumber) const;

private:
    // 0 when the record's channel has no number.
    int CameraOf(const SRecord& record) const;
    static std::string SequenceEntry(int camera, const SRecord& record, const SSequence& sequence);

    CCatalogue m_catalogue;
};
