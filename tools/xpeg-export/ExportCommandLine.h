#pragma once

#include "platform/OleDateTime.h"

#include <string>
#include <vector>

// What xpeg-export was asked to do.
struct ExportOptions {
    std::string out;
    int width = 352;
    int height = 288;
    bool stampCamera = false;
    std::string camera;        // empty: the default camera name
    bool stampCenter = false;
    std::string center;        // empty: each picture's own text
    bool stampDate = false;
    bool stampTime = false;
    COleDateTime start;        // when the first picture was taken
    bool startGiven = false;
    bool deleteSources = false;
    std::vector<std::string> inputs;

    bool Stamps() const { return stampCamera || stampCenter || stampDate || stampTime; }
};

// "xpeg-export --out OUT.avi [--size WxH] [--camera NAME] [--center NAME] [--date] [--time]
// [--start "YYYY-MM-DD HH:MM:SS"] [--keep-sources | --delete-sources] INPUT...".
// False with `error` set for anything else.
bool ParseExportCommandLine(const std::vector<std::string>& args, ExportOptions& options, std::string& error);

// "YYYY-MM-DD HH:MM:SS" exactly; false (and an invalid value) otherwise.
bool ParseStartTime(const std::string& text, COleDateTime& time);
