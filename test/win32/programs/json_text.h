// Text helpers shared by the Windows test programs, which report what they
// see as JSON lines on standard output.
#ifndef BOX_TEST_WIN32_PROGRAMS_JSON_TEXT_H_
#define BOX_TEST_WIN32_PROGRAMS_JSON_TEXT_H_

#include <windows.h>

#include <cstdio>
#include <string>

// UTF-8 of `length` UTF-16 units at `text`.
inline std::string Utf8(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text,
                                       static_cast<int>(length), nullptr, 0,
                                       nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(),
                      size, nullptr, nullptr);
  return out;
}

// `text` as a quoted JSON string.
inline std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

#endif  // BOX_TEST_WIN32_PROGRAMS_JSON_TEXT_H_
