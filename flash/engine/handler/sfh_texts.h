// The entries of the engine's message tables that the single-file handler
// reports and refuses with; they go through the text builder so that the
// host gets them coded when it asks for that.
#pragma once

#include "core/texts.h"

// Layer texts (errors).
namespace sfh_text {
constexpr int kNotImplemented = 50;
constexpr int kChannelOutOfRange = 51;
constexpr int kOpenedTwice = 54;
constexpr int kNotInUse = 55;
constexpr int kCannotAllocate = 58;
constexpr int kNotIdle = 60;
constexpr int kFileNotFound = 61;
constexpr int kBootError = 63;
constexpr int kBaudChangeFailed = 64;
constexpr int kCannotSend = 65;
constexpr int kCannotVerify = 66;
constexpr int kConfirmSetupFailed = 67;
constexpr int kMemoryMapMismatch = 70;
constexpr int kChecksumMismatch = 71;
constexpr int kNoSuitableClass = 83;
constexpr int kEraseAllClass = 85;
constexpr int kEblMissing = 86;
constexpr int kTooManyFiles = 90;
constexpr int kUsbBootTimeout = 92;
constexpr int kOptionNotSupported = 98;
constexpr int kOosNotSupported = 99;
}  // namespace sfh_text

// Info texts (progress and information lines).
namespace sfh_info {
constexpr int kOpened = 50;
constexpr int kClosed = 51;
constexpr int kStartBoot = 52;
constexpr int kLoaderActive = 53;
constexpr int kBootFinished = 54;
constexpr int kGetFlashId = 55;
constexpr int kCfiStage1 = 56;
constexpr int kCfiStage2 = 57;
constexpr int kBaudSet = 58;
constexpr int kStartDownload = 59;
constexpr int kSendingData = 62;
constexpr int kChecksumOk = 64;
constexpr int kSendingSecPack = 65;
constexpr int kSendingEndPack = 66;
constexpr int kVerifyOk = 68;
constexpr int kErasing = 70;
constexpr int kSpecialOptionEnabled = 73;
constexpr int kLoadRegion = 74;
constexpr int kEblVersion = 78;
constexpr int kBootMode = 79;
constexpr int kFlashId = 80;
constexpr int kPackageLength = 87;
constexpr int kUsing = 88;
constexpr int kFasterCrc = 89;
constexpr int kNormalCrc = 90;
constexpr int kSkippingEmptyBlocks = 91;
constexpr int kWritingAllBlocks = 92;
constexpr int kErasingAll = 93;
constexpr int kSkipProtocolCrc = 94;
constexpr int kSkipDataCrc = 95;
constexpr int kProcessStopped = 96;
constexpr int kTotalMinSec = 97;
constexpr int kTotalSec = 98;
constexpr int kTotalMsec = 99;
}  // namespace sfh_info
