/*
 * Maps a file path to a stream type by its last four characters, lowered so "CLIP.MP4" matches
 * ".mp4".
 */
#include "export/StreamType.h"

#include "platform/TextCase.h"

namespace XPegVideoFile {

int StreamTypeOfPath(const std::string& path)
{
    // Too short to hold an extension.
    if (path.size() < 4)
        return -1;
    const std::string extension = LowerAscii(path.substr(path.size() - 4));
    if (extension == ".mpg")
        return kStreamMpeg2;
    if (extension == ".mp4")
        return kStreamMpeg4;
    if (extension == ".avi")
        return kStreamJpeg;
    return -1;
}

} // namespace XPegVideoFile
