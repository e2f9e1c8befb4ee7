#include "platform/x11/shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gtest/gtest.h"

namespace velmo::platform::x11 {
namespace {

namespace fs = std::filesystem;

TEST(X11ShellTest, ParametersSplitAsACommandLine) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"one two", {"one", "two"}},
      {"  spaced   out ", {"spaced", "out"}},
      {R"("two words" three)", {"two words", "three"}},
      {R"(say \"hi\")", {"say", "\"hi\""}},
      {R"(empty "" end)", {"empty", "", "end"}},
      {"; rm -rf / $(x) `y` | z",
       {";", "rm", "-rf", "/", "$(x)", "`y`", "|", "z"}},
  };
  for (const auto& [text, args] : cases) {
    EXPECT_EQ(SplitParameters(text), args) << text;
  }
}

class X11ShellRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("box_shell_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(X11ShellRunTest, MissingFileIsTwo) {
  X11Shell shell;
  EXPECT_EQ(shell.Open((dir_ / "nothing.txt").string(), std::nullopt), 2);
  EXPECT_EQ(shell.Open("", std::nullopt), 2);
}

// What broke: parameters handed to a shell would run "; touch ..." as a
// command of its own.
TEST_F(X11ShellRunTest, ProgramsGetTheirParametersWithoutAShell) {
  const fs::path program = dir_ / "record.sh";
  const fs::path out = dir_ / "args.txt";
  const fs::path injected = dir_ / "injected";
  {
    std::ofstream script(program);
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << out.string() << "\"\n";
  }
  fs::permissions(program, fs::perms::owner_all);
  X11Shell shell;
  const std::string parameters =
      "one \"two words\" ; touch " + injected.string();
  // The script ends well within the wait, so its output is there after.
  EXPECT_EQ(shell.Open(program.string(), parameters), X11Shell::kSuccess);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "one\ntwo words\n;\ntouch\n" + injected.string() + "\n");
  EXPECT_FALSE(fs::exists(injected));
}

TEST_F(X11ShellRunTest, OpenerFailuresMapToShellCodes) {
  const fs::path document = dir_ / "doc.txt";
  std::ofstream(document) << "text";
  struct Case {
    int exit_code;
    int64_t expected;
  };
  for (const Case c :
       {Case{0, X11Shell::kSuccess}, Case{2, 2}, Case{3, 31}, Case{4, 31}}) {
    const fs::path opener = dir_ / ("opener" + std::to_string(c.exit_code));
    {
      std::ofstream script(opener);
      script << "#!/bin/sh\nexit " << c.exit_code << "\n";
    }
    fs::permissions(opener, fs::perms::owner_all);
    X11Shell shell(opener.string());
    EXPECT_EQ(shell.Open(document.string(), std::nullopt), c.expected)
        << c.exit_code;
    EXPECT_EQ(shell.Open("https://example.invalid/", std::nullopt), c.expected)
        << c.exit_code;
  }
  X11Shell missing_opener((dir_ / "no-such-opener").string());
  EXPECT_EQ(missing_opener.Open(document.string(), std::nullopt), 31);
}

}  // namespace
}  // namespace velmo::platform::x11
