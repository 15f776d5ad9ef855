/*
 * Names, makes and deletes a task's download folder, keyed by process id and task id.
 */
#include "app/core/WorkFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace WorkFolder {

std::string PathFor(const std::string& outputName, int32_t taskId)
{
    // E.g. output "a.avi", process 4242 and task 7 give "a.avi.4242-7.work".
    return outputName + "." + std::to_string(::getpid()) + "-" + std::to_string(taskId) + ".work";
}

bool Create(const std::string& path, std::string& error)
{
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    struct stat info {};
    // An existing directory counts as made; an existing file of that name does not.
    if (errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return true;
    error = path + ": " + std::strerror(errno);
    return false;
}

void Remove(const std::string& path)
{
    if (path.empty())
        return;
    std::error_code ignored;
    // The error_code overload keeps failures from throwing.
    std::filesystem::remove_all(path, ignored);
}

} // namespace WorkFolder
