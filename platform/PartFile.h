#pragma once

#include <string>

// A download is written under its final name plus ".part" and gets its final name only once
// it is complete, so that a file under a final name is always whole: a failed or cancelled
// download leaves nothing that looks finished (and keeps an earlier file of that name).
//
// Writers that may run side by side for one final name (two exports of one name) take a
// temporary file of their own instead (CreateUnique), and publish it with PublishFrom or,
// where an earlier file of the name must stay, with MoveNoReplace.
namespace PartFile {

constexpr const char* kSuffix = ".part";

// Where the file of `finalPath` is written while it is not complete.
std::string PathOf(const std::string& finalPath);

// Makes the written file durable and gives it its final name (replacing a file of that
// name). False, with the cause in `error`, when that fails; the ".part" file is removed then.
bool Publish(const std::string& finalPath, std::string& error);

// Removes the ".part" file of `finalPath`, if there is one.
void Discard(const std::string& finalPath);

// Creates a new, empty temporary file beside `finalPath` (so that renaming it there is
// atomic), named "<finalPath>.XXXXXX.part" with six random letters and digits, and never
// one that exists already: each call has a file of its own. The file is created with the
// usual permissions (0666 less the umask), as the finished file should have. Its path goes
// to `partPath`. Returns 0, or the errno value of the failure (nothing was created then).
int CreateUnique(const std::string& finalPath, std::string& partPath);

// Writes `text` into a new temporary file of `finalPath` (CreateUnique) and makes it durable:
// true with its path in `partPath`; false with the cause in `error`, and no file left.
bool WriteUnique(const std::string& finalPath, const std::string& text, std::string& partPath, std::string& error);

// Flushes the file's data to the disk, so that naming it never publishes a file whose
// contents a power cut could still lose. False, with the cause in `error`.
bool Sync(const std::string& path, std::string& error);

// Makes `partPath` durable and gives it the name `finalPath`, replacing a file of that
// name. False, with the cause in `error`, when that fails; `partPath` is removed then.
bool PublishFrom(const std::string& partPath, const std::string& finalPath, std::string& error);

enum class MoveResult {
    Moved,     // the file has the new name, and no longer its old one
    NameTaken, // something exists under the new name already; nothing changed
    Failed,    // the file could not be given the name (cause in `error`); nothing changed
};

// Gives `from` the name `to` in one step unless `to` exists: no other writer, in this
// process or another, can take the name in between, and nothing under `to` is ever
// replaced. Does not sync.
MoveResult MoveNoReplace(const std::string& from, const std::string& to, std::string& error);
// The same with link() and unlink(), which MoveNoReplace falls back to where the file system
// or the kernel lacks renameat2's flag (link() never replaces a name either).
MoveResult MoveNoReplaceByLink(const std::string& from, const std::string& to, std::string& error);

} // namespace PartFile
