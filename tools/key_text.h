// The text form of a key value as recmgr shows it: an integer segment
// (signed or unsigned, 1, 2, 4 or 8 bytes, little-endian) as its decimal
// number, any other segment as its bytes escaped (tools/escape.h); the
// segments of a key of several joined by '+', as in a key's definition.
#ifndef REPOINT_TOOLS_KEY_TEXT_H_
#define REPOINT_TOOLS_KEY_TEXT_H_

#include <string>
#include <string_view>

#include "tools/file_layout.h"

namespace recmgr {

// Appends the text form of `value`, a value of `key` (its segments' bytes
// one after the other), to `*out`. Bytes beyond the key's segments, or a
// value shorter than them, show escaped.
void AppendKeyText(const KeyLayout& key, std::string_view value, std::string* out);

}  // namespace recmgr

#endif  // REPOINT_TOOLS_KEY_TEXT_H_
