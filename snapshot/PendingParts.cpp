// PLACEHOLDERS, to be deleted when the picture fetcher and the frame decoders land in this
// tree (together with the folder pending/ that declares them). They give the control's
// library something to link against:
//  - CSnapshotThread keeps only its running flag: it starts no thread and sends nothing.
//  - DecodeJpegBuffer / DecodeJpegFile decode with TurboJPEG into 24-bit BGR rows, so that
//    the control can show real pictures meanwhile.
//  - CMPEG2Frame, CXvidBinding, CMp4ReadFile and CAviReadFile always fail.
#include "snapshot/AviReadFile.h"
#include "snapshot/JpegPicture.h"
#include "snapshot/MPEG2Frame.h"
#include "snapshot/Mp4ReadFile.h"
#include "snapshot/SnapshotThread.h"
#include "snapshot/XvidBinding.h"

#include <turbojpeg.h>

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

CSnapshotThread::CSnapshotThread(CMessagePort control) : m_control(std::move(control)) {}
CSnapshotThread::~CSnapshotThread() = default;

bool CSnapshotThread::Start(const std::string&, uint16_t, const std::string&, const std::string&, uint32_t, int32_t)
{
    if (m_running)
        return false;
    m_running = true;
    return true;
}

bool CSnapshotThread::Stop()
{
    return std::exchange(m_running, false);
}

void CSnapshotThread::Quit() {}

bool DecodeJpegBuffer(const uint8_t* bytes, size_t length, CSnapshotPicture& picture)
{
    if (!bytes || length == 0 || length > 0x7FFFFFFF)
        return false;
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return false;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    CSnapshotPicture scratch;
    const bool ok =
        tjDecompressHeader3(handle, bytes, static_cast<unsigned long>(length), &width, &height, &subsampling,
                            &colorspace) == 0 &&
        scratch.Resize(width, height) &&
        tjDecompress2(handle, bytes, static_cast<unsigned long>(length), scratch.Data(), width,
                      static_cast<int>(scratch.RowBytes()), height, TJPF_BGR, 0) == 0;
    tjDestroy(handle);
    if (ok)
        std::swap(picture, scratch);
    return ok;
}

bool DecodeJpegFile(const std::string& path, CSnapshotPicture& picture)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodeJpegBuffer(bytes.data(), bytes.size(), picture);
}

int CMPEG2Frame::Decode(const uint8_t*, size_t, CSnapshotPicture&)
{
    return -1;
}

CXvidBinding::CXvidBinding(std::string libraryName, Notice notice)
    : m_libraryName(std::move(libraryName)), m_notice(std::move(notice))
{
}

int CXvidBinding::Decode(const uint8_t*, size_t, const uint8_t*, size_t, CSnapshotPicture&)
{
    return -1;
}

bool CMp4ReadFile::Open(const std::string&)
{
    return false;
}
size_t CMp4ReadFile::ReadFirstFrame()
{
    return 0;
}
const uint8_t* CMp4ReadFile::Frame() const
{
    return nullptr;
}
const std::vector<uint8_t>& CMp4ReadFile::Config() const
{
    return m_config;
}
void CMp4ReadFile::Close() {}

bool CAviReadFile::Open(const std::string&)
{
    return false;
}
int CAviReadFile::ReadFrame(size_t)
{
    return -1;
}
const uint8_t* CAviReadFile::FrameData() const
{
    return nullptr;
}
size_t CAviReadFile::FrameCount() const
{
    return 0;
}
