#pragma once

class CCgiResponder;
class CFaultPlan;
class CHttpAuth;
class CLiveSnapshot;
class CMjpegResponder;
class CRequestLog;
class CStopSignal;
class CStreamResponder;

// What every connection of the simulator shares.
struct SSimContext {
    CHttpAuth& auth;
    CCgiResponder& responder;
    CStreamResponder& streams;
    CLiveSnapshot& live;
    CMjpegResponder& mjpeg;
    const CFaultPlan& faults;
    CRequestLog& log;
    CStopSignal& stop;
    bool tags = true; // wrap reply lines in <html> and <body> tag lines
};
