#pragma once

#include "platform/OleDateTime.h"
#include "tasks/Cameras.h"
#include "tasks/DownloadOptions.h"

#include <string>
#include <vector>

class CProfileFile;

// A download task kept as an INI file: the interval, the cameras and what to do with the
// material. The file holds, in this order:
//   [INTERVAL]     From, To as "%d/%m/%Y %H:%M:%S"
//   [OPTIONS]      AutoDelete "YES" or "NO"
//   [DESTINATION]  SplitFile, StampCamera, StampCenter, StampDate, StampTime, CenterName,
//                  TimeZone (optional: the IANA name of the recorders' zone; written only when set)
//   [CAMERA1] ...  IPAddress, Port, DeviceID, Username, Password (scrambled), Name, FileName
// An interval that starts in January 2000 is relative: it is moved to end today at 00:00
// and keep its length.
class CDownloadIni {
public:
    virtual ~CDownloadIni() = default;

    // Remembers the path and says whether the file can be opened for reading.
    bool Open(const std::string& path);
    // Reads the file named by Open; false (fields untouched, reason in error) when it
    // cannot be read. A relative interval is anchored at the given moment.
    bool Load(std::string& error);
    bool Load(const COleDateTime& now, std::string& error);
    // Writes every field into the file named by Open, keeping what else the file holds
    // (callers delete the old file first so that no camera of a longer list survives).
    // A text the file would not give back unchanged (too long, spaces at an end) is refused
    // and nothing is written.
    bool Save(std::string& error) const;

    // The fields from a profile, and the fields into one, in the order above.
    void Read(const CProfileFile& profile, const COleDateTime& now);
    void Write(CProfileFile& profile) const;

    // "base(date)(from-to).avi", or "base@center(date)(from-to).avi" with a center name,
    // dates and times in the locale's own forms, made a valid file name.
    std::string MakeOutputFileName(const std::string& base) const;
    // The camera's name, or "Camara<position>" (counted from 1) when it has none.
    static std::string OutputBaseName(const CCameras& camera, int position);
    // Each of \ / : ? " * < > | replaced by "_".
    static std::string MakeValidFileName(std::string text);
    // The first free task file name in the workspace folder, numbered from 0:
    // "<center>_(NNN).ini" with a center name, else "Download_(NNN).ini". "" when every
    // number up to kMaxTaskFileNumber is taken.
    static std::string MakeTaskFileName(const std::string& workspace, const std::string& centerName);
    static constexpr int kMaxTaskFileNumber = 99999;

    const std::string& Path() const { return m_path; }
    bool Exists() const { return m_exists; }

    COleDateTime m_from = COleDateTime::Invalid();
    COleDateTime m_to = COleDateTime::Invalid();
    std::vector<CCameras> m_cameras; // in file order
    DOWNLOADOPTIONS m_options;
    bool m_autoDelete = false;

private:
    void ReadInterval(const CProfileFile& profile, const COleDateTime& now);
    // Whether the texts written into the profile read back as they are.
    bool ReadsBack(const CProfileFile& profile, std::string& error) const;
    void ReadCameras(const CProfileFile& profile);

    std::string m_path;
    bool m_exists = false;
};
