// The registry: keys below HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, their
// sub-keys and DWORD, string and multi-string values. Windows: the advapi32
// registry calls (narrow forms). Posix: a stand-in below
// "<stand-in root>/registry/<root>", one folder per key and a file ".values"
// per key (see posix/registry.cpp); key names match without regard to case,
// as on Windows.
//
// Results are Windows error codes: 0 success, 2 not found, 5 access denied,
// 234 more data, 259 no more items.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

constexpr long kRegistryOk = 0;
constexpr long kRegistryNotFound = 2;
constexpr long kRegistryAccessDenied = 5;
constexpr long kRegistryMoreData = 234;
constexpr long kRegistryNoMoreItems = 259;

enum class RegistryRoot { local_machine, current_user };

// Access masks are the Windows ones; the stand-in grants a write when the
// mask asks for setting values or creating sub-keys.
constexpr uint32_t kRegistryRead = 0x20019;      // KEY_READ
constexpr uint32_t kRegistryWrite = 0x20006;     // KEY_WRITE
constexpr uint32_t kRegistrySetValue = 0x0002;   // KEY_SET_VALUE
constexpr uint32_t kRegistryCreateSub = 0x0004;  // KEY_CREATE_SUB_KEY
constexpr uint32_t kRegistryView32 = 0x0200;     // KEY_WOW64_32KEY

class RegistryKey {
 public:
  RegistryKey();
  ~RegistryKey();
  RegistryKey(RegistryKey&& other) noexcept;
  RegistryKey& operator=(RegistryKey&& other) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  bool is_open() const;

  struct Impl;
  explicit RegistryKey(std::unique_ptr<Impl> impl);
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

// Opens path ("SYSTEM\\CurrentControlSet\\Enum\\PCI", '\\'-separated) below a
// root or below an open key. An empty path opens the key itself again.
long registry_open(RegistryRoot root, const std::string& path, uint32_t access_mask, RegistryKey& out);
long registry_open(const RegistryKey& parent, const std::string& path, uint32_t access_mask, RegistryKey& out);
// Opens, creating missing keys on the way.
long registry_create(RegistryRoot root, const std::string& path, RegistryKey& out);
// Removes a key with everything below it; a missing key is success.
long registry_delete_tree(RegistryRoot root, const std::string& path);

// The name of the sub-key at index (0, 1, ... in the order the registry
// keeps; 259 past the end).
long registry_enum_subkey(const RegistryKey& key, uint32_t index, std::string& name);

long registry_get_dword(const RegistryKey& key, const std::string& name, uint32_t& value);
long registry_get_string(const RegistryKey& key, const std::string& name, std::string& value);
long registry_get_multi_string(const RegistryKey& key, const std::string& name, std::vector<std::string>& values);
long registry_set_dword(const RegistryKey& key, const std::string& name, uint32_t value);
long registry_set_string(const RegistryKey& key, const std::string& name, const std::string& value);
long registry_set_multi_string(const RegistryKey& key, const std::string& name,
                               const std::vector<std::string>& values);

// REG_MULTI_SZ data: items each ended by a NUL; empty items are dropped.
std::vector<std::string> registry_split_multi_string(const std::string& data);
std::string registry_join_multi_string(const std::vector<std::string>& items);

}  // namespace platform
