#pragma once

#include "platform/OleDateTime.h"

#include <cstdint>
#include <string>

// One recording selected on the recorder for a download task: which record, the part of it
// that falls inside the task's interval and what the recorder says about it.
class CRecordItem {
public:
    CRecordItem() = default;
    CRecordItem(int64_t id, const COleDateTime& start, const COleDateTime& end, std::string text1, std::string text2,
                int32_t value);
    virtual ~CRecordItem() = default;
    CRecordItem(const CRecordItem&) = default;
    CRecordItem& operator=(const CRecordItem&) = default;

    int64_t m_id = -1;                               // record id on the recorder
    COleDateTime m_start = COleDateTime::Invalid(); // start of the kept part
    COleDateTime m_end = COleDateTime::Invalid();   // end of the kept part
    std::string m_text1;                             // the record details' two texts
    std::string m_text2;
    int32_t m_value = -1;                            // the record details' first value
    int32_t m_reserved0 = 0;
    int32_t m_reserved1 = 0;
};
