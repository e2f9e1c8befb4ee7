/*
 * Xors each byte into the running value, then multiplies; zero bytes return the seed.
 */
#include "core/common/hash.h"

namespace velmo {

uint32_t Hash(const void* data, size_t size, uint32_t seed) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  uint32_t h = seed;
  for (size_t i = 0; i < size; ++i) {
    h ^= bytes[i];
    h *= 16777619u;
  }
  return h;
}

}  // namespace velmo
