// Extraction of a 64 MiB deflated ZIP member (read, inflate, CRC-32 check)
// against plain raw zlib inflate of the same compressed bytes from memory.
// BM_ZipExtract reports "vs_zlib": zlib's time over the extraction's, both
// measured in this run (goal: at least 0.9). Google Benchmark prints it with
// a "/s" suffix because it is kept as a rate; the number is the plain ratio.
#include "ZIP.h"

#include "platform/clock.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr size_t kMemberSize = 64u * 1024 * 1024;
const char kMemberName[] = "image.fls";

// Text-like bytes that deflate about four to one.
std::vector<uint8_t> member_bytes() {
  static const char* const words[] = {"psi ", "ebl ", "region ", "0x00A0 ", "boot ", "nvm ", "flash ", "\n"};
  std::vector<uint8_t> bytes;
  bytes.reserve(kMemberSize);
  uint32_t state = 270;
  while (bytes.size() < kMemberSize) {
    state = state * 1664525u + 1013904223u;
    const char* word = words[(state >> 24) & 7];
    // A stray byte, for about one state in 16, breaks up the repeated words so that they do not
    // compress too well.
    if ((state & 0xF00) == 0) bytes.push_back(static_cast<uint8_t>(state >> 16));
    // The size test inside the loop cuts the last word short, so the result is exactly kMemberSize
    // bytes.
    for (const char* c = word; *c != '\0' && bytes.size() < kMemberSize; ++c) bytes.push_back(static_cast<uint8_t>(*c));
  }
  return bytes;
}

// Negative window bits give a bare deflate stream without zlib header or trailer, the form a ZIP
// member holds. The buffer has deflateBound's size, so a single Z_FINISH call must reach the end
// of the stream.
std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::vector<uint8_t> out(deflateBound(&stream, data.size()));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// ZIP numbers are little-endian; writing byte by byte keeps that order on any host. Through put32,
// 0x04034B50 becomes 50 4B 03 04.
void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// The packed bytes are kept beside the archive's path so that the zlib baseline inflates the very
// stream stored in the archive.
struct Fixture {
  std::vector<uint8_t> packed;
  std::string path;
};

// One archive with one deflated member, written once per run.
const Fixture& fixture() {
  static const Fixture made = [] {
    Fixture f;
    const std::vector<uint8_t> data = member_bytes();
    f.packed = raw_deflate(data);
    // The checksum covers the uncompressed bytes, as ZIP requires; the inner call supplies zlib's
    // starting value.
    const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
    const uint32_t name_length = sizeof(kMemberName) - 1;

    std::vector<uint8_t> head;
    put32(head, 0x04034B50);
    // Version needed, flags, method 8 (deflate), time and date. Flags of 0 mean that the CRC and
    // sizes stand in this header, not in a descriptor after the data.
    for (uint32_t v : {20u, 0u, 8u, 0u, 0u}) put16(head, v);
    put32(head, crc);
    put32(head, static_cast<uint32_t>(f.packed.size()));
    put32(head, static_cast<uint32_t>(data.size()));
    put16(head, name_length);
    put16(head, 0);
    head.insert(head.end(), kMemberName, kMemberName + name_length);

    std::vector<uint8_t> tail;
    put32(tail, 0x02014B50);
    // The directory record has one more field in front, the version made by; the rest repeats the
    // local header and must agree with it.
    for (uint32_t v : {20u, 20u, 0u, 8u, 0u, 0u}) put16(tail, v);
    put32(tail, crc);
    put32(tail, static_cast<uint32_t>(f.packed.size()));
    put32(tail, static_cast<uint32_t>(data.size()));
    for (uint32_t v : {name_length, 0u, 0u, 0u, 0u}) put16(tail, v);
    // External attributes, then the local header's offset, which is 0 because the archive starts
    // with it.
    put32(tail, 0);
    put32(tail, 0);
    tail.insert(tail.end(), kMemberName, kMemberName + name_length);
    const uint32_t directory = static_cast<uint32_t>(head.size() + f.packed.size());
    // Taken before the end record goes into the same vector, so it counts the directory alone: 46
    // + 9 = 55 bytes.
    const uint32_t directory_size = static_cast<uint32_t>(tail.size());
    put32(tail, 0x06054B50);
    for (uint32_t v : {0u, 0u, 1u, 1u}) put16(tail, v);
    put32(tail, directory_size);
    put32(tail, directory);
    put16(tail, 0);

    f.path = (std::filesystem::temp_directory_path() / "k270-zip-extract-bench.zip").string();
    std::ofstream out(f.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char*>(f.packed.data()), static_cast<std::streamsize>(f.packed.size()));
    out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    return f;
  }();
  return made;
}

// The output is allocated anew on each call, so that cost is part of the baseline. It has exactly
// the member's size, and a stream that does not end within it throws.
std::vector<uint8_t> zlib_inflate(const std::vector<uint8_t>& packed) {
  std::vector<uint8_t> out(kMemberSize);
  z_stream stream{};
  inflateInit2(&stream, -MAX_WBITS);
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int code = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  if (code != Z_STREAM_END) throw std::runtime_error("inflate failed");
  return out;
}

// Seconds for one raw inflate, repeated for at least a second on the
// suite's millisecond clock.
double zlib_seconds() {
  static const double seconds = [] {
    const std::vector<uint8_t>& packed = fixture().packed;
    // One untimed run first, which also keeps the building of the fixture out of the measurement.
    benchmark::DoNotOptimize(zlib_inflate(packed).data());
    const uint64_t start = platform::now_ms();
    uint64_t runs = 0;
    while (platform::now_ms() - start < 1000) {
      benchmark::DoNotOptimize(zlib_inflate(packed).data());
      ++runs;
    }
    // The clock is read again because the last run ends past the limit: 5 runs in 1100 ms give
    // 0.22 s each.
    return static_cast<double>(platform::now_ms() - start) / 1000.0 / static_cast<double>(runs);
  }();
  return seconds;
}

void BM_ZlibInflate(benchmark::State& state) {
  const std::vector<uint8_t>& packed = fixture().packed;
  for (auto _ : state) benchmark::DoNotOptimize(zlib_inflate(packed).data());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMemberSize));
}

void BM_ZipExtract(benchmark::State& state) {
  const std::string& path = fixture().path;
  // Measured before the loop, so its second or more does not count as extraction time.
  const double baseline = zlib_seconds();
  for (auto _ : state) {
    // Constructed from the path in each iteration, so opening and reading the archive are timed
    // too.
    qorv::ZIP zip(path);
    const qorv::ZipEntry* entry = zip.get_file(kMemberName);
    if (entry == nullptr || entry->data.size() != kMemberSize) state.SkipWithError("extraction failed");
    benchmark::DoNotOptimize(entry);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMemberSize));
  // The rate is value * iterations / elapsed time: a baseline of 0.2 s with 10 iterations in 2.5 s
  // gives 0.8. UseRealTime makes the elapsed time wall time.
  state.counters["vs_zlib"] = benchmark::Counter(baseline, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipExtract)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the archive can be removed once the runs, which
// open it by path, are over. The error_code overload keeps a failed removal from throwing.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove(fixture().path, ignored);
  return 0;
}
