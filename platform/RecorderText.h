#pragma once

#include <string>
#include <string_view>

// Texts that come from a recorder (channel names and descriptions in CGI replies, the camera
// text in the segment at the head of each JPEG frame) are bytes in the recorder's own
// encoding: UTF-8 on some recorders, the 8-bit Windows-1252 code page on others, and cut
// to a length limit in places.
//
// Where the conversion lives: a recorder text stays the recorder's bytes as long as it may
// travel back to the recorder (a channel name listed by get-recorders.cgi is the name=
// parameter of later requests, and a recorder that speaks Windows-1252 must get its own
// bytes back), so the records model and the control's std::string results keep the bytes
// as they came. The text becomes UTF-8 through RecorderText::ToUtf8, and only there, where
// it is shown or stamped: vtseq's output, the control's signals (QStrings), and the frame
// text of the JPEG segment reader, which is never sent back and is only shown or stamped
// (it is converted as it is read, because only the reader knows whether the text ran into
// its length limit).
namespace RecorderText {

// How a text ended.
enum class Ending {
    Complete, // at its terminator or the end of its item: nothing was cut off
    AtLimit,  // it filled its field: the recorder may have cut it inside a character
};

// UTF-8 for showing a recorder text:
// - valid UTF-8 is kept;
// - valid UTF-8 up to an incomplete sequence at its end is a text cut short inside a
//   character when it ran into its limit (AtLimit) or when its valid part holds a character
//   beyond ASCII (a Windows-1252 text does not look like that): the valid part is kept;
// - anything else is read as Windows-1252, each byte one character.
// Control characters (C0, DEL, C1) and the five bytes that Windows-1252 leaves undefined
// become U+FFFD, so that a shown text cannot steer a terminal. The result is valid UTF-8,
// and converting it again leaves it unchanged.
std::string ToUtf8(std::string_view bytes, Ending ending = Ending::Complete);

// The same, appended to `out`.
void AppendUtf8(std::string_view bytes, Ending ending, std::string& out);

} // namespace RecorderText
