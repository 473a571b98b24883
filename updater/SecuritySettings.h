// What the hardware-kind check needs to know: the access code that opens the
// module's security level and the two tag lists that tell the hardware kinds.
// The code is a setting: the product's default unless the registry holds
// another; it is never written to a log.
#pragma once

#include <string>

struct SecuritySettings {
  std::string access_code;  // "0x5A,0x1C,...": eight byte literals, as the command carries them
  std::string plain_tag;    // "{n,n,...}": twenty decimal bytes
  std::string secure_tag;
};

// Where an installation may put its own code: HKEY_LOCAL_MACHINE, this key,
// this string value, written as the command carries it.
constexpr const char* kAccessCodeKey = "SOFTWARE\\Zoltary\\Firmhand";
constexpr const char* kAccessCodeValue = "SecurityAccessCode";

// Eight comma-separated "0x" + two hex digit literals, nothing else.
bool IsAccessCodeText(const std::string& text);

// The product's settings, with the registry's code when it holds a
// well-formed one; changed tells whether it did.
SecuritySettings LoadSecuritySettings(bool* from_registry = nullptr);
