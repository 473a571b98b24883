// A fresh stand-in root with an empty service manager, process list and
// system folder, and helpers to plant and read services and processes.
#pragma once

#include "platform/stand_in_root.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace servicetool_test {

using Fields = std::map<std::string, std::string>;

// A service is the file services/<name> with key=value lines, and a process is the file
// processes/<id> whose first line is its image path. The file's existence is what service_exists
// and process_running test. The constructor sets the root before the members of a derived fixture
// are built.
class StandInTest : public ::testing::Test {
 protected:
  StandInTest() {
    std::filesystem::create_directory(folder_.path() / "services");
    std::filesystem::create_directory(folder_.path() / "processes");
    std::filesystem::create_directory(folder_.path() / "system32");
    platform::set_stand_in_root(folder_.path().string());
  }
  // Runs before folder_ is destroyed, so the root stops naming the folder while it still exists.
  ~StandInTest() override { platform::set_stand_in_root(""); }

  std::filesystem::path path_of(const std::string& relative) const { return folder_.path() / relative; }

  // Planting a name again replaces its whole file; fields are not merged. The stream closes on
  // return, so the file is complete for the next call.
  void plant_service(const std::string& name, const Fields& fields) const {
    std::ofstream out(path_of("services/" + name));
    for (const auto& [key, value] : fields) out << key << '=' << value << '\n';
  }

  bool service_exists(const std::string& name) const { return std::filesystem::exists(path_of("services/" + name)); }

  // Splits at the first "=", so a value may contain more of them. A missing service gives an empty
  // map, which looks like one without fields; use service_exists to tell them apart.
  Fields service(const std::string& name) const {
    Fields fields;
    std::ifstream in(path_of("services/" + name));
    std::string line;
    while (std::getline(in, line)) {
      const size_t equals = line.find('=');
      if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
  }

  void plant_process(unsigned id, const std::string& image_path, bool is_protected = false) const {
    std::ofstream out(path_of("processes/" + std::to_string(id)));
    out << image_path << '\n' << (is_protected ? "protected\n" : "");
  }

  bool process_running(unsigned id) const { return std::filesystem::exists(path_of("processes/" + std::to_string(id))); }

  // "<id> <exit code>" of every ended process, in order.
  std::vector<std::string> ended_processes() const { return lines_of(path_of("processes/ended.log")); }

  // A file that does not exist gives an empty list, so asking for ended processes before there are
  // any is fine.
  static std::vector<std::string> lines_of(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }

  k270test::TempFolder folder_;
};

}  // namespace servicetool_test
