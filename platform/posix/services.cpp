// File-backed stand-in of the Service Control Manager. One file per service,
// "<stand-in root>/services/<name>", of "key=value" lines:
//   service_type, start_type, error_control, binary_path, display_name, account
//   state          stopped | start_pending | stop_pending | running | paused ...
//   wait_hint      milliseconds reported with the status
//   stop_polls     status queries a stopping service stays stop-pending
//                  (0: it stops at the stop control; -1: it never stops)
//   depends_on     comma-separated names of services it depends on
//   refuse         comma-separated calls it refuses with access denied:
//                  open, stop, change_config, start, delete, recovery
//   recovery       "<reset period s>;<kind>:<delay ms>,..."
// Tests write and read these files to set up and check a service.
#include "platform/services.h"

#include "platform/stand_in_root.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace platform {
namespace {

namespace fs = std::filesystem;
using Fields = std::map<std::string, std::string>;

// Windows error numbers that this file needs itself; fail hands them to the caller through errno.
constexpr unsigned long kErrorInvalidParameter = 87;
constexpr unsigned long kErrorServiceAlreadyRunning = 1056;

// The index is the numeric value of ServiceState, so the order must follow the enum: state_of
// turns "running", found at index 4, into the state with value 4. Slot 0 names no state and the
// search skips it.
const char* const kStateNames[] = {"", "stopped", "start_pending", "stop_pending", "running",
                                   "continue_pending", "pause_pending", "paused"};

// Puts a service error code into errno and returns false, so a bool method can end with "return
// fail(...)". The number is a code such as 1056, not a POSIX errno value, so strerror would
// describe it wrongly.
bool fail(unsigned long code) {
  errno = static_cast<int>(code);
  return false;
}

fs::path store_folder() { return fs::path(stand_in_root()) / "services"; }

// Names never leave the store folder.
bool valid_name(const std::string& name) {
  // Separators are refused anywhere in the name: "../x" would step out of the folder, and an
  // absolute "/x" would replace it altogether when fs::path joins the two.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\\n") == std::string::npos;
}

// A line feed inside a value would start a line of its own and be read as another key by load. An
// equals sign does no harm, because load cuts at the first one.
bool valid_value(const std::string& value) { return value.find('\n') == std::string::npos; }

// Empty pieces are dropped, so "a,,b" gives "a" and "b". Blanks are kept: "a, b" gives " b", which
// matches no name "b".
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::string piece;
  std::istringstream stream(text);
  while (std::getline(stream, piece, separator)) {
    if (!piece.empty()) pieces.push_back(piece);
  }
  return pieces;
}

// When the file cannot be opened, fields stays as it was. A repeated key keeps its last value, and
// a line without an equals sign is skipped, so the next save drops it from the file.
bool load(const fs::path& file, Fields& fields) {
  std::ifstream in(file);
  if (!in) return false;
  fields.clear();
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return true;
}

// Writes the whole map back, in key order. The flush pushes buffered text out before the stream is
// tested, so a failed write shows in the result.
bool save(const fs::path& file, const Fields& fields) {
  std::ofstream out(file, std::ios::trunc);
  for (const auto& [key, value] : fields) out << key << '=' << value << '\n';
  return static_cast<bool>(out.flush());
}

// A missing or unknown state counts as stopped.
ServiceState state_of(const Fields& fields) {
  const auto found = fields.find("state");
  for (uint32_t i = 1; found != fields.end() && i < std::size(kStateNames); ++i) {
    if (found->second == kStateNames[i]) return static_cast<ServiceState>(i);
  }
  return ServiceState::stopped;
}

// Unreadable numbers count as 0: a hand-written file must not throw.
long long number_in(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// A missing key reads as 0. The cast keeps the low 32 bits, so "-1" becomes 4294967295.
uint32_t number_of(const Fields& fields, const std::string& key) {
  const auto found = fields.find(key);
  return found == fields.end() ? 0 : static_cast<uint32_t>(number_in(found->second));
}

bool refuses(const Fields& fields, const std::string& call) {
  const auto found = fields.find("refuse");
  if (found == fields.end()) return false;
  for (const std::string& refused : split(found->second, ',')) {
    if (refused == call) return true;
  }
  return false;
}

// Sets just these five keys and leaves the rest of the map alone, so a changed configuration keeps
// its state, account, dependencies and refusals.
void write_settings(Fields& fields, const ServiceSettings& settings) {
  fields["service_type"] = std::to_string(kServiceOwnProcess);
  fields["error_control"] = std::to_string(kErrorControlNormal);
  fields["start_type"] = std::to_string(settings.start_type);
  fields["binary_path"] = settings.binary_path;
  fields["display_name"] = settings.display_name;
}

// Holds only the path of its file and no cached fields. Each call loads the file again, so it sees
// what a test or another object for the same service wrote in between.
class StandInService final : public Service {
 public:
  explicit StandInService(fs::path file) : file_(std::move(file)) {}

  bool query_status(ServiceStatus& status) override {
    Fields fields;
    if (!load(file_, fields)) return fail(kErrorServiceDoesNotExist);
    // Queries drive the stop forward. With stop_polls=2 the first two queries report stop_pending
    // and store 1, then 0; the third finds 0 and reports stopped. A negative count is left alone,
    // so the service stays pending.
    if (state_of(fields) == ServiceState::stop_pending) {
      const long long polls = number_in(fields["stop_polls"]);
      if (polls == 0) {
        fields["state"] = kStateNames[static_cast<int>(ServiceState::stopped)];
      } else if (polls > 0) {
        fields["stop_polls"] = std::to_string(polls - 1);
      }
      save(file_, fields);
    }
    status.state = state_of(fields);
    status.wait_hint_ms = number_of(fields, "wait_hint");
    return true;
  }

  bool send_stop(ServiceStatus& status) override {
    Fields fields;
    if (!load(file_, fields)) return fail(kErrorServiceDoesNotExist);
    // The refusal is tested before the state, so a service that refuses "stop" reports access
    // denied even when it is already stopped.
    if (refuses(fields, "stop")) return fail(kErrorAccessDenied);
    if (state_of(fields) == ServiceState::stopped) return fail(kErrorServiceNotActive);
    if (state_of(fields) == ServiceState::stop_pending) return fail(kErrorServiceCannotAcceptControl);
    // A missing stop_polls counts as 0, so a plain service is stopped when this call returns.
    const bool stops_at_once = number_in(fields["stop_polls"]) == 0;
    fields["state"] = kStateNames[static_cast<int>(stops_at_once ? ServiceState::stopped : ServiceState::stop_pending)];
    save(file_, fields);
    status.state = state_of(fields);
    status.wait_hint_ms = number_of(fields, "wait_hint");
    return true;
  }

  // Finds direct dependents by reading every file of the folder. Whatever is not stopped counts as
  // active, pending states included.
  bool active_dependents(std::vector<std::string>& names) override {
    names.clear();
    const std::string own_name = file_.filename().string();
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(file_.parent_path(), error)) files.push_back(entry.path());
    if (error) return fail(kErrorAccessDenied);
    // Directory order is unspecified; sorting gives callers the same order of names on each run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      Fields fields;
      if (!load(file, fields) || state_of(fields) == ServiceState::stopped) continue;
      for (const std::string& dependency : split(fields["depends_on"], ',')) {
        if (dependency == own_name) names.push_back(file.filename().string());
      }
    }
    return true;
  }

  ConfigRead query_config(ServiceConfig& config) override {
    Fields fields;
    if (!load(file_, fields)) {
      // ConfigRead has no room for an error code, so the code travels in errno as with fail.
      errno = static_cast<int>(kErrorServiceDoesNotExist);
      return ConfigRead::size_failed;
    }
    config.service_type = number_of(fields, "service_type");
    config.start_type = number_of(fields, "start_type");
    config.error_control = number_of(fields, "error_control");
    config.binary_path = fields["binary_path"];
    config.display_name = fields["display_name"];
    config.account = fields["account"];
    return ConfigRead::ok;
  }

  bool change_config(const ServiceSettings& settings) override {
    return update("change_config", [&](Fields& fields) {
      // Checked inside the change, so a missing service or a refusal is reported before a bad
      // value. Returning false here leaves the file unwritten.
      if (!valid_value(settings.binary_path) || !valid_value(settings.display_name)) {
        return fail(kErrorInvalidParameter);
      }
      write_settings(fields, settings);
      return true;
    });
  }

  bool change_start_type(uint32_t start_type) override {
    // Shares the refusal word "change_config" with the full change, so one entry in the file
    // blocks both.
    return update("change_config", [&](Fields& fields) {
      fields["start_type"] = std::to_string(start_type);
      return true;
    });
  }

  bool set_recovery(const RecoveryActions& recovery) override {
    return update("recovery", [&](Fields& fields) {
      // Two actions of kind 1 after 5000 and 10000 ms with a reset period of 86400 s give
      // "86400;1:5000,1:10000"; no actions give "86400;".
      std::string text = std::to_string(recovery.reset_period_s) + ";";
      for (size_t i = 0; i < recovery.actions.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(static_cast<uint32_t>(recovery.actions[i].kind)) + ":" +
                std::to_string(recovery.actions[i].delay_ms);
      }
      fields["recovery"] = text;
      return true;
    });
  }

  bool query_recovery(RecoveryActions& recovery) override {
    Fields fields;
    if (!load(file_, fields)) return fail(kErrorServiceDoesNotExist);
    // Cleared first, so a service without a stored recovery line succeeds with default values
    // instead of the caller's old ones.
    recovery = RecoveryActions{};
    const std::string text = fields["recovery"];
    const size_t semicolon = text.find(';');
    if (semicolon == std::string::npos) return true;
    recovery.reset_period_s = static_cast<uint32_t>(number_in(text.substr(0, semicolon)));
    for (const std::string& action : split(text.substr(semicolon + 1), ',')) {
      const size_t colon = action.find(':');
      recovery.actions.push_back(RecoveryAction{static_cast<RecoveryKind>(number_in(action.substr(0, colon))),
                                                static_cast<uint32_t>(number_in(action.substr(colon + 1)))});
    }
    return true;
  }

  bool start() override {
    return update("start", [](Fields& fields) {
      // Pending and paused states are turned down as already running too. A start that succeeds
      // goes straight to running, with no start_pending between.
      if (state_of(fields) != ServiceState::stopped) return fail(kErrorServiceAlreadyRunning);
      fields["state"] = kStateNames[static_cast<int>(ServiceState::running)];
      return true;
    });
  }

  // Does not go through update, which would write the file back. fs::remove also returns false
  // when the file has vanished since the load, and that ends as access denied.
  bool remove() override {
    Fields fields;
    if (!load(file_, fields)) return fail(kErrorServiceDoesNotExist);
    if (refuses(fields, "delete")) return fail(kErrorAccessDenied);
    std::error_code error;
    return fs::remove(file_, error) || fail(kErrorAccessDenied);
  }

 private:
  // Common path of the calls that change the file: load, test the refusal, change the fields in
  // memory, save. A change that returns false must have set errno itself, and nothing is written
  // then.
  template <typename Change>
  bool update(const std::string& call, Change change) {
    Fields fields;
    if (!load(file_, fields)) return fail(kErrorServiceDoesNotExist);
    if (refuses(fields, call)) return fail(kErrorAccessDenied);
    if (!change(fields)) return false;
    return save(file_, fields) || fail(kErrorAccessDenied);
  }

  fs::path file_;
};

class StandInManager final : public ServiceManager {
 public:
  // The requested rights are ignored; what a service denies comes from its refuse line. The name
  // is checked before it becomes part of a path.
  std::unique_ptr<Service> open_service(const std::string& name, uint32_t /*rights*/) override {
    if (!valid_name(name)) return fail_null(kErrorInvalidName);
    Fields fields;
    if (!load(store_folder() / name, fields)) return fail_null(kErrorServiceDoesNotExist);
    if (refuses(fields, "open")) return fail_null(kErrorAccessDenied);
    return std::make_unique<StandInService>(store_folder() / name);
  }

  std::unique_ptr<Service> create_service(const std::string& name, const ServiceSettings& settings) override {
    if (!valid_name(name)) return fail_null(kErrorInvalidName);
    if (!valid_value(settings.binary_path) || !valid_value(settings.display_name)) {
      return fail_null(kErrorInvalidParameter);
    }
    const fs::path file = store_folder() / name;
    if (fs::exists(file)) return fail_null(kErrorServiceExists);
    Fields fields;
    write_settings(fields, settings);
    // Set here and not in write_settings, so that a later change_config does not reset the
    // account.
    fields["account"] = "LocalSystem";
    fields["state"] = kStateNames[static_cast<int>(ServiceState::stopped)];
    if (!save(file, fields)) return fail_null(kErrorAccessDenied);
    return std::make_unique<StandInService>(file);
  }

 private:
  // The bool from fail does not convert to a unique_ptr, so methods that return a service need
  // this form.
  static std::unique_ptr<Service> fail_null(unsigned long code) {
    fail(code);
    return nullptr;
  }
};

}  // namespace

std::unique_ptr<ServiceManager> open_service_manager() {
  std::error_code error;
  // The empty root is tested first, as the store folder would then be "services" under the working
  // directory. The folder must already exist; it is not created here.
  if (stand_in_root().empty() || !fs::is_directory(store_folder(), error)) {
    fail(kErrorAccessDenied);
    return nullptr;
  }
  return std::make_unique<StandInManager>();
}

}  // namespace platform
