// Reads the input as an FLS2 image (plain, FFC-wrapped or NAND binary) and,
// when that works, writes the model back and reads the result again: every
// step must either work or throw a runtime error.
#include "Fls2Parser.h"
#include "FlsMetaFile.h"
#include "temp_folder.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

std::string scratch_path(const char* name) {
  // Removed at exit with everything the runs left in it.
  static const k270test::TempFolder folder;
  return folder / name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = scratch_path("input.fls");
  const std::string output = scratch_path("output.fls");
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::streambuf* saved_out = std::cout.rdbuf(nullptr);
  std::streambuf* saved_err = std::cerr.rdbuf(nullptr);
  try {
    qorv::fls::FlsMetaFile model;
    qorv::fls::Fls2Parser reader(model, input, 2);
    qorv::fls::Fls2Parser::save(model, output, 1);
    qorv::fls::FlsMetaFile again;
    qorv::fls::Fls2Parser second(again, output, 0);
  } catch (const std::runtime_error&) {
  }
  std::cout.rdbuf(saved_out);
  std::cerr.rdbuf(saved_err);
  std::cout.clear();
  std::cerr.clear();
  return 0;
}
