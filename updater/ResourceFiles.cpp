/*
 * Copies embedded resources to disk in one pattern: load the bytes, refuse missing or empty ones,
 * then write them through WriteFileWhole. The two SaveResourceFilesEx functions first make their
 * folder chain and log each stage, while ExtractResourceFile makes no folder and logs only
 * failures. Since loading comes before writing, a missing or empty resource never touches a file
 * already at the target.
 */
#include "ResourceFiles.h"

#include "platform/files.h"

#include <cstdio>

namespace {

// create_directory makes one level only, so the chain must list a parent before its children.
// Errors are dropped here; a folder that is still missing shows up later as a failed write.
void MakeFolders(const std::vector<std::filesystem::path>& chain) {
  for (const std::filesystem::path& folder : chain) {
    std::error_code ignored;
    if (!std::filesystem::is_directory(folder, ignored)) std::filesystem::create_directory(folder, ignored);
  }
}

// The resource's bytes; false (logged) when it is missing or empty.
bool LoadResource(CAppLog& log, const ResourceSource& resources, int id, const char* type, std::string& bytes) {
  if (!resources(id, type, bytes)) {
    log.Write(CAppLog::kNormalLevel, "FindResource error=0x%X",
                     static_cast<unsigned>(platform::last_error_code()));
    return false;
  }
  if (bytes.empty()) {
    log.Write(CAppLog::kNormalLevel, "LoadResource ==NULL or SizeofResource =0x%X", 0u);
    return false;
  }
  return true;
}

bool WriteResource(const ResourceWriter& writer, const std::filesystem::path& target, const std::string& bytes) {
  writer.log.Write(CAppLog::kNormalLevel, "SaveResourceFilesEx to %s ", PathText(target).c_str());
  if (WriteFileWhole(target, bytes)) return true;
  writer.log.Write(CAppLog::kNormalLevel, "Write %s fail, error=%lu", PathText(target).c_str(),
                   platform::last_error_code());
  return false;
}

}  // namespace

bool WriteFileWhole(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::path temporary = path;
  // The suffix is appended to the full name, so x.flz becomes x.flz.part in the same folder, where
  // a rename need not copy data.
  temporary += ".part";
  std::FILE* file = platform::open_file(temporary, "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Both calls stand left of && so that they run even after a short write: the file must be closed
  // before it is renamed or removed, and a full disk may show up only on flush or close.
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  ok = ok && platform::replace_file_path(temporary, path);
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
  }
  return ok;
}

bool SaveResourceFilesEx_xml(const ResourceWriter& writer, const std::string& name, int id, const char* type) {
  writer.log.Write(CAppLog::kNormalLevel, "SaveResourceFilesEx_xml Enter ");
  MakeFolders(writer.folders.database_chain);
  std::string bytes;
  if (!LoadResource(writer.log, writer.resources, id, type, bytes)) return false;
  if (!WriteResource(writer, writer.folders.preinstalled / name, bytes)) return false;
  writer.log.Write(CAppLog::kNormalLevel, "SaveResourceFilesEx_xml Done ");
  return true;
}

bool SaveResourceFilesEx(const ResourceWriter& writer, const std::string& name, int id, const char* type) {
  writer.log.Write(CAppLog::kNormalLevel, "SaveResourceFilesEx Enter ");
  MakeFolders(writer.folders.staging_chain);
  const std::filesystem::path target = writer.folders.staging / name;
  // Checked before the resource is loaded: with FirmwarePacket.flz already staged, the call
  // succeeds even if the program holds no such resource. Other names are overwritten each time.
  if (name == "FirmwarePacket.flz" || name == "FirmwarePacket_sec.flz") {
    // The switch service owns a staged package once it is there.
    std::error_code ignored;
    if (std::filesystem::exists(target, ignored)) {
      writer.log.Write(CAppLog::kNormalLevel, "flz file exist,no need copy again");
      return true;
    }
    writer.log.Write(CAppLog::kNormalLevel, "flz file not exist,copy it");
  }
  std::string bytes;
  if (!LoadResource(writer.log, writer.resources, id, type, bytes)) return false;
  if (!WriteResource(writer, target, bytes)) return false;
  writer.log.Write(CAppLog::kNormalLevel, "SaveResourceFilesEx Done ");
  return true;
}

bool ExtractResourceFile(CAppLog& log, const ResourceSource& resources, const std::filesystem::path& folder,
                         const std::string& name, int id, const char* type) {
  std::string bytes;
  if (!LoadResource(log, resources, id, type, bytes)) return false;
  const std::filesystem::path target = folder / name;
  if (WriteFileWhole(target, bytes)) return true;
  log.Write(CAppLog::kNormalLevel, "Write %s fail, error=%lu", PathText(target).c_str(), platform::last_error_code());
  return false;
}
