// The detail lines that the FLS2 reader prints for each element it reads.
#pragma once

#include "Logger.h"
#include "StructParser.h"

#include <cstdint>
#include <string>

namespace qorv {
namespace fls {

// "0x" and eight upper-case digits, as element dumps print numbers.
std::string fls2_hex(uint64_t value);

// Each prints the type name, the record's lines and an empty line.
void log_tool_version(Logger& out, uint32_t type, uint32_t uid, const StructParser& body);
void log_memory_map(Logger& out, uint32_t uid, StructParser& body);
void log_download_data(Logger& out, uint32_t type, uint32_t uid, const StructParser& body);
void log_hardware(Logger& out, uint32_t uid, StructParser& body);
void log_nand_partitions(Logger& out, uint32_t uid, StructParser& body);
void log_security_pack(Logger& out, uint32_t uid, StructParser& body);
// Header lines only; entries follow through log_toc_entry.
void log_toc(Logger& out, uint32_t uid, const StructParser& body);
void log_toc_entry(Logger& out, uint32_t index, const StructParser& entry);
void log_code_word(Logger& out, uint32_t uid, const StructParser& body);
void log_injected_file(Logger& out, uint32_t type, uint32_t uid, const StructParser& body);
void log_version_data(Logger& out, uint32_t type, uint32_t uid, const StructParser& body);

}  // namespace fls
}  // namespace qorv
