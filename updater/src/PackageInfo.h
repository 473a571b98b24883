// The package description "package_info.xml" that every firmware package and
// the installed firmware database carry.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct CarrierInfo {
  std::string id;
  std::string ver;
  std::string fw_image_file;
  std::string fw_image_ver;
  std::string cust_pack_file;
  std::string cust_pack_ver;
};

struct PackageInfo {
  std::string package_ver;
  std::string package_type;
  std::vector<CarrierInfo> carriers;
};

constexpr const char* kPackageInfoFileName = "package_info.xml";

// Reads a description; an empty path reads the installed one (PreInstalled).
// False when the file does not parse or lacks PackageVer, PackageType or
// CarrierList. A missing FWImage, CustPack or attribute reads as empty text.
// A file outside the input bounds (size, nesting, attributes) is refused
// unparsed, and refusal (when given) names the bound.
bool ReadPackageInfo(const std::filesystem::path& path, PackageInfo& info, std::string* refusal = nullptr);

// Parses a description held in memory, with the same rules.
bool ParsePackageInfo(const std::string& text, PackageInfo& info, std::string* refusal = nullptr);

// Writes a description that reads back the same, replacing the file; false
// when it cannot be written or holds a text it cannot write so: one that is
// not UTF-8 (the file declares UTF-8), an attribute holding "&#x", or an
// element text that must go out verbatim (blanks the reader would condense)
// but holds "]]>" or a line end.
bool WritePackageInfo(const std::filesystem::path& path, const PackageInfo& info);

// Whether the writer can write every text of the description.
bool PackageInfoIsWritable(const PackageInfo& info);

// Whether the type marks a complete package ("FULL" in any letter case).
bool IsFullPackage(const PackageInfo& info);
