// Stands in for the flasher program: records its process id and arguments
// (a line each) in the file named by K270_FLASHER_RECORD, then plays the
// script named by K270_FLASHER_SCRIPT, a step a line: "<ms> <text>" writes
// text (\r, \n, \\ escaped) that many ms later, flushed at once, so a line
// can arrive in pieces; "hang" waits a minute, as a stuck flasher does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#define CURRENT_PROCESS_ID GetCurrentProcessId()
#else
#include <unistd.h>
#define CURRENT_PROCESS_ID getpid()
#endif

namespace {

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* record = std::getenv("K270_FLASHER_RECORD")) {
    std::ofstream out(record, std::ios::binary);
    out << "pid " << static_cast<unsigned long>(CURRENT_PROCESS_ID) << "\n";
    for (int i = 1; i < argc; ++i) out << "arg " << argv[i] << "\n";
  }
  const char* script = std::getenv("K270_FLASHER_SCRIPT");
  if (script == nullptr) return 2;
  std::ifstream in(script, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (line == "hang") {
      std::this_thread::sleep_for(std::chrono::seconds(60));
      continue;
    }
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(line.substr(0, space).c_str())));
    const std::string text = Unescape(line.substr(space + 1));
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}
