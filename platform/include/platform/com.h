// The COM basics that the Mobile Broadband channel uses. Windows takes them
// from the system headers; posix gets a small in-process stand-in with the
// same names and rules (reference counting, SAFEARRAY, BSTR, class lookup),
// whose classes are registered by whoever plays the server (the simulator).
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <ocidl.h>
#else

#include <cstdint>
#include <string>

typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int BOOL;
typedef int16_t VARIANT_BOOL;
typedef uint16_t VARTYPE;
typedef wchar_t OLECHAR;
typedef OLECHAR* BSTR;
typedef const wchar_t* LPCWSTR;

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFIID;
typedef const GUID& REFCLSID;
typedef const GUID& REFGUID;

#define STDMETHODCALLTYPE
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CONNECT_E_NOCONNECTION ((HRESULT)0x80040200L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define TRUE 1
#define FALSE 0
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum { COINIT_MULTITHREADED = 0, COINIT_APARTMENTTHREADED = 2 };
// A thread already started in the other apartment kind.
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
enum { CLSCTX_INPROC_SERVER = 1, CLSCTX_LOCAL_SERVER = 4, CLSCTX_ALL = 23 };
enum { VT_UNKNOWN = 13, VT_UI1 = 17 };

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
extern const IID IID_IUnknown;

struct IConnectionPointContainer;
struct IConnectionPoint : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumConnections(void** connections) = 0;
};
extern const IID IID_IConnectionPoint;

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnumConnectionPoints(void** points) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;
};
extern const IID IID_IConnectionPointContainer;

struct IClassFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};
extern const IID IID_IClassFactory;
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};
struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
  VARTYPE vt;  // element type (kept beside the array here, not before it)
};

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG count);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound);
// Element access for VT_UI1 and VT_UNKNOWN (references are counted).
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value);
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);

BSTR SysAllocString(const OLECHAR* text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

// Per thread, as Windows counts it: S_OK first, S_FALSE again in the same
// apartment kind, RPC_E_CHANGED_MODE in the other (no start to undo).
HRESULT CoInitializeEx(void* reserved, DWORD mode);
void CoUninitialize();
// A class registered in this process first; else, as Windows does, the
// in-process server named by the registry's
// "Software\\Classes\\CLSID\\{...}\\InprocServer32" (machine, then user): a
// shared object exporting DllGetClassObject, loaded once and kept.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

namespace platform {
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", as StringFromGUID2 writes it.
std::string guid_text(REFGUID guid);
}  // namespace platform

#endif  // _WIN32

#include <cstring>

namespace platform {
// Makes CoCreateInstance of clsid in this process call create; a null create
// removes it. On Windows it is a class object registered for the calling
// thread's apartment (COM must be started there first).
typedef HRESULT (*ComCreateFunction)(REFIID iid, void** object);
void com_register_class(REFCLSID clsid, ComCreateFunction create);

// Identifiers compared as 16 raw bytes.
inline bool same_guid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
}  // namespace platform
