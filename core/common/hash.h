// A fast, stable 32-bit hash of a byte range (FNV-1a). Stable across runs and
// builds, so it can name things that outlive the process (icon hashes).
#ifndef BOX_CORE_COMMON_HASH_H_
#define BOX_CORE_COMMON_HASH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmo {

uint32_t Hash(const void* data, size_t size, uint32_t seed = 2166136261u);

inline uint32_t Hash(std::string_view bytes) {
  return Hash(bytes.data(), bytes.size());
}

}  // namespace velmo

#endif  // BOX_CORE_COMMON_HASH_H_
