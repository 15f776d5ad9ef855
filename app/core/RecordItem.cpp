/*
 * Defines the record item's constructor, which moves both texts into their fields.
 */
#include "app/core/RecordItem.h"

#include <utility>

CRecordItem::CRecordItem(int64_t id, const COleDateTime& start, const COleDateTime& end, std::string text1,
                         std::string text2, int32_t value)
    : m_id(id), m_start(start), m_end(end), m_text1(std::move(text1)), m_text2(std::move(text2)), m_value(value)
{
}
