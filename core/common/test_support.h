// Test helpers of core/common: setting and removing environment variables
// the same way on every system the tests run on (setenv and unsetenv are
// POSIX; the Windows C library has _putenv_s, where an empty value removes
// the variable).
#ifndef BOX_CORE_COMMON_TEST_SUPPORT_H_
#define BOX_CORE_COMMON_TEST_SUPPORT_H_

#include <stdlib.h>

namespace velmo::testing {

inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

}  // namespace velmo::testing

#endif  // BOX_CORE_COMMON_TEST_SUPPORT_H_
