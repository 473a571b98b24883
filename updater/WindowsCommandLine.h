// Command-line texts for programs that split their arguments by the Windows
// rules (the run time's own splitting).
#pragma once

#include <string>
#include <vector>

// One argument as the Windows rules read it back unchanged: quoted when empty,
// when it holds a space, tab or quote, or when always_quote is set (paths);
// backslashes before a quote, and at the end of a quoted text, doubled.
std::wstring QuoteWindowsArgument(const std::wstring& argument, bool always_quote = false);

// Arguments quoted and joined by single spaces.
std::wstring JoinWindowsArguments(const std::vector<std::wstring>& arguments);

