// Strict base64 decoding of the PNG data a scene carries.
#ifndef BOX_PLATFORM_SIM_BASE64_H_
#define BOX_PLATFORM_SIM_BASE64_H_

#include <string>
#include <string_view>

namespace velmo::platform::sim {

// Decodes standard base64 (A-Z a-z 0-9 + /, '=' padding optional). White
// space is skipped. Returns false on any other character or a dangling
// single character.
bool DecodeBase64(std::string_view text, std::string* bytes);

}  // namespace velmo::platform::sim

#endif  // BOX_PLATFORM_SIM_BASE64_H_
