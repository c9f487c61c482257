/*
 * Turns a byte string into printable text in one pass from left to right. Escaped handles ASCII
 * itself and asks PrintableSequence about bytes from 0x80 up. A length of 0 sends just that one
 * byte to the escapes, and decoding starts afresh at the next.
 */
#include "platform/host/escaped.h"

namespace host {

namespace {

// Length of the UTF-8 sequence at `at` that encodes a printable character
// (U+00A0 and above, no surrogates, no overlong forms), or 0.
size_t PrintableSequence(const std::string& s, size_t at) {
  const unsigned char lead = (unsigned char)s[at];
  size_t length;
  unsigned long code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > s.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = (unsigned char)s[at + i];
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  // Indexed by length: the smallest code that needs that many bytes. E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong.
  const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  // C2 9B decodes to U+009B and gives 0, so the caller writes \xc2\x9b.
  return code >= 0xA0 ? length : 0;
}

}  // namespace

std::string Escaped(const std::string& value) {
  static const char Hex[] = "0123456789abcdef";
  std::string out;
  for (size_t at = 0; at < value.size();) {
    const unsigned char c = (unsigned char)value[at];
    if (c >= 0x20 && c < 0x7F) {
      if (c == '\\' || c == '"') out += '\\';
      out += (char)c;
      ++at;
    } else if (size_t n = c >= 0x80 ? PrintableSequence(value, at) : 0) {
      out.append(value, at, n);
      at += n;
    } else {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else {
        out += "\\x";
        out += Hex[c >> 4];
        out += Hex[c & 0xF];
      }
      ++at;
    }
  }
  return out;
}

}  // namespace host
