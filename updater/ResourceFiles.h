// Writes the program's resources where the firmware-switch service reads
// them: the default package description into the database, a firmware
// package into the staging folder.
#pragma once

#include "CAppLog.h"
#include "FirmwareFolders.h"
#include "ProgramResources.h"

#include <filesystem>
#include <string>

struct ResourceWriter {
  CAppLog& log;
  const ResourceSource& resources;
  const FirmwareFolders& folders;
};

// Into the PreInstalled folder, replacing a file there.
bool SaveResourceFilesEx_xml(const ResourceWriter& writer, const std::string& name, int id, const char* type);
// Into the staging folder; a staged package that exists already is left as it is.
bool SaveResourceFilesEx(const ResourceWriter& writer, const std::string& name, int id, const char* type);

// Into the given folder, always (re)written; logs nothing on success.
bool ExtractResourceFile(CAppLog& log, const ResourceSource& resources, const std::filesystem::path& folder,
                         const std::string& name, int id, const char* type);

// Writes bytes through a temporary file beside path and a rename, so the
// reader never sees a torn file; false on any failure (nothing left behind).
bool WriteFileWhole(const std::filesystem::path& path, const std::string& bytes);
