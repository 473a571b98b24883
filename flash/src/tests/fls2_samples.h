// Sample FLS2 images for the reader, writer and round-trip tests.
#pragma once

#include "fls2_fixture.h"

namespace k270test {

// Two download files with odd-length and multi-region data, partitions, an
// injected PSI, version texts and sec packs whose load maps hit a mapped
// area and miss another.
inline Fls2Image full_image(Bytes prefix = Bytes()) {
  Fls2Image image(std::move(prefix));
  image.tool_version(3, 0x20003, 0x30000);
  image.tool_version(26, 0x1, 0x2);
  image.hardware(3, 0x4000000, 921600, 1);
  image.memory_map({{0x1000, 0x100, 4, 0x10000, "CODE"},
                    {0x2000, 0x80, 5, 0, "CUST"},
                    {0x9000, 0, 6, 0, "EMPTY_LEN"},
                    {0xA000, 0x10, 6, 0, ""}},
                   0x40000000, 0x1234);
  image.nand_partitions(0xABCD, {{0, {7, 1, 2, 3, 4, 5, 6, 8, 9, 0x100}}, {5, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0x200}}});
  image.toc({{0, 4, "dir\\sub/modem_code.fls"}, {1, 5, "cust.bin"}});
  image.injected(18, text_bytes("PSI-IMAGE"));
  image.version_data(20, 0, text_bytes(std::string("1.0.7\0", 6)));
  image.version_data(21, 0, text_bytes("P1"));
  image.download_data(0, 0, pattern(5, 0x10));
  image.download_data(0, 1, pattern(8, 0x20));
  image.sec_pack(0, 4, {{0x1000, 0x100, 5, 0x10000}, {0x3000, 0x40, 8, 0}});
  image.download_data(1, 0, pattern(0x80, 0x30));
  image.sec_pack(1, 5, {{0x2000, 0x80, 0x80, 0}});
  image.code_word();
  image.end();
  return image;
}

// An FFC wrapper of 0x40 bytes whose big-endian offset names the FLS2 header.
inline Bytes ffc_prefix() {
  Bytes prefix = pattern(0x40, 0x55);
  put32(prefix, 0, 0xED1D6491);
  prefix[0x26] = 0x00;
  prefix[0x27] = 0x00;
  prefix[0x28] = 0x00;
  prefix[0x29] = 0x40;
  return prefix;
}

// A binary of prefix_size bytes, the stream, and the trailer naming its offset.
inline Bytes nand_bin_image(size_t prefix_size) {
  Fls2Image image(pattern(prefix_size, 0x77));
  image.hardware(2, 0, 0, 1);
  image.toc({{0, 4, "code.fls"}});
  image.download_data(0, 0, pattern(12, 0x01));
  image.end();
  Bytes trailer(8, 0xEE);
  put32(trailer, 0, static_cast<uint32_t>(prefix_size));
  image.bytes.insert(image.bytes.end(), trailer.begin(), trailer.end());
  return image.bytes;
}

}  // namespace k270test
