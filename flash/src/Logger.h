// The file classes' logger: text goes to a stream when one is set and
// nowhere when not. Each file class holds two, an info and a detail channel.
#pragma once

#include <ostream>

namespace qorv {

class Logger {
 public:
  Logger() = default;
  Logger(std::ostream* stream, bool owns_stream) : stream_(stream), owns_stream_(owns_stream) {}
  virtual ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Releases an owned stream first.
  void set_stream(std::ostream* stream, bool owns_stream);
  // Deletes the stream when owned; afterwards the logger writes nothing.
  void release();

  std::ostream* stream() const { return stream_; }
  bool owns_stream() const { return owns_stream_; }

  template <typename T>
  Logger& operator<<(const T& value) {
    if (stream_ != nullptr) *stream_ << value;
    return *this;
  }
  Logger& operator<<(std::ostream& (*manipulator)(std::ostream&));

 private:
  std::ostream* stream_ = nullptr;
  bool owns_stream_ = false;
};

// The two channels of a file class: info prints at verbosity 1 and more,
// detail at 2 and more, both on standard output.
class LogChannels {
 public:
  void set_verbosity(int verbosity);
  int verbosity() const { return verbosity_; }

  Logger info;
  Logger detail;

 private:
  int verbosity_ = 0;
};

}  // namespace qorv
