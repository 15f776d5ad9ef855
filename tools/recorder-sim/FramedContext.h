#pragma once

#include <cstddef>
#include <string>

class CCgiResponder;
class CJpegPictureCache;
class CRequestLog;
class CStopSignal;
struct SFramedFaults;

// What every connection of the framed listener shares.
struct SFramedContext {
    CCgiResponder& recorder; // holds the catalogue
    const SFramedFaults& faults;
    const std::string& user;
    const std::string& password;
    CJpegPictureCache& pictures;
    int width = 176; // of every picture
    int height = 144;
    CStopSignal& stop;
    size_t pictureBytes = 0; // every picture padded to this size; 0: as encoded
    CRequestLog* log = nullptr; // download orders are logged here too
};
