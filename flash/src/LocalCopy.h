// A file in the library temp folder that belongs to the objects sharing it:
// the last one to let go removes the file and, when it made one, its private
// folder. The shared temp folder itself is never removed.
#pragma once

#include <memory>
#include <string>

namespace qorv {

class LocalCopy {
 public:
  // A copy that lies directly in a folder others may use.
  explicit LocalCopy(std::string file) : file_(std::move(file)) {}
  LocalCopy(std::string file, std::string own_folder) : file_(std::move(file)), own_folder_(std::move(own_folder)) {}
  ~LocalCopy();
  LocalCopy(const LocalCopy&) = delete;
  LocalCopy& operator=(const LocalCopy&) = delete;

  const std::string& file() const { return file_; }

  // A new, empty folder of its own below the library temp folder, for one copy.
  static std::string make_private_folder();

 private:
  std::string file_;
  std::string own_folder_;
};

}  // namespace qorv
