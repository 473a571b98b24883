/*
 * Starts from the built-in settings and lets the registry replace the access code alone, after a
 * check of its form; the tag lists stay built in.
 */
#include "SecuritySettings.h"

#include "ProductSettings.h"
#include "platform/registry.h"

#include <cctype>

bool IsAccessCodeText(const std::string& text) {
  // "0xHH" eight times, seven commas between.
  if (text.size() != 8 * 4 + 7) return false;
  // Each round covers five characters, "0xHH,"; the last starts at 35 and ends at 39, the text's
  // length, so no comma is asked for.
  for (size_t at = 0; at < text.size(); at += 5) {
    if (text[at] != '0' || text[at + 1] != 'x') return false;
    if (!std::isxdigit(static_cast<unsigned char>(text[at + 2])) ||
        !std::isxdigit(static_cast<unsigned char>(text[at + 3]))) {
      return false;
    }
    if (at + 4 < text.size() && text[at + 4] != ',') return false;
  }
  return true;
}

SecuritySettings LoadSecuritySettings(bool* from_registry) {
  SecuritySettings settings{DefaultAccessCode(), PlainHardwareTag(), SecureHardwareTag()};
  bool changed = false;
  platform::RegistryKey key;
  std::string text;
  if (platform::registry_open(platform::RegistryRoot::local_machine, kAccessCodeKey, platform::kRegistryRead, key) ==
          platform::kRegistryOk &&
      platform::registry_get_string(key, kAccessCodeValue, text) == platform::kRegistryOk && IsAccessCodeText(text)) {
    settings.access_code = text;
    changed = true;
  }
  // A missing key, a missing value and malformed text all arrive here as false, with the default
  // code kept.
  if (from_registry != nullptr) *from_registry = changed;
  return settings;
}
