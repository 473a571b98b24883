// AT replies from the module through every parser operation.
#include "tools/IGlobalTools.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

// Hands one fuzz input as raw bytes to a parser obtained by interface id, then releases it.
// Results are dropped, since only a crash or sanitizer report matters; without a parser the input
// is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  void* object = nullptr;
  if (!GetToolObject(IID_IAtParser, &object)) return 0;
  auto* parser = static_cast<IGlobalTools::IAtParser*>(object);
  std::string out;
  parser->CopyResponse(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), out);
  const std::string text(reinterpret_cast<const char*>(data), size);
  parser->HexToDec(text);
  parser->GetBetween(text, ": ", "\r\n");
  parser->KeepChars(text, "0123456789,");
  std::list<std::string> parts;
  parser->Split(text, ",", parts);
  parser->Release();
  return 0;
}
