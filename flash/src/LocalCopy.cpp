#include "LocalCopy.h"

#include "Error.h"
#include "FileIO.h"

#include "platform/files.h"

#include <random>

namespace qorv {

LocalCopy::~LocalCopy() {
  file_io_remove(file_);
  if (!own_folder_.empty()) file_io_remove_tree(own_folder_.c_str());
}

std::string LocalCopy::make_private_folder() {
  const std::string temp_folder = make_temp_dir("");
  // Once named, the temp folder is not created again when the base changes.
  if (!file_io_is_dir(temp_folder.c_str())) file_io_make_path(temp_folder.c_str());
  // Two objects may copy files of the same name (one image opened on two
  // channels): each copy gets a folder no other object uses.
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kAlphabet) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string folder = temp_folder + "copy-";
    for (int i = 0; i < 8; ++i) folder += kAlphabet[pick(source)];
    if (platform::create_directory(folder.c_str())) return folder;
    if (!platform::path_status(folder.c_str()).exists) break;  // not a name clash
  }
  QORV_THROW("Could not create a folder for a local copy in " + temp_folder + ": " +
             file_io_last_error_text(false));
}

}  // namespace qorv
