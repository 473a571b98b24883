// Writes the ZIP files of the unpacking tests that minizip's own writer makes.
// Built and run by make_minizip_archives.sh; the output is the same on every
// run, except the encrypted one, whose encryption header is random.
#include <minizip/zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds three test archives through minizip's writer from lists of members, each with a name,
// content, DOS attributes and an optional password. Write turns one list into one archive, and
// main calls it in turn, skipping the rest after a failure and returning 1. Fixed dates and
// computed content keep the unencrypted bytes repeatable.
struct Member {
  std::string name;
  std::string data;
  unsigned long external_attributes;
  const char* password;
};

// A linear congruential generator with a fixed seed. The mask to 31 bits gives the same sequence
// whether unsigned long has 32 or 64 bits. Each byte comes from bits 16 to 23, as the low bits
// repeat quickly: the first state is 1401261800, which gives 0x85.
std::string PseudoRandom(size_t size) {
  std::string out;
  unsigned long state = 11;
  while (out.size() < size) {
    state = (state * 1103515245UL + 12345UL) & 0x7FFFFFFFUL;
    out.push_back(static_cast<char>((state >> 16) & 0xFF));
  }
  return out;
}

bool Write(const std::string& path, const std::vector<Member>& members) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return false;
  for (const Member& member : members) {
    // Zeroing leaves dosDate at 0, so minizip takes the time from tmz_date set below.
    zip_fileinfo info{};
    info.tmz_date.tm_year = 2022;
    info.tmz_date.tm_mon = 2;  // March, counted from 0
    info.tmz_date.tm_mday = 4;
    info.tmz_date.tm_hour = 5;
    info.tmz_date.tm_min = 6;
    // DOS times count in steps of two seconds, so an even second is stored exactly.
    info.tmz_date.tm_sec = 8;
    info.external_fa = member.external_attributes;
    // minizip wants the CRC before the data when a password is given, because the encryption
    // header carries a check taken from it.
    const unsigned long crc =
        crc32(0L, reinterpret_cast<const Bytef*>(member.data.data()), static_cast<uInt>(member.data.size()));
    // Version made by 0: an MS-DOS host, so the DOS attribute bits count.
    if (zipOpenNewFileInZip4_64(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 0,
                                -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, member.password, crc, 0, 0,
                                0) != ZIP_OK ||
        zipWriteInFileInZip(zip, member.data.data(), static_cast<unsigned>(member.data.size())) != ZIP_OK ||
        zipCloseFileInZip(zip) != ZIP_OK) {
      zipClose(zip, nullptr);
      return false;
    }
  }
  // Closing writes the central directory, so a failure here means an unreadable archive even if
  // all members went in.
  return zipClose(zip, nullptr) == ZIP_OK;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? std::string(argv[1]) + "/" : std::string();
  const std::string description =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Package>\n    <PackageVer>1.2.3.4.05.06</PackageVer>\n"
      "    <PackageType>FULL</PackageType>\n    <CarrierList>\n"
      "        <Carrier id=\"101\" ver=\"1.2.3.4\">\n"
      "            <FWImage file=\"fw.fls\" ver=\"1.2.0.0\" />\n"
      "            <CustPack file=\"cust_101.fls\" ver=\"000.000\" />\n"
      "        </Carrier>\n    </CarrierList>\n</Package>\n";
  // 0x10 is the DOS directory bit and 0x20 the archive bit; "docs/" is an entry with no data.
  bool written = Write(folder + "minizip_package.zip", {
                                                           {"docs/", "", 0x10, nullptr},
                                                           {"package_info.xml", description, 0x20, nullptr},
                                                           {"fw.fls", PseudoRandom(40000), 0x20, nullptr},
                                                           {"cust_101.fls", "carrier settings\n", 0x20, nullptr},
                                                           {"docs/readme.txt", "read me\n", 0x20, nullptr},
                                                       });
  // The bits combine: read-only, hidden and archive make 0x23, system and archive 0x24, and
  // plain.txt has none.
  written = written && Write(folder + "minizip_dos_attributes.zip", {
                                                                        {"hidden_ro.txt", "h", 0x01 | 0x02 | 0x20, nullptr},
                                                                        {"system.txt", "s", 0x04 | 0x20, nullptr},
                                                                        {"plain.txt", "p", 0x00, nullptr},
                                                                    });
  written = written && Write(folder + "minizip_encrypted.zip", {{"secret.txt", "hidden words\n", 0x20, "letmein"}});
  if (!written) std::fprintf(stderr, "cannot write the archives\n");
  return written ? 0 : 1;
}
