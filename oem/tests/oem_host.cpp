// A host program of our own: loads the library by name, as the outside host
// does, and calls the exports its arguments name, printing one line each.
//   get <type>                 "get <result> <value> <enabled byte>"
//   set <type> <value> <0|1>   "set <result>"
//   id                         "id <carrier id>"
//   flash <image> <nvm>        "flash <Result> <FlashModemImage> <FlashNVMImage>"
//   package <current> <new>    "package <result>"
//   carrier <current> <new>    "carrier <result>"
//   repeat <n> <call...>       the next call n times
//   exports                    "export <ordinal> <name>" from the export table
//   sta                        (Windows) binds this thread to a single-threaded apartment
// Outputs the library must leave alone start as value 3735928559 and
// enabled byte 90.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#else
#include <dlfcn.h>
#endif

namespace {

struct FlashResult {
  uint8_t Result;
  uint8_t FlashModemImage;
  uint8_t FlashNVMImage;
};

using FlashCheck = FlashResult (*)(const char*, const char*);
using CarrierCheck = bool (*)(const char*, const char*, const char*);
using PackageCheck = bool (*)(const char*, const char*);
using GetSwitch = bool (*)(int32_t, uint32_t*, bool*);
using GetId = int32_t (*)();
using SetSwitch = bool (*)(int32_t, uint32_t, bool);

const char* const kNames[] = {
    "OEM_Check_If_FlashCurrentCarrier", "OEM_Check_If_UpdateCurrentCarrierInPackage",
    "OEM_Check_If_UpdateCurrentPackage", "OEM_GetCarrierSwitch",
    "OEM_GetCurrentCarrierID",          "OEM_SetCarrierSwitch",
};

#ifdef _WIN32
using Library = HMODULE;
Library load() { return LoadLibraryA("Oem.dll"); }
void* find(Library library, const char* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); }

// Names and ordinals as the export directory of the loaded image gives them;
// each ordinal must lead to the same function as its name.
void print_exports(Library library) {
  const auto* base = reinterpret_cast<const unsigned char*>(library);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + directory->AddressOfNameOrdinals);
  std::printf("functions %lu\n", static_cast<unsigned long>(directory->NumberOfFunctions));
  for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
    const char* name = reinterpret_cast<const char*>(base + names[i]);
    const unsigned ordinal = directory->Base + ordinals[i];
    const bool same = GetProcAddress(library, MAKEINTRESOURCEA(ordinal)) == GetProcAddress(library, name);
    std::printf("export %u %s%s\n", ordinal, name, same ? "" : " (ordinal leads elsewhere)");
  }
}
#else
using Library = void*;
// Found beside this program (its run path is its own folder).
Library load() { return dlopen("Oem.so", RTLD_NOW | RTLD_LOCAL); }
void* find(Library library, const char* name) { return dlsym(library, name); }

// A shared object has no ordinals: the names in order of the table.
void print_exports(Library library) {
  unsigned ordinal = 0;
  for (const char* name : kNames) {
    ++ordinal;
    if (find(library, name) != nullptr) std::printf("export %u %s\n", ordinal, name);
  }
}
#endif

template <typename Function>
Function get(Library library, const char* name) {
  return reinterpret_cast<Function>(find(library, name));
}

}  // namespace

int main(int argc, char** argv) {
  Library library = load();
  if (library == nullptr) {
#ifdef _WIN32
    std::printf("cannot load the library\n");
#else
    std::printf("cannot load the library: %s\n", dlerror());
#endif
    return 2;
  }
  for (const char* name : kNames) {
    if (find(library, name) == nullptr) {
      std::printf("missing %s\n", name);
      return 3;
    }
  }
  auto flash = get<FlashCheck>(library, kNames[0]);
  auto carrier = get<CarrierCheck>(library, kNames[1]);
  auto package = get<PackageCheck>(library, kNames[2]);
  auto get_switch = get<GetSwitch>(library, kNames[3]);
  auto get_id = get<GetId>(library, kNames[4]);
  auto set_switch = get<SetSwitch>(library, kNames[5]);

  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string call = argv[i];
    auto argument = [&](int n) -> const char* { return i + n < argc ? argv[i + n] : ""; };
    if (call == "repeat") {
      repeat = std::atoi(argument(1));
      ++i;
      continue;
    }
    int used = 0;
    for (int round = 0; round < repeat; ++round) {
      if (call == "get") {
        uint32_t value = 0xDEADBEEF;
        unsigned char enabled = 90;
        const bool result = get_switch(std::atoi(argument(1)), &value, reinterpret_cast<bool*>(&enabled));
        std::printf("get %d %lu %u\n", result ? 1 : 0, static_cast<unsigned long>(value), enabled);
        used = 1;
      } else if (call == "set") {
        const auto value = static_cast<uint32_t>(std::strtoul(argument(2), nullptr, 10));
        const bool result = set_switch(std::atoi(argument(1)), value, std::atoi(argument(3)) != 0);
        std::printf("set %d\n", result ? 1 : 0);
        used = 3;
      } else if (call == "id") {
        std::printf("id %d\n", static_cast<int>(get_id()));
      } else if (call == "flash") {
        const FlashResult result = flash(argument(1), argument(2));
        std::printf("flash %u %u %u\n", result.Result, result.FlashModemImage, result.FlashNVMImage);
        used = 2;
      } else if (call == "package") {
        std::printf("package %d\n", package(argument(1), argument(2)) ? 1 : 0);
        used = 2;
      } else if (call == "carrier") {
        std::printf("carrier %d\n", carrier("", argument(1), argument(2)) ? 1 : 0);
        used = 2;
      } else if (call == "exports") {
        print_exports(library);
#ifdef _WIN32
      } else if (call == "sta") {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#endif
      } else {
        std::printf("unknown call %s\n", call.c_str());
        return 4;
      }
      std::fflush(stdout);
    }
    i += used;
    repeat = 1;
  }
  return 0;
}
