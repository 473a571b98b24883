/*
 * Maps an interface identifier to an object and passes it out as an untyped pointer. The log comes
 * from CLog::Acquire, while the other identifiers get a new object on each call. On true the
 * caller must cast the pointer to the interface it asked for and later call its Release. On false,
 * out is left as it was.
 */
#include "tools/IGlobalTools.h"

#include "CLog.h"
#include "CLogEx.h"
#include "CMbimDeviceEx.h"
#include "CZoltParser.h"
#include "platform/process.h"

#ifndef K270_TOOLS_FOR_FIRMHAND
#include "CSerial.h"
#endif
#ifndef K270_TOOLS_FOR_SETWRIGHTS
#include "CThreadPools.h"
#include "CThreadQueue.h"
#endif

// Callers choose an interface by these values, so changing one makes requests with the old value
// fail.
const GUID IID_IDeviceMsg = {0x82F20A40, 0xCC00, 0x44F5, {0xBE, 0xBB, 0xE2, 0x49, 0x45, 0x14, 0x87, 0x1A}};
const GUID IID_ILog = {0xFD0294BF, 0xED5A, 0x43CE, {0xBC, 0x53, 0xB8, 0x5D, 0xA8, 0xBB, 0x05, 0x21}};
const GUID IID_IMbimChannel = {0x0D7106B7, 0x0854, 0x45D7, {0xB3, 0x3A, 0x6F, 0x59, 0x47, 0xD6, 0xDD, 0xC3}};
const GUID IID_IAtParser = {0xF893A925, 0x01D7, 0x4DC2, {0xBC, 0x7B, 0xE2, 0x35, 0x8E, 0x45, 0xC4, 0xD2}};
const GUID IID_ILogEx = {0xBCA8E793, 0x5409, 0x4F2B, {0xB9, 0x4B, 0x5B, 0xCC, 0xB9, 0x83, 0xC4, 0xFB}};
const GUID IID_IThreadQueue = {0x163BD942, 0xBF34, 0x46DA, {0xA1, 0x6D, 0xA0, 0xFE, 0xCE, 0x85, 0x0C, 0xC7}};
const GUID IID_IThreadPools = {0x30411C59, 0xEE89, 0x4045, {0x9D, 0xA6, 0xBB, 0x08, 0xED, 0x19, 0x52, 0x10}};

bool GetToolObject(const GUID& id, void** out) {
  using platform::same_guid;
  if (out == nullptr) return false;
  // Tested in this order; the first equal identifier decides.
  if (same_guid(id, IID_IDeviceMsg)) {
#ifdef K270_TOOLS_FOR_FIRMHAND
    // This build knows the identifier but has no serial class to offer, so it answers as for an
    // unknown one.
    return false;
#else
    *out = static_cast<IGlobalTools::IDeviceMsg*>(new CSerial());
    return true;
#endif
  }
  if (same_guid(id, IID_ILog)) {
    *out = static_cast<IGlobalTools::ILog*>(CLog::Acquire());
    return true;
  }
  if (same_guid(id, IID_IMbimChannel)) {
    *out = static_cast<IGlobalTools::IMbimChannel*>(new CMbimDeviceEx());
    return true;
  }
  if (same_guid(id, IID_IAtParser)) {
    *out = static_cast<IGlobalTools::IAtParser*>(new CZoltParser());
    return true;
  }
  if (same_guid(id, IID_ILogEx)) {
    *out = static_cast<IGlobalTools::ILogEx*>(new CLogEx(platform::module_file_name()));
    return true;
  }
#ifndef K270_TOOLS_FOR_SETWRIGHTS
  if (same_guid(id, IID_IThreadQueue)) {
    *out = static_cast<IGlobalTools::IThreadQueue*>(new CThreadQueue());
    return true;
  }
  if (same_guid(id, IID_IThreadPools)) {
    *out = static_cast<IGlobalTools::IThreadPools*>(new CThreadPools());
    return true;
  }
#endif
  // With K270_TOOLS_FOR_SETWRIGHTS defined, the two thread identifiers also end here.
  return false;
}
