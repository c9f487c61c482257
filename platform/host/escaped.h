// Settings echoed in messages: a value from the environment is shown so
// that it stays on its one line and cannot drive the terminal.
#ifndef GLINTO_PLATFORM_HOST_ESCAPED_H
#define GLINTO_PLATFORM_HOST_ESCAPED_H

#include <string>

namespace host {

// `value` with every byte that is not printable escaped: \n, \r and \t by
// name, other control bytes, DEL, the C1 controls (U+0080 to U+009F) and
// bytes that are not UTF-8 as \xHH; a backslash and a double quote get a
// backslash. Printable UTF-8 (accented letters and the like) stays as it is.
std::string Escaped(const std::string& value);

}  // namespace host

#endif
