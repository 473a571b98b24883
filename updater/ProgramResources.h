// The program's embedded resources (custom types, found by id and type).
// Windows: the resource section. Native: the same files compiled in.
#pragma once

#include <functional>
#include <string>

constexpr int kResourcePlainPackage = 173;   // "FLZ"
constexpr int kResourceSecurePackage = 174;  // "FLZS"
constexpr int kResourcePackageInfo = 181;    // "PKXML"

// Fills bytes; false when the program has no such resource.
bool FindProgramResource(int id, const char* type, std::string& bytes);

using ResourceSource = std::function<bool(int id, const char* type, std::string& bytes)>;
