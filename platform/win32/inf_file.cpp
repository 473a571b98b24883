/*
 * Reads lines of text from a Windows INF file through SetupAPI. Opening yields an object that owns
 * the INF handle and closes it when destroyed, or null if the file cannot be opened as the given
 * class.
 */
#include "platform/inf_file.h"

#include <windows.h>
#include <setupapi.h>

namespace platform {
namespace {

class Win32InfFile final : public InfFile {
 public:
  explicit Win32InfFile(HINF inf) : inf_(inf) {}
  ~Win32InfFile() override { SetupCloseInfFile(inf_); }
  bool line_text(const std::wstring& section, const std::wstring& key, std::wstring& text) override {
    INFCONTEXT context{};
    // A null key makes the search match the first line of the section, whatever its key.
    if (!SetupFindFirstLineW(inf_, section.c_str(), key.empty() ? nullptr : key.c_str(), &context)) return false;
    DWORD size = 0;
    // The first call passes no buffer and only asks for the size, which includes the closing null.
    if (!SetupGetLineTextW(&context, nullptr, nullptr, nullptr, nullptr, 0, &size) || size == 0) return false;
    std::wstring buffer(size, L'\0');
    if (!SetupGetLineTextW(&context, nullptr, nullptr, nullptr, &buffer[0], size, nullptr)) return false;
    // Drops the closing null, so the string's length matches its text.
    buffer.resize(buffer.find(L'\0'));
    text = buffer;
    return true;
  }

 private:
  HINF inf_;
};

}  // namespace

std::unique_ptr<InfFile> InfFile::open(const std::filesystem::path& path, const std::wstring& class_name) {
  HINF inf = SetupOpenInfFileW(path.c_str(), class_name.c_str(), INF_STYLE_WIN4, nullptr);
  if (inf == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32InfFile>(inf);
}

}  // namespace platform
