// The D-Bus layer without a session: which addresses an application may
// offer, which calls are refused before they go out, and a bus that is not
// there.
#include "platform/x11/atspi/bus.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "core/common/log_capture.h"
#include "platform/x11/atspi/accessibility.h"

namespace velmo::platform::x11 {
namespace {

TEST(AtspiAddressTest, OnlyOneLocalSocketIsOpened) {
  struct Case {
    const char* address;
    bool local;
  };
  const Case cases[] = {
      {"unix:path=/run/user/1000/at-spi/bus", true},
      {"unix:abstract=/tmp/dbus-XXXX", true},
      {"unix:path=/tmp/a,guid=0123456789abcdef0123456789abcdef", true},
      {"unixexec:path=/usr/bin/touch,argv1=/tmp/ran", false},
      {"tcp:host=example.org,port=4000", false},
      {"unix:path=/tmp/a;tcp:host=example.org,port=4000", false},
      {"unix:tmpdir=/tmp", false},
      {"", false},
      {"not an address", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(atspi::IsLocalSocket(c.address), c.local) << c.address;
  }
}

// Names, paths and strings come from applications: a malformed one makes no
// call (libdbus would abort the process on some of them).
TEST(AtspiCallTest, MalformedCallsAreRefused) {
  struct Case {
    const char* label;
    const char* destination;
    std::string path;
    atspi::Args args;
    bool made;
  };
  const Case cases[] = {
      {"good", ":1.42", "/org/a11y/atspi/accessible/7",
       atspi::Args::Strings("org.a11y.atspi.Accessible"), true},
      {"no destination", nullptr, "/org/a11y/atspi/accessible/root",
       atspi::Args::Ints(0, -1), true},
      {"relative path", ":1.42", "org/a11y", atspi::Args::None(), false},
      {"empty path", ":1.42", "", atspi::Args::None(), false},
      {"bad bus name", "no name!", "/a", atspi::Args::None(), false},
      {"bad utf-8", ":1.42", "/a", atspi::Args::Strings("\xff\xfe"), false},
      {"bad second string", ":1.42", "/a", atspi::Args::Strings("a", "\xc3"),
       false},
  };
  for (const Case& c : cases) {
    atspi::Message m = atspi::NewCall(
        c.destination, c.path, "org.a11y.atspi.Accessible", "GetRole", c.args);
    EXPECT_EQ(m != nullptr, c.made) << c.label;
  }
}

// An environment variable set (or removed) for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Needs no session: a bus that is not there is a logged failure, never a
// crash.
TEST(AtspiBusTest, MissingBusFailsCreateAutomationClearly) {
  struct Case {
    const char* label;
    const char* configured;   // AtspiOptions::bus_address
    const char* atspi_env;    // AT_SPI_BUS_ADDRESS
    const char* session_env;  // DBUS_SESSION_BUS_ADDRESS
    const char* message;
  };
  const Case cases[] = {
      {"configured", "unix:path=/nonexistent/atspi/bus", nullptr, nullptr,
       "cannot connect to the AT-SPI bus at unix:path=/nonexistent/atspi/bus"},
      {"environment", "", "unix:path=/nonexistent/atspi/env", nullptr,
       "cannot connect to the AT-SPI bus at unix:path=/nonexistent/atspi/env"},
      {"no session bus", "", nullptr, nullptr, "no D-Bus session bus"},
      {"session bus gone", "", nullptr, "unix:path=/nonexistent/session",
       "cannot connect to the session bus"},
      {"malformed", "not an address", nullptr, nullptr,
       "cannot connect to the AT-SPI bus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedEnv atspi("AT_SPI_BUS_ADDRESS", c.atspi_env);
    ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", c.session_env);
    AtspiAccessibility accessibility({},
                                     AtspiOptions{.bus_address = c.configured});
    ScopedLogCapture capture;
    ASSERT_GE(accessibility.InitializeThread(), 0);
    std::unique_ptr<Automation> automation;
    EXPECT_EQ(accessibility.CreateAutomation(&automation), kEFail);
    EXPECT_FALSE(automation);
    EXPECT_TRUE(capture.Contains(
        LoggerLevel::kError, std::string("AT-SPI unavailable: ") + c.message));
    accessibility.UninitializeThread();
  }
}

}  // namespace
}  // namespace velmo::platform::x11
