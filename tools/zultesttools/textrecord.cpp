/*
 * Escapes text so each record fits on one line, and writes each record to stdout with a bare line
 * feed and an immediate flush.
 */
#include "textrecord.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace zultest {

std::string EscapeRecord(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size() + 8);
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\r': escaped += "\\r"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      default:
        // Bytes from 0x80 up pass unchanged, so UTF-8 sequences survive; for example, byte 0x1B
        // becomes the four characters \x1B.
        if (byte < 0x20 || byte == 0x7f) {
          escaped += "\\x";
          escaped += kHex[byte >> 4];
          escaped += kHex[byte & 0xf];
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

// Binary mode stops the C runtime from turning each '\n' into CR LF.
void UseBinaryStdout() { _setmode(_fileno(stdout), _O_BINARY); }

void PrintLine(const std::string& line) {
  fwrite(line.data(), 1, line.size(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

}  // namespace zultest
