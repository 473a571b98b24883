// Stands in for the driver installer (dpinst.exe) during a test, as the
// recording sc.exe does for the service: appends its arguments (a line
// "args <each argument>|...") and its current folder to the file named by
// K270_INSTALLER_RECORD, then follows K270_INSTALLER_PLAN: "<exit code>" or
// "<exit code> <inf path>", the path of an INF file of the flash driver to
// drop (as the installer leaves "oemN.inf" in the system's INF folder).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (const char* record = std::getenv("K270_INSTALLER_RECORD")) {
    std::string line = "args ";
    for (int i = 1; i < argc; ++i) line += (i > 1 ? "|" : "") + std::string(argv[i]);
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    if (std::FILE* file = std::fopen(record, "ab")) {
      std::fprintf(file, "%s\nfolder %s\n", line.c_str(), folder);
      std::fclose(file);
    }
  }
  const char* plan = std::getenv("K270_INSTALLER_PLAN");
  if (plan == nullptr) return 0;
  const std::string text = plan;
  const size_t space = text.find(' ');
  if (space != std::string::npos) {
    if (std::FILE* inf = std::fopen(text.substr(space + 1).c_str(), "wb")) {
      std::fputs("[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=USB\r\n"
                 "ClassGuid={36FC9E60-C465-11CF-8056-444553540000}\r\nProvider=%Mfg%\r\n"
                 "DriverVer=06/21/2024,2.1.0.7\r\n\r\n[Manufacturer]\r\n%Mfg%=ZMT_FLASH,NTamd64\r\n\r\n"
                 "[Strings]\r\nMfg=\"Zoltary\"\r\n",
                 inf);
      std::fclose(inf);
    }
  }
  return std::atoi(text.c_str());
}
