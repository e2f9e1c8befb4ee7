/*
 * Builds the recognizer Config from isa.cfg. A key table, generated from the two X-macro lists,
 * maps each key name to its member, and defaulted keys are flagged. ReadConfig does the generic
 * reading and validation. FromConfigFile then adds the position-hash divisor checks, and Get reads
 * the file once per process.
 */
#include "core/recognizer/isa_config.h"

#include "core/common/config_file.h"
#include "core/common/logging.h"
#include "core/ocr/ocr_config.h"

namespace velmo::recognizer {
namespace {

constexpr char kConfigName[] = "isa.cfg";

// #key makes the name looked up in the file the same as the member's name.
#define BOX_ISA_KEY(type, key) {#key, &Config::key},
#define BOX_ISA_DEFAULTED_KEY(type, key, value) {#key, &Config::key, true},
constexpr ConfigKey<Config> kKeys[] = {
    BOX_ISA_SETTINGS(BOX_ISA_KEY)
        BOX_ISA_DEFAULTED_SETTINGS(BOX_ISA_DEFAULTED_KEY)};
#undef BOX_ISA_DEFAULTED_KEY
#undef BOX_ISA_KEY

constexpr ConfigReport kReport = {log::kIsa, "Recognizer configuration",
                                  "recognition is disabled"};

}  // namespace

Config Config::FromConfigFile(const ConfigFile& file) {
  Config c = ReadConfig<Config>(file, kKeys, kReport);
  // The tree output's position hashes need these divisors.
  if (c.valid && c.max_x_hash_divisor < kLargestXHashDivisor) {
    BOX_LOG_ERROR(kReport.category)
        << "max_x_hash_divisor must be at least " << kLargestXHashDivisor
        << "; " << kReport.consequence;
    c.valid = false;
  }
  if (c.valid && c.max_y_hash_divisor < kLargestYHashDivisor) {
    BOX_LOG_ERROR(kReport.category)
        << "max_y_hash_divisor must be at least " << kLargestYHashDivisor
        << "; " << kReport.consequence;
    c.valid = false;
  }
  return c;
}

const Config& Config::Get() {
  // A function-local static is built on the first call only. The library folder must therefore be
  // set before that call, and later changes are not seen.
  static const Config config =
      FromConfigFile(ReadConfigFile(LibraryFolder() + kConfigName, kReport));
  return config;
}

}  // namespace velmo::recognizer
