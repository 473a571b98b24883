// Stands in for the system's sc.exe during a test: appends its command line
// (after the program name) to the file named by K270_SC_RECORD and ends
// with 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("K270_SC_RECORD");
  if (record == nullptr) return 0;
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  if (std::FILE* file = std::fopen(record, "ab")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
  return 0;
}
