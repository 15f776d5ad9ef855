#include "tasks/WorkItemStore.h"

#include "platform/NumberText.h"
#include "platform/PartFile.h"
#include "platform/ProfileFile.h"
#include "platform/TextFormat.h"
#include "tasks/ScheduledTask.h"
#include "tasks/TriggerSchedule.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char* kItem = "WorkItem";
constexpr const char* kTrigger = "Trigger";

// A number written by Write: 1 to 10 decimal digits and no more than `most`.
std::optional<uint32_t> StrictNumber(std::string_view text, uint32_t most)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const int64_t value = DecimalToInt64(text);
    return value <= most ? std::optional<uint32_t>(static_cast<uint32_t>(value)) : std::nullopt;
}

// "a-b-c" or "a:b" split at the separator into exactly `count` strict numbers.
bool StrictFields(std::string_view text, char separator, int count, uint16_t* out)
{
    for (int i = 0; i < count; ++i) {
        const size_t end = i + 1 < count ? text.find(separator) : text.size();
        if (end == std::string_view::npos)
            return false;
        const auto number = StrictNumber(text.substr(0, end), 0xFFFF);
        if (!number)
            return false;
        out[i] = static_cast<uint16_t>(*number);
        text.remove_prefix(i + 1 < count ? end + 1 : end);
    }
    return true;
}

class CItemReader {
public:
    CItemReader(const CProfileFile& profile, std::string& error)
        : m_profile(profile)
        , m_error(error)
    {
    }

    bool Number(const char* key, uint32_t most, uint32_t& out)
    {
        const auto number = StrictNumber(m_profile.GetString(kTrigger, key, ""), most);
        if (number)
            out = *number;
        return number || Fail(key);
    }
    bool Number16(const char* key, uint16_t& out)
    {
        uint32_t value = 0;
        if (!Number(key, 0xFFFF, value))
            return false;
        out = static_cast<uint16_t>(value);
        return true;
    }
    bool Fields(const char* key, char separator, int count, uint16_t* out)
    {
        return StrictFields(m_profile.GetString(kTrigger, key, ""), separator, count, out) || Fail(key);
    }
    bool Fail(const char* key)
    {
        m_error = FormatText("the work item's %s is missing or malformed", key);
        return false;
    }

private:
    const CProfileFile& m_profile;
    std::string& m_error;
};

bool ReadTrigger(const CProfileFile& profile, TaskTrigger& t, std::string& error)
{
    CItemReader read(profile, error);
    uint16_t type = 0;
    uint16_t begin[3] = {};
    uint16_t start[2] = {};
    if (!read.Number16("Type", type) || !read.Fields("Begin", '-', 3, begin) || !read.Fields("Start", ':', 2, start) ||
        !read.Number16("DaysInterval", t.daysInterval) || !read.Number16("WeeksInterval", t.weeksInterval) ||
        !read.Number16("DaysOfTheWeek", t.daysOfTheWeek) || !read.Number("Days", 0xFFFFFFFF, t.days) ||
        !read.Number16("Months", t.months) || !read.Number16("WhichWeek", t.whichWeek))
        return false;
    if (type > static_cast<uint16_t>(TaskTrigger::Type::MonthlyWeekday))
        return read.Fail("Type");
    t.type = static_cast<TaskTrigger::Type>(type);
    t.beginYear = begin[0];
    t.beginMonth = begin[1];
    t.beginDay = begin[2];
    t.startHour = start[0];
    t.startMinute = start[1];
    if (!profile.GetString(kTrigger, "End", "").empty()) {
        uint16_t end[3] = {};
        if (!read.Fields("End", '-', 3, end))
            return false;
        t.flags = TaskTrigger::kHasEndDate;
        t.endYear = end[0];
        t.endMonth = end[1];
        t.endDay = end[2];
    }
    return true;
}

bool CheckField(const std::string& value, const char* name, std::string& error)
{
    const char* fault = nullptr;
    if (value.size() > CWorkItemStore::kMaxFieldLength)
        fault = "is too long";
    else if (value.find_first_of("\r\n") != std::string::npos)
        fault = "holds a line break";
    else if (!value.empty() && (std::isspace(static_cast<unsigned char>(value.front())) ||
                                std::isspace(static_cast<unsigned char>(value.back()))))
        fault = "begins or ends with white space";
    if (fault)
        error = FormatText("the work item's %s %s", name, fault);
    return fault == nullptr;
}

} // namespace

CWorkItemStore::CWorkItemStore(std::string folder)
    : m_folder(std::move(folder))
{
}

std::string CWorkItemStore::PathOf(const std::string& name) const
{
    return m_folder + "/" + name + kExtension;
}

bool CWorkItemStore::IsPlainName(const std::string& name)
{
    return !name.empty() && name.front() != '.' && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos && name.size() + std::strlen(kExtension) <= 255;
}

WorkItem CWorkItemStore::ItemOf(const CScheduledTask& task)
{
    WorkItem item;
    item.program = task.Program();
    item.parameters = task.Parameters();
    item.workingDirectory = task.WorkingDirectory();
    item.account = task.Account();
    item.comment = task.Comment();
    item.flags = task.Flags();
    item.trigger = task.Trigger();
    return item;
}

bool CWorkItemStore::CheckFields(const WorkItem& item, std::string& error)
{
    const TriggerProblem problem = CTriggerSchedule(item.trigger).Problem();
    if (problem != TriggerProblem::None) {
        error = CTriggerSchedule::ProblemText(problem);
        return false;
    }
    if (item.program.empty()) {
        error = "the work item names no program";
        return false;
    }
    return CheckField(item.program, "program", error) && CheckField(item.parameters, "parameters", error) &&
           CheckField(item.workingDirectory, "working folder", error) && CheckField(item.account, "account", error) &&
           CheckField(item.comment, "comment", error);
}

void CWorkItemStore::Write(const WorkItem& item, CProfileFile& profile)
{
    const TaskTrigger& t = item.trigger;
    profile.WriteString(kItem, "Program", item.program);
    profile.WriteString(kItem, "Parameters", item.parameters);
    profile.WriteString(kItem, "WorkingDirectory", item.workingDirectory);
    profile.WriteString(kItem, "Account", item.account);
    profile.WriteString(kItem, "Comment", item.comment);
    profile.WriteString(kItem, "Flags", std::to_string(item.flags));
    profile.WriteString(kItem, "LastCheck", std::to_string(item.lastCheck));
    profile.WriteString(kTrigger, "Type", std::to_string(static_cast<unsigned>(t.type)));
    profile.WriteString(kTrigger, "Begin", FormatText("%04u-%02u-%02u", t.beginYear, t.beginMonth, t.beginDay));
    profile.WriteString(kTrigger, "Start", FormatText("%02u:%02u", t.startHour, t.startMinute));
    if (t.flags & TaskTrigger::kHasEndDate)
        profile.WriteString(kTrigger, "End", FormatText("%04u-%02u-%02u", t.endYear, t.endMonth, t.endDay));
    profile.WriteString(kTrigger, "DaysInterval", std::to_string(t.daysInterval));
    profile.WriteString(kTrigger, "WeeksInterval", std::to_string(t.weeksInterval));
    profile.WriteString(kTrigger, "DaysOfTheWeek", std::to_string(t.daysOfTheWeek));
    profile.WriteString(kTrigger, "Days", std::to_string(t.days));
    profile.WriteString(kTrigger, "Months", std::to_string(t.months));
    profile.WriteString(kTrigger, "WhichWeek", std::to_string(t.whichWeek));
}

bool CWorkItemStore::Read(const CProfileFile& profile, WorkItem& item, std::string& error)
{
    WorkItem read;
    const auto flags = StrictNumber(profile.GetString(kItem, "Flags", ""), 0xFFFFFFFF);
    if (!flags) {
        error = "the work item's Flags is missing or malformed";
        return false;
    }
    read.flags = *flags;
    // A time this store wrote: 0 to 2106, a whole minute.
    const auto lastCheck = StrictNumber(profile.GetString(kItem, "LastCheck", ""), 0xFFFFFFFF);
    if (!lastCheck || WorkItem::MinuteOf(*lastCheck) != *lastCheck) {
        error = "the work item's LastCheck is missing or malformed";
        return false;
    }
    read.lastCheck = *lastCheck;
    read.program = profile.GetString(kItem, "Program", "");
    read.parameters = profile.GetString(kItem, "Parameters", "");
    read.workingDirectory = profile.GetString(kItem, "WorkingDirectory", "");
    read.account = profile.GetString(kItem, "Account", "");
    read.comment = profile.GetString(kItem, "Comment", "");
    if (!ReadTrigger(profile, read.trigger, error) || !CheckFields(read, error))
        return false;
    item = std::move(read);
    return true;
}

bool CWorkItemStore::WritePart(const std::string& name, const WorkItem& item, std::string& part,
                               std::string& error) const
{
    if (!IsPlainName(name)) {
        error = "the work item's name \"" + name + "\" is not a plain file name";
        return false;
    }
    if (!CheckFields(item, error))
        return false;
    std::error_code made;
    std::filesystem::create_directories(m_folder, made);
    if (made) {
        error = m_folder + ": " + made.message();
        return false;
    }
    CProfileFile profile;
    Write(item, profile);
    const std::string path = PathOf(name);
    if (const int failure = PartFile::CreateUnique(path, part); failure != 0) {
        error = path + ": " + std::strerror(failure);
        return false;
    }
    if (!profile.Save(part, error)) {
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

CWorkItemStore::SaveResult CWorkItemStore::Save(const std::string& name, const CScheduledTask& task,
                                                bool failIfExists, std::string& error) const
{
    WorkItem item = ItemOf(task);
    item.lastCheck = WorkItem::MinuteOf(std::time(nullptr)) - 60;
    std::string part;
    if (!WritePart(name, item, part, error))
        return SaveResult::Failed;
    const std::string path = PathOf(name);
    if (!failIfExists)
        return PartFile::PublishFrom(part, path, error) ? SaveResult::Saved : SaveResult::Failed;
    const PartFile::MoveResult moved = PartFile::MoveNoReplace(part, path, error);
    if (moved != PartFile::MoveResult::Moved)
        ::unlink(part.c_str());
    if (moved == PartFile::MoveResult::NameTaken)
        return SaveResult::Exists;
    return moved == PartFile::MoveResult::Moved ? SaveResult::Saved : SaveResult::Failed;
}

bool CWorkItemStore::Replace(const std::string& name, const WorkItem& item, std::string& error) const
{
    std::string part;
    return WritePart(name, item, part, error) && PartFile::PublishFrom(part, PathOf(name), error);
}

bool CWorkItemStore::List(std::vector<std::string>& names, std::string& error) const
{
    namespace fs = std::filesystem;
    std::error_code failure;
    if (!fs::exists(m_folder, failure) && !failure) {
        names.clear();
        return true;
    }
    std::vector<std::string> found;
    const std::string_view extension = kExtension;
    fs::directory_iterator entries(m_folder, failure);
    for (; !failure && entries != fs::directory_iterator(); entries.increment(failure)) {
        std::string file = entries->path().filename().string();
        std::error_code typeFailure;
        if (!file.ends_with(extension) || !entries->is_regular_file(typeFailure))
            continue;
        file.resize(file.size() - extension.size());
        if (IsPlainName(file))
            found.push_back(std::move(file));
    }
    if (failure) {
        error = m_folder + ": " + failure.message();
        return false;
    }
    std::sort(found.begin(), found.end());
    names = std::move(found);
    return true;
}

bool CWorkItemStore::Load(const std::string& name, WorkItem& item, std::string& error) const
{
    if (!IsPlainName(name)) {
        error = "the work item's name \"" + name + "\" is not a plain file name";
        return false;
    }
    CProfileFile profile;
    return profile.Load(PathOf(name), error) && Read(profile, item, error);
}

bool CWorkItemStore::Remove(const std::string& name, std::string& error) const
{
    if (!IsPlainName(name)) {
        error = "the work item's name \"" + name + "\" is not a plain file name";
        return false;
    }
    const std::string path = PathOf(name);
    if (::unlink(path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
