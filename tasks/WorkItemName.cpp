#include "tasks/WorkItemName.h"

#include "platform/TextFormat.h"
#include "tasks/DownloadIni.h"

#include <string_view>

std::string CWorkItemName::Base(const std::string& domain, const std::string& user, const std::string& centerName)
{
    std::string base = FormatText("ClipHarvest_%s@%s", domain.c_str(), user.c_str());
    if (!centerName.empty())
        base += "(" + CDownloadIni::MakeValidFileName(centerName) + ")";
    return base;
}

std::optional<int> CWorkItemName::TaskFileNumber(const std::string& taskFile)
{
    std::string_view name(taskFile);
    if (const size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    constexpr std::string_view kEnd = ").ini";
    if (!name.ends_with(kEnd))
        return std::nullopt;
    name.remove_suffix(kEnd.size());
    const size_t open = name.rfind("_(");
    if (open == std::string_view::npos)
        return std::nullopt;
    const std::string_view digits = name.substr(open + 2);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int number = 0;
    for (const char c : digits)
        number = number * 10 + (c - '0');
    if (number > CDownloadIni::kMaxTaskFileNumber)
        return std::nullopt;
    return number;
}

std::string CWorkItemName::Numbered(const std::string& base, int number)
{
    return FormatText("%s_(%03d)", base.c_str(), number);
}

CWorkItemStore::SaveResult CWorkItemName::Register(const CWorkItemStore& store, const CScheduledTask& task,
                                                   const std::string& base, const std::string& taskFile,
                                                   std::string& name, std::string& error)
{
    const int first = TaskFileNumber(taskFile).value_or(-1) + 1;
    for (int number = first; number < first + kMaxAttempts; ++number) {
        const std::string candidate = Numbered(base, number);
        const CWorkItemStore::SaveResult result = store.Save(candidate, task, true, error);
        if (result == CWorkItemStore::SaveResult::Exists)
            continue;
        if (result == CWorkItemStore::SaveResult::Saved)
            name = candidate;
        return result;
    }
    error = FormatText("every work item name from %s to %s is taken", Numbered(base, first).c_str(),
                       Numbered(base, first + kMaxAttempts - 1).c_str());
    return CWorkItemStore::SaveResult::Failed;
}
