// Bounded text routines of the plain-function code: they never write past the
// given size, always leave a terminated text and report misuse on stdout.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

typedef uint32_t util_err_t;

enum : util_err_t {
  UTIL_NO_ERROR = 0,
  UTIL_EINVAL = 1,
  UTIL_ERANGE = 2,
  UTIL_EFILE = 3,
};

// Length written, 0 on error (out emptied when the text does not fit).
int util_sprintf_s(char* out, int size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
int util_sprintf_s_valist(char* out, int size, const char* format, va_list args);

// Length of text; when bounded, counting stops at maximum.
size_t util_strnlen_s_op(const char* text, long maximum, bool bounded, util_err_t* error);

util_err_t util_strcpy_s(char* out, size_t size, const char* source);
// count -1 copies the whole source (cut to the size).
util_err_t util_strncpy_s(char* out, size_t size, const char* source, long count);
util_err_t util_strcat_s(char* out, size_t size, const char* source);
util_err_t util_strncat_s(char* out, size_t size, const char* source, long count);

char* util_strchr_s(const char* text, int character);
char* util_strrchr_s(const char* text, int character);
// 0 equal, 1 a sorts first, 2 b sorts first, 3 when either is null.
int util_strcmp_s(const char* a, const char* b);
char* util_strstr_s(const char* text, const char* part);

// Text of an error code as the violation report prints it.
const char* util_error_name(util_err_t code);
