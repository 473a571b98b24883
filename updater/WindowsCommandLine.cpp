#include "WindowsCommandLine.h"

std::wstring QuoteWindowsArgument(const std::wstring& argument, bool always_quote) {
  if (!always_quote && !argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each becomes two, and the
    // quote gets one of its own.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring JoinWindowsArguments(const std::vector<std::wstring>& arguments) {
  std::wstring out;
  for (const std::wstring& argument : arguments) {
    if (!out.empty()) out += L' ';
    out += QuoteWindowsArgument(argument);
  }
  return out;
}
