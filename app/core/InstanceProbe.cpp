/*
 * Opens the channel objects and checks that the recorded instance pid is a live process of this
 * user.
 */
#include "app/core/InstanceProbe.h"

#include "app/core/ChannelObjects.h"

#include <cerrno>
#include <signal.h>
#include <unistd.h>

bool CInstanceProbe::OwnInstanceRuns()
{
    CChannelObjects objects;
    std::string error;
    if (!objects.Open(ChannelNames::FromEnvironment(), error))
        return false;
    const pid_t pid = objects.InstancePid().load();
    // Signal 0 sends nothing; EPERM still means the process exists.
    const bool alive = pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
    return alive && objects.InstanceUid().load() == ::getuid();
}
