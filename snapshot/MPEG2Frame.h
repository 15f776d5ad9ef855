#pragma once

#include "snapshot/SnapshotPicture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct mpeg2dec_s;

// Decodes the first picture of an MPEG-2 program or transport stream held in memory with
// libmpeg2, into 24-bit rows (blue, green, red) of a snapshot picture.
//
// Transport stream packets (188 bytes, sync byte 0x47) are used only on the PIDs 68, 48 and
// 256, where the recorders put their video. In a program stream the pack headers (with
// their stuffing), the system header and every stream other than video stream 0xE0 are
// skipped by their lengths; any other start code, a skipped packet of length 0 or a header
// that claims more bytes than its packet refuses the buffer. The walk ends at the first
// packet that the buffer holds only in part.
//
// The sequence header's picture size is checked before any picture is decoded: one that
// does not fit a CSnapshotPicture refuses the buffer. The picture is decoded into a scratch
// picture that is swapped with the caller's only when a picture came out.
class CMPEG2Frame {
public:
    CMPEG2Frame() = default;
    virtual ~CMPEG2Frame();
    CMPEG2Frame(const CMPEG2Frame&) = delete;
    CMPEG2Frame& operator=(const CMPEG2Frame&) = delete;

    // The picture's size in bytes (its rows padded to 4 bytes), or -1 when no picture came
    // out (`picture` is then left as it was).
    int Decode(const uint8_t* bytes, size_t length, CSnapshotPicture& picture);

protected:
    enum class Outcome { kGoOn, kEnd, kFrame, kRefused };

    // Gives the decoder one piece of video elementary stream and parses what it completes.
    // Every piece the walk hands on lies within the buffer given to Decode.
    virtual Outcome Feed(const uint8_t* piece, size_t length);

private:
    struct Walk;

    Outcome WalkBuffer(Walk& walk);
    Outcome TransportPacket(Walk& walk);
    Outcome ProgramPacket(Walk& walk);
    // Feeds the piece collected so far and collects the next one.
    Outcome TakePiece(Walk& walk, const uint8_t* piece, size_t length);
    Outcome OnSequence();
    Outcome TakePicture();

    mpeg2dec_s* m_decoder = nullptr;
    // The converted pictures go into these buffers of the sequence's coded size, so that a
    // picture is read only from memory of a known size.
    std::array<std::vector<uint8_t>, 3> m_converted;
    uint32_t m_codedWidth = 0;
    uint32_t m_codedHeight = 0;
    CSnapshotPicture m_scratch;
};
