#include "platform/x11/shell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>

#include "core/common/logging.h"

extern char** environ;

namespace velmo::platform::x11 {
namespace {

constexpr int64_t kFileNotFound = 2;
constexpr int64_t kAccessDenied = 5;
constexpr int64_t kNoAssociation = 31;

bool IsLink(std::string_view target) {
  // A scheme of two letters or more ("C:" would be a drive on Windows).
  const size_t colon = target.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = target[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
          c == '.')) {
      return false;
    }
  }
  return true;
}

int64_t CodeOfExit(int status) {
  if (WIFSIGNALED(status)) return kNoAssociation;
  switch (WEXITSTATUS(status)) {
    case 0:
      return X11Shell::kSuccess;
    case 1:
    case 2:
      return kFileNotFound;
    default:  // 3: no program for it; 4: the program failed
      return kNoAssociation;
  }
}

bool IsProgram(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> FindOnPath(std::string_view name) {
  std::string path;
  if (const char* variable = getenv("PATH")) {
    path = variable;
  } else {
    // The shell's default when PATH is unset.
    const size_t size = confstr(_CS_PATH, nullptr, 0);
    path.resize(size);
    if (size > 0) confstr(_CS_PATH, path.data(), size);
    path.resize(size > 0 ? size - 1 : 0);
  }
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(path.find(':', start), path.size());
    // An empty entry is the working directory.
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + std::string(name);
    if (IsProgram(candidate)) return candidate;
    if (end >= path.size()) return std::nullopt;
    start = end + 1;
  }
}

std::vector<std::string> SplitParameters(std::string_view parameters) {
  std::vector<std::string> args;
  std::string current;
  bool in_quotes = false;
  bool has_arg = false;
  for (size_t i = 0; i < parameters.size(); ++i) {
    const char c = parameters[i];
    if (c == '\\' && i + 1 < parameters.size() && parameters[i + 1] == '"') {
      current.push_back('"');
      has_arg = true;
      ++i;
    } else if (c == '"') {
      in_quotes = !in_quotes;
      has_arg = true;
    } else if ((c == ' ' || c == '\t') && !in_quotes) {
      if (has_arg) args.push_back(std::move(current));
      current.clear();
      has_arg = false;
    } else {
      current.push_back(c);
      has_arg = true;
    }
  }
  if (has_arg) args.push_back(std::move(current));
  return args;
}

int64_t X11Shell::Open(std::string_view target,
                       std::optional<std::string_view> parameters) {
  std::string path(target);
  std::vector<std::string> argv;
  if (IsLink(target)) {
    argv = {opener_, path};
  } else if (std::optional<std::string> program;
             !path.empty() && path.find('/') == std::string::npos &&
             (program = FindOnPath(path))) {
    // A bare name is a program of PATH, as a shell would find it, and that
    // very file runs.
    argv = {*program};
    if (parameters) {
      for (std::string& arg : SplitParameters(*parameters)) {
        argv.push_back(std::move(arg));
      }
    }
  } else {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0) return kFileNotFound;
    if (S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0) {
      // A program in the working directory runs only when named as one
      // ("./prog"), as in a shell.
      if (path.find('/') == std::string::npos) return kFileNotFound;
      // A program: run it with its parameters.
      argv = {path};
      if (parameters) {
        for (std::string& arg : SplitParameters(*parameters)) {
          argv.push_back(std::move(arg));
        }
      }
    } else {
      if (access(path.c_str(), R_OK) != 0) return kAccessDenied;
      argv = {opener_, path};
    }
  }
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  // The program found above runs as it was found; only the opener is looked
  // up on PATH.
  const int spawned =
      argv[0] == opener_
          ? posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ)
          : posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (spawned != 0) {
    BOX_LOG_ERROR(log::kDriver)
        << "Cannot start " << argv[0] << ": error " << spawned;
    return kNoAssociation;
  }
  // A quick failure is an answer; a program still running after the wait
  // has started.
  const auto deadline = std::chrono::steady_clock::now() + kExitWait;
  int status = 0;
  for (auto wait = std::chrono::milliseconds(1);;
       wait = std::min(wait * 2, std::chrono::milliseconds(50))) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return argv[0] == opener_ ? CodeOfExit(status) : kSuccess;
    if (done < 0) return kSuccess;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(wait);
  }
  // Reaped when it ends, so that it leaves no zombie behind.
  std::thread([pid] {
    int ignored = 0;
    waitpid(pid, &ignored, 0);
  }).detach();
  return kSuccess;
}

}  // namespace velmo::platform::x11
