// The exports an outside host program calls, by their undecorated names.
#pragma once

#include <cstdint>

#ifdef _WIN32
#define OEM_EXPORT __declspec(dllexport)
#else
#define OEM_EXPORT __attribute__((visibility("default")))
#endif

// Three one-byte flags, returned by value.
struct FlashCurrentCarrierResult {
  // 1 only when both installed versions were read; otherwise the other two flags stay 0 as well.
  uint8_t Result;
  uint8_t FlashModemImage;
  uint8_t FlashNVMImage;
};

extern "C" {

// Both texts must be non-null, since they are copied into strings.
OEM_EXPORT FlashCurrentCarrierResult OEM_Check_If_FlashCurrentCarrier(const char* newModemFlsVersion,
                                                                      const char* newNvmVersion);
OEM_EXPORT bool OEM_Check_If_UpdateCurrentCarrierInPackage(const char* ignored, const char* currentVersion,
                                                           const char* newVersion);
// True means the compared parts differ, not that the new version is higher.
OEM_EXPORT bool OEM_Check_If_UpdateCurrentPackage(const char* currentVersion, const char* newVersion);
// Outputs the reply does not give are left as the caller had them.
OEM_EXPORT bool OEM_GetCarrierSwitch(int32_t switchType, uint32_t* value, bool* enabled);
OEM_EXPORT int32_t OEM_GetCurrentCarrierID();
OEM_EXPORT bool OEM_SetCarrierSwitch(int32_t switchType, uint32_t value, bool enable);

}  // extern "C"
