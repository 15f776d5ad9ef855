#pragma once

#include "tasks/WorkItem.h"

#include <string>
#include <vector>

class CProfileFile;
class CScheduledTask;

// The work items of one user, one file per item named "<name>.item" in a folder of the
// user's data. A file is written whole beside its final name and then given that name, so
// that the runner never reads half an item. Each file is a small INI text:
//   [WorkItem]  Program, Parameters, WorkingDirectory, Account, Comment, Flags, LastCheck
//   [Trigger]   Type, Begin (YYYY-MM-DD), Start (HH:MM), End (YYYY-MM-DD, only when there
//               is a last day), DaysInterval, WeeksInterval, DaysOfTheWeek, Days, Months,
//               WhichWeek
class CWorkItemStore {
public:
    enum class SaveResult {
        Saved,
        Exists, // an item of that name is there and was left as it was
        Failed, // the reason is in the error text; nothing was stored
    };
    static constexpr const char* kExtension = ".item";
    // The longest text a field can keep: the profile format reads 259 bytes of a value.
    static constexpr size_t kMaxFieldLength = 259;

    explicit CWorkItemStore(std::string folder);

    // Stores the task's work item (never its password) under the name, creating the folder
    // when needed, as not yet checked by the runner before the current minute (so that a run
    // in that minute still comes). With failIfExists an item of that name is left alone (Exists), even when
    // another process stores one at the same time; otherwise it is replaced. A name that
    // is empty or not a plain file name, or a field the format cannot keep unchanged (a line
    // break, white space at either end, longer than kMaxFieldLength), fails.
    SaveResult Save(const std::string& name, const CScheduledTask& task, bool failIfExists, std::string& error) const;
    // Reads the item of that name; false with the reason when it is missing or not a whole,
    // well-formed item.
    bool Load(const std::string& name, WorkItem& item, std::string& error) const;
    // Writes the item whole over the stored one of that name (the runner's last check).
    // False with the reason when it cannot be written; the stored item is unchanged then.
    bool Replace(const std::string& name, const WorkItem& item, std::string& error) const;
    // The names of the stored items, sorted: the regular files "<name>.item" with a plain
    // name; other files and folders are skipped. A missing folder holds none. False with
    // the reason when the folder cannot be read.
    bool List(std::vector<std::string>& names, std::string& error) const;
    const std::string& Folder() const { return m_folder; }
    // Deletes the item of that name; false with the reason when it cannot be deleted.
    bool Remove(const std::string& name, std::string& error) const;
    std::string PathOf(const std::string& name) const;

    // The item in a profile, and back. Read is strict: a missing or malformed key fails.
    static void Write(const WorkItem& item, CProfileFile& profile);
    static bool Read(const CProfileFile& profile, WorkItem& item, std::string& error);
    // The item a task stores: its trigger and its fields less the password.
    static WorkItem ItemOf(const CScheduledTask& task);

private:
    static bool IsPlainName(const std::string& name);
    static bool CheckFields(const WorkItem& item, std::string& error);
    // Writes the item into a new file beside its final name.
    bool WritePart(const std::string& name, const WorkItem& item, std::string& part, std::string& error) const;

    std::string m_folder;
};
