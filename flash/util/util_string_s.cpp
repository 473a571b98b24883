/*
 * Wraps the C text routines with checks on pointers and sizes. A violation goes through report,
 * which prints one line and hands the code back, so a caller can print and return in one
 * statement. The copying forms share prepare_copy for their checks. The appending forms find the
 * end of the existing text and give the remaining space to the copying forms, so a failed append
 * prints a line from both layers, each under its own routine name.
 */
#include "util_string_s.h"

#include <cstdio>
#include <cstring>

namespace {

// Line numbers and the source name are part of the report text that hosts see.
constexpr const char* kReportSource = "src\\util_string_s";
constexpr int kLineStrnlen = 150;
constexpr int kLineStrcpy = 227;
constexpr int kLineStrncpy = 300;
constexpr int kLineSprintf = 381;
constexpr int kLineSprintfValist = 421;
constexpr int kLineStrcat = 515;
constexpr int kLineStrncat = 538;
constexpr int kLineStrchr = 552;
constexpr int kLineStrrchr = 570;
constexpr int kLineStrcmp = 643;
constexpr int kLineStrstr = 673;

util_err_t report(util_err_t code, const char* routine, int line) {
  std::printf("SSTR: %s in %s (%s line %d)\n", util_error_name(code), routine, kReportSource, line);
  return code;
}

int bounded_print(char* out, int size, const char* format, va_list args, const char* routine,
                  int line) {
  if (out == nullptr || format == nullptr) {
    report(UTIL_EINVAL, routine, line);
    return 0;
  }
  // The size is signed so that a negative one is caught here, before the cast would turn it into a
  // huge size_t.
  if (size <= 0) {
    report(UTIL_ERANGE, routine, line);
    return 0;
  }
  const int length = std::vsnprintf(out, static_cast<size_t>(size), format, args);
  // vsnprintf returns the length the full text needs, without the NUL. With size 8, 7 characters
  // fit and 8 do not; a text that does not fit is dropped whole, not cut.
  if (length >= 0 && length < size) return length;
  out[0] = '\0';
  report(UTIL_ERANGE, routine, line);
  return 0;
}

// The part of a copy shared by the bounded and counted forms: out is checked
// and emptied, the source checked. Returns UTIL_NO_ERROR when the copy may go on.
util_err_t prepare_copy(char* out, size_t size, const char* source, const char* routine,
                        int line) {
  // The size is tested before the pointer because a full append buffer arrives here with size 0
  // and an out just past its end, which must not be written.
  if (size == 0) return report(UTIL_ERANGE, routine, line);
  if (out == nullptr) return report(UTIL_EINVAL, routine, line);
  // Emptying first means a null source still leaves a terminated text. It also means a source
  // starting at out would be read as empty.
  out[0] = '\0';
  if (source == nullptr) {
    util_err_t error = UTIL_NO_ERROR;
    // Called for its null check alone: it prints its own line and sets error to UTIL_EINVAL.
    util_strnlen_s_op(source, 0, false, &error);
    return report(error, routine, line);
  }
  return UTIL_NO_ERROR;
}

// util_strnlen_s_op takes a long and rejects negative limits, so a larger size is clamped instead
// of turning negative.
long size_bound(size_t size) {
  constexpr size_t kMax = static_cast<size_t>(__LONG_MAX__);
  return static_cast<long>(size < kMax ? size : kMax);
}

}  // namespace

const char* util_error_name(util_err_t code) {
  switch (code) {
    case UTIL_NO_ERROR: return "[String Util]UTIL_NO_ERROR";
    case UTIL_EINVAL: return "[String Util]UTIL_EINVAL";
    case UTIL_ERANGE: return "[String Util]UTIL_ERANGE";
    case UTIL_EFILE: return "[String Util]UTIL_EFILE";
    default: return "[String Util]UNKNOWN";
  }
}

int util_sprintf_s(char* out, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = bounded_print(out, size, format, args, "util_sprintf_s", kLineSprintf);
  va_end(args);
  return length;
}

int util_sprintf_s_valist(char* out, int size, const char* format, va_list args) {
  return bounded_print(out, size, format, args, "util_sprintf_s_valist", kLineSprintfValist);
}

size_t util_strnlen_s_op(const char* text, long maximum, bool bounded, util_err_t* error) {
  util_err_t code = UTIL_NO_ERROR;
  size_t length = 0;
  if (text == nullptr) {
    code = report(UTIL_EINVAL, "util_strnlen_s_op", kLineStrnlen);
  } else if (bounded && maximum < 0) {
    code = report(UTIL_ERANGE, "util_strnlen_s_op", kLineStrnlen);
  } else if (bounded) {
    // The limit is compared before the character is read, so text[limit] is not touched and the
    // text needs no NUL within the limit.
    const size_t limit = static_cast<size_t>(maximum);
    while (length < limit && text[length] != '\0') ++length;
  } else {
    length = std::strlen(text);
  }
  if (error != nullptr) *error = code;
  return length;
}

util_err_t util_strcpy_s(char* out, size_t size, const char* source) {
  const util_err_t error = prepare_copy(out, size, source, "util_strcpy_s", kLineStrcpy);
  if (error != UTIL_NO_ERROR) return error;
  const size_t length = util_strnlen_s_op(source, size_bound(size), true, nullptr);
  // A length equal to size means no NUL was found in range. "abcdef" into 4 bytes measures 4,
  // copies "abc" and returns UTIL_ERANGE.
  const size_t copied = length < size ? length : size - 1;
  std::memcpy(out, source, copied);
  out[copied] = '\0';
  return length < size ? UTIL_NO_ERROR : report(UTIL_ERANGE, "util_strcpy_s", kLineStrcpy);
}

util_err_t util_strncpy_s(char* out, size_t size, const char* source, long count) {
  const util_err_t error = prepare_copy(out, size, source, "util_strncpy_s", kLineStrncpy);
  if (error != UTIL_NO_ERROR) return error;
  // -1 is the one negative count with a meaning; out is already empty when another is refused.
  if (count < -1) return report(UTIL_ERANGE, "util_strncpy_s", kLineStrncpy);
  const long bound = count == -1 ? size_bound(size) : count;
  const size_t measured = util_strnlen_s_op(source, bound, true, nullptr);
  // The count may exceed the space: "abcdef" with size 4 and count 5 measures 5 but copies "abc"
  // and returns UTIL_EINVAL. With count 3 the same "abc" is a full success.
  const size_t copied = measured < size ? measured : size - 1;
  std::memcpy(out, source, copied);
  out[copied] = '\0';
  // The whole-source count asks for the cut: no code and no report line, since
  // that line would land on the output that hosts of the tools parse.
  if (count == -1 || measured < size) return UTIL_NO_ERROR;
  return report(UTIL_EINVAL, "util_strncpy_s", kLineStrncpy);
}

util_err_t util_strcat_s(char* out, size_t size, const char* source) {
  util_err_t error = UTIL_NO_ERROR;
  const size_t used = util_strnlen_s_op(out, size_bound(size), true, &error);
  if (error != UTIL_NO_ERROR) return report(error, "util_strcat_s", kLineStrcat);
  // With "abc" in 8 bytes, used is 3 and 5 bytes remain, room for 4 characters and the NUL.
  // Without a NUL in out, used equals size and the copy is refused with UTIL_ERANGE.
  error = util_strcpy_s(out + used, size - used, source);
  return error == UTIL_NO_ERROR ? error : report(error, "util_strcat_s", kLineStrcat);
}

util_err_t util_strncat_s(char* out, size_t size, const char* source, long count) {
  util_err_t error = UTIL_NO_ERROR;
  const size_t used = util_strnlen_s_op(out, size_bound(size), true, &error);
  if (error != UTIL_NO_ERROR) return report(error, "util_strncat_s", kLineStrncat);
  // The count limits only the appended part, not the total; -1 cuts to the remaining space without
  // a report.
  error = util_strncpy_s(out + used, size - used, source, count);
  return error == UTIL_NO_ERROR ? error : report(error, "util_strncat_s", kLineStrncat);
}

char* util_strchr_s(const char* text, int character) {
  if (text == nullptr) {
    report(UTIL_EINVAL, "util_strchr_s", kLineStrchr);
    return nullptr;
  }
  // Searching for '\0' finds the terminator, not null.
  return const_cast<char*>(std::strchr(text, character));
}

char* util_strrchr_s(const char* text, int character) {
  if (text == nullptr) {
    report(UTIL_EINVAL, "util_strrchr_s", kLineStrrchr);
    return nullptr;
  }
  return const_cast<char*>(std::strrchr(text, character));
}

int util_strcmp_s(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) {
    report(UTIL_EINVAL, "util_strcmp_s", kLineStrcmp);
    return 3;
  }
  const int order = std::strcmp(a, b);  // compares as unsigned char
  return order == 0 ? 0 : (order < 0 ? 1 : 2);
}

char* util_strstr_s(const char* text, const char* part) {
  if (text == nullptr || part == nullptr) {
    report(UTIL_EINVAL, "util_strstr_s", kLineStrstr);
    return nullptr;
  }
  // An empty part matches at the start and returns text itself.
  return const_cast<char*>(std::strstr(text, part));
}
