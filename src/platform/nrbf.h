// The binary object stream format (MS-NRBF) for the one case the game
// needs: a stream whose only object is a string.
//
//   0   record 0 (header): root id 1, header id -1, version 1.0 (int32 LE)
//   17  record 6 (string): object id 1, byte length as a 7-bit varint, UTF-8
//   end record 11 (end of stream)
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace nest::nrbf {

// The stream bytes for one string. The text must be UTF-8.
std::string WriteString(std::string_view text);

// The string of a stream holding one string object, or nothing with the
// reason in `error` (wrong record or field, a length past the end, bytes
// after the end record, text that is not UTF-8).
std::optional<std::string> ReadString(std::string_view bytes, std::string* error = nullptr);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text);

}  // namespace nest::nrbf
