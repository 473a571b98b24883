// Dotted version texts of firmware packages and carriers.
#pragma once

#include <cstddef>
#include <string>

// Results of SplitField.
enum SplitFieldResult {
  kSplitFound = 0,
  kSplitEmptyText = 1,
  kSplitEmptyDelimiter = 2,
  kSplitTooFewFields = 3,
};

// The n-th field (counted from 1) of text between delimiters; empty pieces
// count as fields. Only on kSplitFound are field and length written.
int SplitField(const std::string& text, const std::string& delimiter, int n, std::string& field, size_t& length);

// Whether the newer version is not older than the older one. Operation 3
// compares fields 1 to 4, operations 1, 2 and 4 fields 5 and 6, each read as
// a hexadecimal number; any other operation gives true.
bool VersionNotOlder(int operation, const std::string& older, const std::string& newer);

// The update run's two forms: whole packages, and carriers (where an installed
// carrier without a version accepts any new one).
bool PackageVersionNotOlder(const std::string& installed, const std::string& candidate);
bool CarrierVersionNotOlder(const std::string& installed, const std::string& candidate);
