// File: quote.h
//
// Paths as they are shown in messages.

#ifndef UTILS_QUOTE_H_
#define UTILS_QUOTE_H_

#include <string>
#include <string_view>

namespace utils {

// ShownPath
//
// `path` as a message shows it: unchanged when every byte of it is a
// printable character (ASCII from space to tilde, or well-formed UTF-8 for
// a character from U+00A0 up); otherwise between quotation marks, with \n,
// \t, \r, \" and \\ for those characters and \xHH for every other byte that
// is not shown as it is (control characters, DEL, U+0080 to U+009F and bytes
// that begin no well-formed UTF-8 sequence). A path shown so always stays
// on one line and sends no control byte to a terminal.
//
// Example:
//   ShownPath("/home/a")       // /home/a
//   ShownPath("/home/a\nb")    // "/home/a\nb"
//   ShownPath("/x\x1b[2J")     // "/x\x1b[2J"
std::string ShownPath(std::string_view path);

}  // namespace utils

#endif  // UTILS_QUOTE_H_
