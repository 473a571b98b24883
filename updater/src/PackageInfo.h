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
bool ReadPackageInfo(const std::filesystem::path& path, PackageInfo& info);

// Parses a description held in memory, with the same rules.
bool ParsePackageInfo(const std::string& text, PackageInfo& info);

// Writes a description, replacing the file; false when it cannot be written
// or holds a text that is not UTF-8 (the file declares UTF-8).
bool WritePackageInfo(const std::filesystem::path& path, const PackageInfo& info);

// Whether every text of the description is UTF-8, as the writer needs.
bool PackageInfoIsWritable(const PackageInfo& info);

// Whether the type marks a complete package ("FULL" in any letter case).
bool IsFullPackage(const PackageInfo& info);
