// Builds report texts from the numbered tables, in plain or coded form.
#pragma once

#include <cstdint>

enum TextTable : int {
  TEXT_TABLE_LAYER = 0,
  TEXT_TABLE_INFO = 2,
  TEXT_TABLE_PSI = 3,
};

constexpr int kTextFormatSize = 400;

// The entry formatted with its arguments (%s takes a text pointer, the other
// integer conversions a 32-bit number, e/f/g a double) in one shared buffer
// valid until the next call. Coded form: "<table>|<index>" then "|<spec>|<value>"
// per conversion.
const char* text_format(int table, int index, ...);
const char* text_raw(int table, int index);
const char* psi_error_text(uint32_t code);

void text_set_coded(bool coded);
bool text_coded();
