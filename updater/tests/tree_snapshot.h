// A snapshot of a folder tree: every path below the root with a hash of its
// content ("dir" for folders), so that a test can say a tree is unchanged or
// became exactly another tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace k270test {

using TreeSnapshot = std::map<std::string, std::string>;

inline std::string HashOfFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  char c;
  uint64_t size = 0;
  while (in.get(c)) {
    hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ULL;
    ++size;
  }
  std::ostringstream text;
  text << std::hex << hash << "/" << std::dec << size;
  return text.str();
}

inline TreeSnapshot SnapshotTree(const std::filesystem::path& root) {
  TreeSnapshot snapshot;
  if (!std::filesystem::exists(root)) return snapshot;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    snapshot[name] = entry.is_directory() ? "dir" : HashOfFile(entry.path());
  }
  return snapshot;
}

// The snapshot of a subtree, its paths made relative to that subtree.
inline TreeSnapshot Subtree(const TreeSnapshot& snapshot, const std::string& folder) {
  TreeSnapshot part;
  const std::string prefix = folder + "/";
  for (const auto& [name, hash] : snapshot) {
    if (name.compare(0, prefix.size(), prefix) == 0) part[name.substr(prefix.size())] = hash;
  }
  return part;
}

inline std::string Describe(const TreeSnapshot& snapshot) {
  std::string text;
  for (const auto& [name, hash] : snapshot) text += "  " + name + " " + hash + "\n";
  return text;
}

// Makes every file below root writable again, so that read-only unpacked
// files can be removed on Windows.
inline void MakeWritable(const std::filesystem::path& root) {
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
  }
}

// The pseudo-random bytes of the archive scripts.
inline std::string PseudoRandom(size_t size, uint32_t seed) {
  std::string out;
  uint32_t state = seed;
  while (out.size() < size) {
    state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu;
    out.push_back(static_cast<char>((state >> 16) & 0xFF));
  }
  return out;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace k270test
