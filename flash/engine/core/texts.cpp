/*
 * Builds messages from the text tables: text_format looks up a pattern, expands it one conversion
 * at a time and returns a shared buffer that the next call overwrites. Coded mode replaces the
 * wording with the table, the index and the arguments. A failed lookup gives an empty pattern, so
 * the result is empty or, when coded, just the two numbers.
 */
#include "texts.h"

#include "texts_tables.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

char g_text[kTextFormatSize];
std::atomic<bool> g_coded{false};

const char* psi_row_text(uint32_t code) {
  // PSI codes are searched for, not used as an index, and a row with a null name ends the table.
  for (const PsiErrorRow* row = kPsiErrors; row->name != nullptr; ++row) {
    if (row->code == code) return row->text;
  }
  return nullptr;
}

const char* template_of(int table, int index) {
  if (table == TEXT_TABLE_PSI) {
    const char* text = psi_row_text(static_cast<uint32_t>(index));
    return text != nullptr ? text : "";
  }
  if (index < 0 || index >= kTextTableSize) return "";
  if (table == TEXT_TABLE_LAYER) return kLayerTexts[index];
  if (table == TEXT_TABLE_INFO) return kInfoTexts[index];
  return "";
}

// Appends without ever passing the 399-character limit.
void append(std::string& out, const char* text, size_t length) {
  // The subtraction cannot wrap, because out grows only through this function. With 390 characters
  // held, 9 more fit and the rest is cut.
  const size_t room = kTextFormatSize - 1 - out.size();
  out.append(text, length < room ? length : room);
}

// strchr also finds the terminator, so callers must test for the end of the text first.
bool is_flag_or_width(char c) { return std::strchr("-+ #0123456789.lhjztL", c) != nullptr; }

}  // namespace

// Pattern "Port %d" at table 1, index 75, with argument 3 gives "Port 3", or "1|75|%d|3" when
// coded.
const char* text_format(int table, int index, ...) {
  const char* pattern = template_of(table, index);
  const bool coded = g_coded;
  std::string out;
  if (coded) {
    char head[32];
    std::snprintf(head, sizeof(head), "%d|%d", table, index);
    append(out, head, std::strlen(head));
  }
  va_list args;
  va_start(args, index);
  for (const char* p = pattern; *p != '\0';) {
    if (*p != '%') {
      const char* next = std::strchr(p, '%');
      const size_t length = next != nullptr ? static_cast<size_t>(next - p) : std::strlen(p);
      if (!coded) append(out, p, length);
      p += length;
      continue;
    }
    const char* start = p++;
    while (*p != '\0' && is_flag_or_width(*p)) ++p;
    if (*p == '\0') {
      // A pattern that ends inside a conversion is copied as it stands, and no argument is read
      // for it.
      if (!coded) append(out, start, static_cast<size_t>(p - start));
      break;
    }
    const char letter = *p++;
    std::string spec(start, static_cast<size_t>(p - start));
    // Length modifiers are dropped: every integer argument is 32 bits wide.
    std::string clean;
    for (char c : spec) {
      if (std::strchr("lhjztL", c) == nullptr) clean += c;
    }
    char value[kTextFormatSize];
    value[0] = '\0';
    switch (letter) {
      case 'd':
      case 'i':
      case 'c':
        // The type read must match what the caller passed, since each read also moves on to the
        // next argument.
        std::snprintf(value, sizeof(value), clean.c_str(), va_arg(args, int));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        std::snprintf(value, sizeof(value), clean.c_str(), va_arg(args, unsigned));
        break;
      case 's': {
        const char* text = va_arg(args, const char*);
        std::snprintf(value, sizeof(value), clean.c_str(), text != nullptr ? text : "(null)");
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
        std::snprintf(value, sizeof(value), clean.c_str(), va_arg(args, double));
        break;
      case '%':
        std::strcpy(value, "%");
        break;
      default:  // anything else (including %n) is copied, never executed
        if (!coded) append(out, spec.c_str(), spec.size());
        continue;
    }
    if (coded) {
      // "%%" takes no argument, so it leaves nothing in the coded form.
      if (letter == '%') continue;
      append(out, "|", 1);
      append(out, spec.c_str(), spec.size());
      append(out, "|", 1);
    }
    append(out, value, std::strlen(value));
  }
  va_end(args);
  // The append limit guarantees that the text and its terminator fit.
  std::memcpy(g_text, out.c_str(), out.size() + 1);
  return g_text;
}

const char* text_raw(int table, int index) { return template_of(table, index); }

const char* psi_error_text(uint32_t code) {
  const char* text = psi_row_text(code);
  return text != nullptr ? text : "Unknown error code";
}

void text_set_coded(bool coded) { g_coded = coded; }
bool text_coded() { return g_coded; }
