// The engine's numbered message tables.
#pragma once

#include <cstdint>

constexpr int kTextTableSize = 300;

struct PsiErrorRow {
  uint32_t code;
  const char* name;  // null ends the table
  const char* text;
};

extern const char* const kLayerTexts[kTextTableSize];
extern const char* const kInfoTexts[kTextTableSize];
extern const PsiErrorRow kPsiErrors[];
