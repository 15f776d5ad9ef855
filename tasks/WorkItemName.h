#pragma once

#include "tasks/WorkItemStore.h"

#include <optional>
#include <string>

class CScheduledTask;

// The name under which the wizard stores a task's work item:
// "ClipHarvest_<domain>@<user>", then "(<center>)" when the task has a center name, then
// "_(NNN)" with the first number, from the task file's number plus one, that no stored item
// has yet. Download_(004).ini for OPERADOR on OFICINA gives ClipHarvest_OFICINA@OPERADOR_(005).
class CWorkItemName {
public:
    // How many numbers Register tries before it gives up.
    static constexpr int kMaxAttempts = 1000;

    // The name without its number. The center name is the user's text: it is made a valid
    // file name. The domain (host name) and user name are the caller's.
    static std::string Base(const std::string& domain, const std::string& user, const std::string& centerName);
    // The number of a task file named "<stem>_(NNN).ini" (in any folder); nothing when the
    // file name has no such number or it is above CDownloadIni::kMaxTaskFileNumber.
    static std::optional<int> TaskFileNumber(const std::string& taskFile);
    // The base with a number: "<base>_(005)".
    static std::string Numbered(const std::string& base, int number);

    // Stores the task under "<base>_(NNN)", NNN counting up from the task file's number plus
    // one (from 0 when the file name has no number) while an item of that name exists, at
    // most kMaxAttempts times. Saved with the name used in `name`, or Failed with the reason
    // (the store's, or that every name tried was taken).
    static CWorkItemStore::SaveResult Register(const CWorkItemStore& store, const CScheduledTask& task,
                                               const std::string& base, const std::string& taskFile,
                                               std::string& name, std::string& error);
};
