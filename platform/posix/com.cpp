/*
 * A small COM runtime for posix that creates objects by CLSID and supplies the safe arrays,
 * strings and per-thread start count that go with them. CoCreateInstance looks first in the table
 * com_register_class fills, under one mutex; without a match it takes the server's path from the
 * registry, loads the library and asks its class factory for the object. Safe arrays are
 * one-dimensional vectors of bytes or IUnknown pointers, and hold a reference on each stored
 * pointer until it is replaced or the array is destroyed.
 */
#include "platform/com.h"

#include "platform/registry.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <vector>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A,
                                           {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

namespace {

struct ClassEntry {
  CLSID clsid;
  platform::ComCreateFunction create;
};
std::mutex g_classes_lock;
// A function-local static, so a registration made from another file's static initialiser still
// finds a constructed vector. Hold g_classes_lock while using the result.
std::vector<ClassEntry>& classes() {
  static std::vector<ClassEntry> entries;
  return entries;
}

size_t element_size(VARTYPE vt) { return vt == VT_UNKNOWN ? sizeof(IUnknown*) : 1; }

// Turns a caller's index into an offset from the lower bound; only the first index is read. With
// lower bound 1 and 3 elements, index 3 gives offset 2, while 0 and 4 are refused.
bool valid_index(SAFEARRAY* array, LONG* indices, size_t& offset) {
  if (array == nullptr || indices == nullptr) return false;
  const LONG index = indices[0] - array->rgsabound[0].lLbound;
  if (index < 0 || static_cast<ULONG>(index) >= array->rgsabound[0].cElements) return false;
  offset = static_cast<size_t>(index);
  return true;
}

// The registered server's file, machine-wide first as Windows looks.
std::string server_path(REFCLSID clsid) {
  const std::string key = "Software\\Classes\\CLSID\\" + platform::guid_text(clsid) + "\\InprocServer32";
  for (platform::RegistryRoot root : {platform::RegistryRoot::local_machine, platform::RegistryRoot::current_user}) {
    platform::RegistryKey handle;
    std::string path;
    // A missing key, missing value or empty path all move the search on to the per-user root.
    if (platform::registry_open(root, key, platform::kRegistryRead, handle) == platform::kRegistryOk &&
        platform::registry_get_string(handle, "", path) == platform::kRegistryOk && !path.empty()) {
      return path;
    }
  }
  return "";
}

HRESULT create_from_server(REFCLSID clsid, REFIID iid, void** object) {
  const std::string path = server_path(clsid);
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  // Loaded servers stay loaded, as no one here asks to free them.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return REGDB_E_CLASSNOTREG;
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  // The lookup is tied to this library's handle, since every server exports its entry point under
  // the same name.
  auto get_class_object = reinterpret_cast<GetClassObject>(dlsym(library, "DllGetClassObject"));
  if (get_class_object == nullptr) return REGDB_E_CLASSNOTREG;
  IClassFactory* factory = nullptr;
  HRESULT hr = get_class_object(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  // A success code with a null factory becomes an error here, so CreateInstance is not called
  // through null.
  if (FAILED(hr) || factory == nullptr) return FAILED(hr) ? hr : CLASS_E_CLASSNOTAVAILABLE;
  hr = factory->CreateInstance(nullptr, iid, object);
  // The factory serves one object and is released whether or not creation succeeded.
  factory->Release();
  return hr;
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG count) {
  if (vt != VT_UI1 && vt != VT_UNKNOWN) return nullptr;
  SAFEARRAY* array = new SAFEARRAY{};
  array->cDims = 1;
  array->cbElements = static_cast<ULONG>(element_size(vt));
  array->rgsabound[0].cElements = count;
  array->rgsabound[0].lLbound = lower_bound;
  array->vt = vt;
  // Zeroed memory makes new pointer slots null, which put and destroy rely on to know there is
  // nothing to release. An empty array still asks for one element, because calloc may return null
  // for zero.
  array->pvData = std::calloc(count == 0 ? 1 : count, element_size(vt));
  return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) return S_OK;
  if (array->vt == VT_UNKNOWN) {
    IUnknown** items = static_cast<IUnknown**>(array->pvData);
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) {
      if (items[i] != nullptr) items[i]->Release();
    }
  }
  std::free(array->pvData);
  delete array;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (array == nullptr || data == nullptr) return E_INVALIDARG;
  // Each successful access must be paired with SafeArrayUnaccessData, which refuses to take the
  // count below zero.
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  if (array == nullptr || array->cLocks == 0) return E_INVALIDARG;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
  if (array == nullptr || dimension != 1 || bound == nullptr) return E_INVALIDARG;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

// The upper bound is inclusive: lower bound 0 with 4 elements gives 3, and an empty array gives
// -1, one below its lower bound.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
  if (array == nullptr || dimension != 1 || bound == nullptr) return E_INVALIDARG;
  *bound = array->rgsabound[0].lLbound + static_cast<LONG>(array->rgsabound[0].cElements) - 1;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value) {
  size_t offset = 0;
  if (!valid_index(array, indices, offset) || value == nullptr) return E_INVALIDARG;
  if (array->vt == VT_UNKNOWN) {
    IUnknown* item = static_cast<IUnknown**>(array->pvData)[offset];
    // The caller receives its own reference and must release it.
    if (item != nullptr) item->AddRef();
    *static_cast<IUnknown**>(value) = item;
  } else {
    *static_cast<uint8_t*>(value) = static_cast<uint8_t*>(array->pvData)[offset];
  }
  return S_OK;
}

// For VT_UNKNOWN, value is the interface pointer itself, and null empties the slot; for bytes it
// points to the byte to copy.
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value) {
  size_t offset = 0;
  if (!valid_index(array, indices, offset)) return E_INVALIDARG;
  if (array->vt == VT_UNKNOWN) {
    IUnknown** slot = static_cast<IUnknown**>(array->pvData) + offset;
    IUnknown* item = static_cast<IUnknown*>(value);
    // The new reference is taken before the old one is dropped, so storing the same pointer again
    // cannot destroy the object in between.
    if (item != nullptr) item->AddRef();
    if (*slot != nullptr) (*slot)->Release();
    *slot = item;
  } else {
    static_cast<uint8_t*>(array->pvData)[offset] = *static_cast<uint8_t*>(value);
  }
  return S_OK;
}

// The copy is plain malloc memory ending in a null character, with no length prefix, which is why
// SysStringLen counts characters and SysFreeString is just free.
BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::wcslen(text);
  BSTR copy = static_cast<BSTR>(std::malloc((length + 1) * sizeof(OLECHAR)));
  if (copy != nullptr) std::wmemcpy(copy, text, length + 1);
  return copy;
}

void SysFreeString(BSTR text) { std::free(text); }

UINT SysStringLen(BSTR text) { return text == nullptr ? 0 : static_cast<UINT>(std::wcslen(text)); }

namespace {
// Only meaningful while t_starts is above zero; the next first start on the thread overwrites it.
thread_local DWORD t_apartment = 0;
thread_local int t_starts = 0;
}  // namespace

HRESULT CoInitializeEx(void*, DWORD mode) {
  // A refused call leaves the count alone, so it must not be matched by CoUninitialize. Repeating
  // the same mode gives S_OK, then S_FALSE.
  if (t_starts > 0 && mode != t_apartment) return RPC_E_CHANGED_MODE;
  t_apartment = mode;
  return ++t_starts == 1 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (t_starts > 0) --t_starts;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // The function is copied out under the lock but called after it is released, so a creator may
  // itself create or register classes without deadlocking.
  platform::ComCreateFunction create = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_classes_lock);
    for (const ClassEntry& entry : classes()) {
      if (platform::same_guid(entry.clsid, clsid)) create = entry.create;
    }
  }
  return create != nullptr ? create(iid, object) : create_from_server(clsid, iid, object);
}

namespace platform {

// Keeps at most one entry per CLSID: a new function replaces the old one, and null just removes
// it, after which creation falls back to the registered server.
void com_register_class(REFCLSID clsid, ComCreateFunction create) {
  std::lock_guard<std::mutex> guard(g_classes_lock);
  std::vector<ClassEntry>& entries = classes();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (same_guid(it->clsid, clsid)) {
      entries.erase(it);
      break;
    }
  }
  if (create != nullptr) entries.push_back(ClassEntry{clsid, create});
}

std::string guid_text(REFGUID guid) {
  // The text is 38 characters, braces and dashes included, so it fits with its terminator.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

}  // namespace platform
