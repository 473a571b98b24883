/*
 * Holds the flashless option as an active mark, a folder copy and flags, which each set call
 * rewrites together.
 */
#include "flashless_option.h"

#include "fls_access.h"

#include <cstdio>

namespace {

bool g_active = false;
char g_folder[kFlsAccessNvmFolderSize + 1] = {};
uint32_t g_flags = 0;

}  // namespace

void flashless_option_set(const char* nvm_folder, uint32_t flags) {
  g_active = nvm_folder != nullptr;
  // The copy is cut to kFlsAccessNvmFolderSize characters and is terminated even then.
  std::snprintf(g_folder, sizeof g_folder, "%s", nvm_folder != nullptr ? nvm_folder : "");
  g_flags = nvm_folder != nullptr ? flags : 0;
}

bool flashless_option_active() { return g_active; }

const char* flashless_option_folder() { return g_folder; }

uint32_t flashless_option_flags() { return g_flags; }
