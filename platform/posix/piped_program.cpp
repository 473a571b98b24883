/*
 * Starts a program with its standard output and error joined in one pipe, which the caller reads
 * with a timeout. A second pipe tells start whether exec worked, and only then does an object take
 * over the child's id and the read end. That object records when the child has been reaped,
 * because the system may reuse the id afterwards.
 */
#include "platform/piped_program.h"

#include "platform/serial_port.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

class PosixPipedProgram final : public PipedProgram {
 public:
  PosixPipedProgram(pid_t child, int output) : child_(child), output_(output) {}
  ~PosixPipedProgram() override {
    close(output_);
    // Reaped when it ends; a program that goes on is left to run.
    if (!reaped_) waitpid(child_, &status_, WNOHANG);
  }

  PipeRead read(char* buffer, size_t size, uint32_t timeout_ms, size_t& count) override {
    count = 0;
    pollfd watch{output_, POLLIN, 0};
    int ready = 0;
    do {
      // poll takes an int and waits forever on a negative one, so larger timeouts are capped.
      ready = poll(&watch, 1, static_cast<int>(timeout_ms > INT_MAX ? INT_MAX : timeout_ms));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return PipeRead::timed_out;
    ssize_t got = 0;
    do {
      got = ::read(output_, buffer, size);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return PipeRead::ended;
    count = static_cast<size_t>(got);
    return PipeRead::data;
  }

  void terminate() override {
    if (reaped_) return;
    kill(child_, SIGKILL);
    while (waitpid(child_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }

  bool exited(uint32_t& exit_code) override {
    if (!reaped_) {
      // Zero comes back while the child runs. Once it is reaped, later calls answer from the
      // stored status.
      if (waitpid(child_, &status_, WNOHANG) != child_) return false;
      reaped_ = true;
    }
    // A child ended by a signal has no exit status and is reported as 1.
    exit_code = WIFEXITED(status_) ? static_cast<uint32_t>(WEXITSTATUS(status_)) : 1u;
    return true;
  }

 private:
  pid_t child_;
  int output_;
  int status_ = 0;
  bool reaped_ = false;
};

}  // namespace

std::unique_ptr<PipedProgram> PipedProgram::start(const std::filesystem::path& program,
                                                  const std::wstring& parameters, unsigned long& error) {
  const std::string text = std::filesystem::path(parameters).string();
  const std::string file = program.string();
  int output[2];
  int failure[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    error = kErrFileNotFound;
    return nullptr;
  }
  if (pipe2(failure, O_CLOEXEC) != 0) {
    close(output[0]);
    close(output[1]);
    error = kErrFileNotFound;
    return nullptr;
  }
  const pid_t child = fork();
  if (child == 0) {
    // The duplicates lack the close-on-exec flag, so they survive exec while the original pipe
    // ends close.
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    if (text.empty()) {
      execl(file.c_str(), file.c_str(), static_cast<char*>(nullptr));
    } else {
      // The parameters arrive as one argument, not split at spaces.
      execl(file.c_str(), file.c_str(), text.c_str(), static_cast<char*>(nullptr));
    }
    const int code = errno;
    (void)!write(failure[1], &code, sizeof code);
    _exit(127);
  }
  // The child has its copy of the write end; ours would keep the pipe open.
  close(output[1]);
  // Must come before the read below, which would otherwise never see the end of the pipe.
  close(failure[1]);
  if (child < 0) {
    close(output[0]);
    close(failure[0]);
    error = kErrFileNotFound;
    return nullptr;
  }
  int code = 0;
  ssize_t got = 0;
  do {
    // Blocks until exec is decided: success closes the child's write end and gives zero bytes,
    // failure delivers its errno.
    got = ::read(failure[0], &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  close(failure[0]);
  if (got == static_cast<ssize_t>(sizeof code)) {
    close(output[0]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    error = code == EACCES ? kErrAccessDenied : kErrFileNotFound;
    return nullptr;
  }
  return std::make_unique<PosixPipedProgram>(child, output[0]);
}

}  // namespace platform
