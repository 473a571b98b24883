// ZIP fixtures made by oracles/make_zip_fixtures.py: the committed copy in
// oracles/zip/, or a fresh one made at test time with the machine's Python
// and zip tool. manifest.txt holds, for each good archive, the members in
// directory order and where the bytes Python read for each lie.
#pragma once

#include "oracle_files.h"
#include "temp_folder.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace k270test {

struct ZipOracleEntry {
  std::string name;
  int method = 0;
  size_t offset = 0;  // into the archive's .members file
  size_t length = 0;
};

struct ZipOracleArchive {
  std::string file;
  uint32_t offset = 0;
  uint32_t size = 0;
  std::vector<ZipOracleEntry> entries;
  std::vector<uint8_t> members;
};

inline std::string committed_zip_folder() { return oracle_path("zip"); }

inline std::string unhex(const std::string& text) {
  std::string out;
  if (text == "-") return out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<ZipOracleArchive> read_zip_manifest(const std::string& folder) {
  std::vector<ZipOracleArchive> archives;
  std::ifstream in(folder + "/manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "archive") {
      ZipOracleArchive archive;
      size_t count = 0;
      words >> archive.file >> archive.offset >> archive.size >> count;
      archive.members = file_bytes(folder + "/" + archive.file + ".members");
      archives.push_back(archive);
    } else if (kind == "entry" && !archives.empty()) {
      ZipOracleEntry entry;
      std::string name;
      words >> name >> entry.method >> entry.offset >> entry.length;
      entry.name = unhex(name);
      archives.back().entries.push_back(entry);
    }
  }
  return archives;
}

#if !defined(_WIN32)
// Made once per test program with this machine's Python (and zip tool);
// empty when the script failed.
inline std::string fresh_zip_folder() {
  static const std::unique_ptr<TempFolder> folder = std::make_unique<TempFolder>();
  static const bool made = [] {
    const std::string command = "python3 '" + std::string(K270_SOURCE_DIR) +
                                "/flash/src/tests/oracles/make_zip_fixtures.py' '" + (*folder / "zip") + "'";
    return std::system(command.c_str()) == 0;
  }();
  return made ? *folder / "zip" : std::string();
}
#endif

}  // namespace k270test
