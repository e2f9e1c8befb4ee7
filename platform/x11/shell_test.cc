/*
 * Tests for SplitParameters, FindOnPath and X11Shell::Open, each run test working in a fresh
 * temporary directory. Programs are small /bin/sh scripts that write their arguments to a file, so
 * each test reads back exactly what ran. The opener is swapped for scripts with fixed exit codes,
 * so Open's mapping of exit codes is checked without xdg-open. One test changes PATH and the
 * working directory and puts both back at its end.
 */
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
    // The process id in the name keeps two test processes from sharing a directory.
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
  // The empty target hits the path.empty() check before any stat.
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
  // The executable bit sends Open down the program branch rather than to the opener.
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
  // ";" and "touch" arrived as arguments, so nothing created this file.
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
  // Whether the spawn fails or the child exits outside 0 to 2, the result is 31.
  EXPECT_EQ(missing_opener.Open(document.string(), std::nullopt), 31);
}

// What broke: open("prog") checked ./prog and then ran whatever "prog" PATH
// held.
TEST_F(X11ShellRunTest, RunsExactlyTheProgramItFound) {
  const fs::path bin = dir_ / "bin";
  const fs::path work = dir_ / "work";
  const fs::path out = dir_ / "ran.txt";
  fs::create_directories(bin);
  fs::create_directories(work);
  const auto write_program = [&](const fs::path& at, const std::string& tag) {
    std::ofstream(at) << "#!/bin/sh\necho " << tag << " \"$@\" > \""
                      << out.string() << "\"\n";
    fs::permissions(at, fs::perms::owner_all);
  };
  write_program(bin / "prog", "path");
  write_program(work / "prog", "here");
  write_program(work / "local-only", "local");
  std::ofstream(work / "notes.txt") << "text";
  const fs::path opener = dir_ / "opener";
  write_program(opener, "opener");

  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  const fs::path old_dir = fs::current_path();
  // A missing directory comes first, then the empty entry, which is the working directory, then
  // bin. So "prog" resolves to work/prog.
  setenv("PATH", ("/nonexistent::" + bin.string()).c_str(), 1);
  fs::current_path(work);
  struct Case {
    const char* target;
    int64_t code;
    const char* ran;  // what the program wrote, "" for nothing run
  };
  // PATH's empty entry is the working directory, after a missing one: a
  // shell finds ./prog first there.
  const Case with_dot_first[] = {{"prog", X11Shell::kSuccess, "here a\n"}};
  // With PATH holding only bin, "local-only" is found nowhere and has no "/", so it gives 2.
  // "notes.txt" is not a program, so it goes to the opener, which gets only the path and not "a".
  const Case cases[] = {
      {"prog", X11Shell::kSuccess, "path a\n"},
      {"./prog", X11Shell::kSuccess, "here a\n"},
      {"local-only", 2, ""},
      {"./local-only", X11Shell::kSuccess, "local a\n"},
      {"notes.txt", X11Shell::kSuccess, "opener notes.txt\n"},
      {"no-such-program", 2, ""},
  };
  X11Shell shell(opener.string());
  const auto run = [&](const Case& c) {
    // With the output file removed first, a case that runs nothing reads back "".
    fs::remove(out);
    EXPECT_EQ(shell.Open(c.target, "a"), c.code) << c.target;
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    EXPECT_EQ(text.str(), c.ran) << c.target;
  };
  for (const Case& c : with_dot_first) run(c);
  setenv("PATH", bin.string().c_str(), 1);
  for (const Case& c : cases) run(c);
  EXPECT_EQ(FindOnPath("prog"), (bin / "prog").string());
  EXPECT_EQ(FindOnPath("notes.txt"), std::nullopt);
  // EXPECT failures do not return, so these restores always run.
  fs::current_path(old_dir);
  setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace velmo::platform::x11
