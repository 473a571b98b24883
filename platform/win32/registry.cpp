/*
 * Opens, reads, writes and deletes registry keys and values, returning Windows error codes as long
 * values. A RegistryKey owns its handle through Impl, and moving the key moves that ownership.
 * Opening and creating both pass the new handle to adopt, while typed reads go through query and
 * typed writes through set. Output arguments are changed only on success, and using a key that is
 * not open gives ERROR_INVALID_HANDLE.
 */
#include "platform/registry.h"

#include <windows.h>

namespace platform {

// Sole owner of an open key handle; destroying it closes the key, so the handle must not be closed
// anywhere else.
struct RegistryKey::Impl {
  HKEY handle = nullptr;
  ~Impl() {
    if (handle != nullptr) RegCloseKey(handle);
  }
};

RegistryKey::RegistryKey() = default;
RegistryKey::~RegistryKey() = default;
RegistryKey::RegistryKey(RegistryKey&& other) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept = default;
RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
bool RegistryKey::is_open() const { return impl_ != nullptr; }

namespace {

HKEY root_handle(RegistryRoot root) {
  return root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Takes over a freshly opened handle. If out already held a key, the move assignment destroys its
// Impl and so closes the old handle.
long adopt(HKEY handle, RegistryKey& out) {
  auto impl = std::make_unique<RegistryKey::Impl>();
  impl->handle = handle;
  out = RegistryKey(std::move(impl));
  return kRegistryOk;
}

long open_below(HKEY parent, const std::string& path, uint32_t access_mask, RegistryKey& out) {
  HKEY handle = nullptr;
  const LONG result = RegOpenKeyExA(parent, path.c_str(), 0, access_mask, &handle);
  if (result != ERROR_SUCCESS) return result;
  return adopt(handle, out);
}

// Reads a value's raw bytes in two calls, first for type and size, then for the data. Text comes
// back with any closing nulls still in it.
long query(const RegistryKey& key, const std::string& name, DWORD wanted_type, std::string& data) {
  if (!key.is_open()) return ERROR_INVALID_HANDLE;
  DWORD type = 0;
  DWORD size = 0;
  LONG result = RegQueryValueExA(key.impl()->handle, name.c_str(), nullptr, &type, nullptr, &size);
  if (result != ERROR_SUCCESS) return result;
  // A value of another type is reported as missing, which lets registry_get_string try its second
  // type.
  if (type != wanted_type) return ERROR_FILE_NOT_FOUND;
  data.assign(size, '\0');
  result = RegQueryValueExA(key.impl()->handle, name.c_str(), nullptr, &type,
                            reinterpret_cast<BYTE*>(data.data()), &size);
  if (result != ERROR_SUCCESS) return result;
  // The second call reports how many bytes it really wrote, so the string is set to that length.
  data.resize(size);
  return kRegistryOk;
}

long set(const RegistryKey& key, const std::string& name, DWORD type, const void* data, size_t size) {
  if (!key.is_open()) return ERROR_INVALID_HANDLE;
  return RegSetValueExA(key.impl()->handle, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                        static_cast<DWORD>(size));
}

}  // namespace

long registry_open(RegistryRoot root, const std::string& path, uint32_t access_mask, RegistryKey& out) {
  return open_below(root_handle(root), path, access_mask, out);
}

long registry_open(const RegistryKey& parent, const std::string& path, uint32_t access_mask, RegistryKey& out) {
  if (!parent.is_open()) return ERROR_INVALID_HANDLE;
  return open_below(parent.impl()->handle, path, access_mask, out);
}

long registry_create(RegistryRoot root, const std::string& path, RegistryKey& out) {
  HKEY handle = nullptr;
  // An existing key is opened instead of replaced, and missing keys along the path are created
  // too.
  const LONG result = RegCreateKeyExA(root_handle(root), path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                      nullptr, &handle, nullptr);
  if (result != ERROR_SUCCESS) return result;
  return adopt(handle, out);
}

long registry_delete_tree(RegistryRoot root, const std::string& path) {
  const LONG result = RegDeleteTreeA(root_handle(root), path.c_str());
  // A tree that is already gone counts as deleted, so the call can be repeated.
  return result == ERROR_FILE_NOT_FOUND ? kRegistryOk : result;
}

// Subkeys are numbered from 0, and an index past the last one returns ERROR_NO_MORE_ITEMS, which
// ends a caller's loop. Adding or deleting subkeys during the loop can shift the numbers.
long registry_enum_subkey(const RegistryKey& key, uint32_t index, std::string& name) {
  if (!key.is_open()) return ERROR_INVALID_HANDLE;
  char buffer[1025];
  // Goes in as the buffer's capacity and comes back as the name's length without the null.
  DWORD length = sizeof buffer;
  const LONG result = RegEnumKeyExA(key.impl()->handle, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
  if (result != ERROR_SUCCESS) return result;
  name.assign(buffer, length);
  return kRegistryOk;
}

long registry_get_dword(const RegistryKey& key, const std::string& name, uint32_t& value) {
  std::string data;
  const long result = query(key, name, REG_DWORD, data);
  if (result != kRegistryOk) return result;
  // The type tag does not guarantee the data's length, so anything but four bytes is refused
  // before the copy.
  if (data.size() != sizeof(DWORD)) return ERROR_FILE_NOT_FOUND;
  DWORD read = 0;
  memcpy(&read, data.data(), sizeof read);
  value = read;
  return kRegistryOk;
}

long registry_get_string(const RegistryKey& key, const std::string& name, std::string& value) {
  std::string data;
  long result = query(key, name, REG_SZ, data);
  // Expandable strings are accepted as well, but returned as stored: a name such as %PATH% is not
  // replaced.
  if (result == ERROR_FILE_NOT_FOUND) result = query(key, name, REG_EXPAND_SZ, data);
  if (result != kRegistryOk) return result;
  // Registry text may be stored with or without a closing null. The four bytes of "abc" and its
  // null give "abc"; without a null, all the data is used.
  const size_t end = data.find('\0');
  value = end == std::string::npos ? data : data.substr(0, end);
  return kRegistryOk;
}

long registry_get_multi_string(const RegistryKey& key, const std::string& name, std::vector<std::string>& values) {
  std::string data;
  const long result = query(key, name, REG_MULTI_SZ, data);
  if (result != kRegistryOk) return result;
  values = registry_split_multi_string(data);
  return kRegistryOk;
}

long registry_set_dword(const RegistryKey& key, const std::string& name, uint32_t value) {
  const DWORD data = value;
  return set(key, name, REG_DWORD, &data, sizeof data);
}

long registry_set_string(const RegistryKey& key, const std::string& name, const std::string& value) {
  // The extra byte stores the closing null, which the size of REG_SZ data has to include.
  return set(key, name, REG_SZ, value.c_str(), value.size() + 1);
}

long registry_set_multi_string(const RegistryKey& key, const std::string& name,
                               const std::vector<std::string>& values) {
  std::string data = registry_join_multi_string(values);
  // REG_MULTI_SZ data ends with an additional null that marks the end of the list, and the size
  // passed below counts it.
  data += '\0';
  return set(key, name, REG_MULTI_SZ, data.data(), data.size());
}

}  // namespace platform
