// Which hardware the module is, asked over its security AT commands: 1 plain
// (the plain package), 2 secure (the secure package), negative when it
// cannot be told.
#pragma once

#include "CAppLog.h"
#include "MbimAt.h"
#include "SecuritySettings.h"

#include <string>

constexpr int kHardwarePlain = 1;
constexpr int kHardwareSecure = 2;
constexpr int kHardwareCauseSet = -1;       // a reply carried a non-zero result cause
constexpr int kHardwareLevelDenied = -2;    // verification left the level below 3
constexpr int kHardwareCommandFailed = -3;  // a command failed on the channel
constexpr int kHardwareUnknown = -4;        // no channel, or neither tag list

int CheckFirmwareFlag(const ChannelSource& channels, CAppLog& log, const SecuritySettings& settings);

// The digit that follows "<key> =" (blanks skipped) in a reply, as text and
// value; a missing key or a non-digit reads as 0.
int ReadReplyField(const std::string& reply, const std::string& key, std::string& shown);

// Whether the tag list occurs in the reply after its first character.
bool ReplyHoldsTag(const std::string& reply, const std::string& tag);

// The reply with every copy of the access code masked, for the log.
std::string MaskAccessCode(const std::string& reply, const std::string& access_code);
