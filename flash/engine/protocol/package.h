// One package of the loader protocol: a type, a length and a payload that
// lives in a buffer with room for the frame around it.
#pragma once

#include <cstdint>

enum PackageType : uint16_t {
  Errors = 0x000,
  RspChecksumError = 0x001,
  RspRxTimeoutError = 0x002,
  ErrorHandling = 0x040,
  IndErrorMsg = 0x041,
  IndWarningMsg = 0x042,
  IndInfoMsg = 0x043,
  IndDebugPackage = 0x044,
  MainStuff = 0x080,
  ReqRetransmission = 0x081,
  CnfBaudChange = 0x082,
  ErrWrongBaudrate = 0x083,
  ReqCfiInfo_1 = 0x084,
  ReqCfiInfo_2 = 0x085,
  ReqSetProtConf = 0x086,
  ReqChangeProtocol = 0x087,
  TestAndDebug = 0x100,
  RspRxLoopback = 0x101,
  ReqSetLed = 0x102,
  LowLevelService = 0x200,
  ReqSetRamWorkAddress = 0x201,
  ReqWriteToRam = 0x202,
  ReqExecuteFromRam = 0x203,
  ReqSecStart = 0x204,
  ReqSecEnd = 0x205,
  ReqCloseHandle = 0x206,
  ReqBootloaderVer = 0x207,
  ReqForceHwReset = 0x208,
  ReqSecChNonceAndVersion = 0x209,
  FlashFunctions = 0x800,
  ReqFlashId = 0x801,
  ReqFlashSetAddress = 0x802,
  ReqFlashReadBlock = 0x803,
  ReqFlashWriteBlock = 0x804,
  ReqFlashEraseStart = 0x805,
  ReqFlashEraseCheck = 0x806,
  ReqFlashReadChecksum = 0x807,
  ReqCompressedPackage = 0x808,
  ReqNandControl = 0x809,
  ReqNvmOptions = 0x80A,
  ReqFlashSetUploadAddress = 0x80B,
  ReqOutOfSessionControl = 0x80C,
  ReqOutOfSessionDataWrite = 0x80D,
  ReqOutOfSessionDataRead = 0x80E,
  ReqFlashWriteImageRaw = 0x80F,
};

struct PackageRecord {
  uint16_t type = 0;
  uint16_t reserved = 0;
  uint32_t length = 0;
};

// Room in front of a payload for the MIPI prefix, the largest header and the
// extra MIPI bytes of received frames; room behind for the trailer and the
// alignment padding. A package buffer is its payload capacity plus both.
constexpr uint32_t kPackageHeadroom = 64;
constexpr uint32_t kPackageTailroom = 68;
