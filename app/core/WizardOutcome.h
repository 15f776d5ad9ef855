#pragma once

#include "platform/OleDateTime.h"
#include "tasks/Cameras.h"
#include "tasks/DownloadOptions.h"
#include "tasks/WizardSchedule.h"

#include <string>
#include <vector>

// What a finished download wizard collected: the interval, the options (center name
// included), the chosen cameras, when to run and under which account.
struct WizardOutcome {
    COleDateTime from = COleDateTime::Invalid();
    COleDateTime to = COleDateTime::Invalid();
    DOWNLOADOPTIONS options;
    std::vector<CCameras> cameras; // each with its output file (folder and name)
    WizardSchedule schedule;
    std::string account;  // as typed: "user" or "DOMAIN\user"
    std::string password; // checked by the wizard; never stored
};
