/*
 * Runs a program in a given folder through fork and exec and blocks until it ends. The parent
 * first reads the pipe and then reaps the child: the pipe tells whether the program started, the
 * wait status how it ended.
 */
#include "platform/program_wait.h"

#include "platform/serial_port.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

ShellRun shell_run_and_wait(const std::filesystem::path& program, const std::wstring& parameters,
                            const std::filesystem::path& folder) {
  ShellRun run;
  // Converted before the fork: the child only calls what is safe there.
  const std::string text = std::filesystem::path(parameters).string();
  const std::string file = program.string();
  const std::string directory = folder.string();
  // The exec's failure comes back through a pipe that closes on success.
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    run.error = kErrFileNotFound;
    return run;
  }
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    run.error = kErrFileNotFound;
    return run;
  }
  if (child == 0) {
    close(ends[0]);
    int error = 0;
    if (chdir(directory.c_str()) == 0) {
      execl(file.c_str(), file.c_str(), text.c_str(), static_cast<char*>(nullptr));
    }
    // Reached when chdir or execl failed; a successful execl doesn't return.
    error = errno;
    (void)!write(ends[1], &error, sizeof error);
    _exit(127);
  }
  // Without this close the parent would hold a write end itself, and the read would not see the
  // end of the pipe.
  close(ends[1]);
  int error = 0;
  ssize_t got = 0;
  do {
    got = read(ends[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(ends[0]);
  int status = 0;
  // The child is reaped even when the exec failed, so no zombie stays.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof error)) {
    run.error = error == EACCES ? kErrAccessDenied : kErrFileNotFound;
    return run;
  }
  run.started = true;
  // A program ended by a signal has no exit code and reports 1.
  run.exit_code = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 1u;
  return run;
}

}  // namespace platform
