// Stand-ins: the process list is "<stand-in root>/processes/<id>" files (first
// line the Windows image path, an optional second line "protected"); an ended
// process's file is removed and "<id> <exit code>" appended to
// "<stand-in root>/processes/ended.log".
#include "platform/processes.h"

#include "platform/stand_in_root.h"
#include "platform/services.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

fs::path process_folder() { return fs::path(stand_in_root()) / "processes"; }

bool is_process_id(const std::string& name) {
  return !name.empty() && name.size() < 10 && std::all_of(name.begin(), name.end(), ::isdigit);
}

bool read_process(uint32_t id, std::string& image_path, bool& is_protected) {
  std::ifstream in(process_folder() / std::to_string(id));
  if (!in || !std::getline(in, image_path)) return false;
  std::string flag;
  is_protected = std::getline(in, flag) && flag == "protected";
  return true;
}

std::string after_last_backslash(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool process_snapshot(std::vector<ProcessEntry>& entries) {
  entries.clear();
  std::error_code error;
  if (stand_in_root().empty() || !fs::is_directory(process_folder(), error)) {
    errno = static_cast<int>(kErrorAccessDenied);
    return false;
  }
  for (const auto& file : fs::directory_iterator(process_folder(), error)) {
    const std::string name = file.path().filename().string();
    std::string image_path;
    bool is_protected = false;
    if (!is_process_id(name)) continue;
    const auto id = static_cast<uint32_t>(std::stoul(name));
    if (read_process(id, image_path, is_protected)) entries.push_back(ProcessEntry{id, after_last_backslash(image_path)});
  }
  std::sort(entries.begin(), entries.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.id < b.id; });
  return true;
}

bool process_image_path(uint32_t id, std::string& path) {
  bool is_protected = false;
  if (read_process(id, path, is_protected)) return true;
  errno = static_cast<int>(kErrorInvalidName);
  return false;
}

bool terminate_process(uint32_t id, uint32_t exit_code) {
  std::string image_path;
  bool is_protected = false;
  if (!read_process(id, image_path, is_protected) || is_protected) {
    errno = static_cast<int>(kErrorAccessDenied);
    return false;
  }
  std::error_code error;
  fs::remove(process_folder() / std::to_string(id), error);
  std::ofstream(process_folder() / "ended.log", std::ios::app) << id << ' ' << exit_code << '\n';
  return !error;
}

PrivilegeResult enable_debug_privilege() { return PrivilegeResult::enabled; }

ProgramRun run_hidden_program(const std::string& program, const std::string& arguments, uint32_t timeout_ms) {
  ProgramRun run;
  // The child holds the write end of this pipe until it ends, so waiting for
  // the end of the pipe is a wait for the child that the system bounds.
  int ends[2];
  if (pipe(ends) != 0) {
    run.error = static_cast<unsigned long>(errno);
    return run;
  }
  const pid_t child = fork();
  if (child < 0) {
    run.error = static_cast<unsigned long>(errno);
    close(ends[0]);
    close(ends[1]);
    return run;
  }
  if (child == 0) {
    close(ends[0]);
    execl(program.c_str(), program.c_str(), arguments.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  pollfd watch{ends[0], POLLIN, 0};
  int ready = 0;
  do {
    ready = poll(&watch, 1, static_cast<int>(std::min<uint32_t>(timeout_ms, INT_MAX)));
  } while (ready < 0 && errno == EINTR);
  close(ends[0]);
  int status = 0;
  if (ready == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    run.outcome = ProgramRun::Outcome::timed_out;
    return run;
  }
  waitpid(child, &status, 0);
  // A failed exec shows as 127, as a shell reports a missing program.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    run.error = static_cast<unsigned long>(ENOENT);
    return run;
  }
  run.outcome = ProgramRun::Outcome::ended;
  run.exit_code = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 1u;
  return run;
}

}  // namespace platform
