// SPDX-License-Identifier: Apache-2.0
// JSON string literals for arbitrary bytes, such as file names, which need not be UTF-8.
#ifndef TALLYREAD_READER_JSON_TEXT_H
#define TALLYREAD_READER_JSON_TEXT_H

#include <string>
#include <string_view>

namespace tallyreader {

// bytes as a quoted JSON string. Well-formed UTF-8 is kept as it is; '"', '\\', control characters
// and DEL are escaped; every byte that is not part of well-formed UTF-8 becomes \udcXX (XX its
// value), the way Python's "surrogateescape" decodes such bytes, so a reader can get the exact
// bytes back (os.fsencode(json.loads(text)) in Python).
std::string jsonString(std::string_view bytes);

}  // namespace tallyreader

#endif  // TALLYREAD_READER_JSON_TEXT_H
