// Unpacking a 32 MiB deflated package entry to a file (open, read the
// directory, inflate in 16 KiB pieces, write, CRC check, set times) against
// raw zlib inflate of the same compressed bytes from memory, written to a
// file in the same pieces. BM_UnzipEntry times the two side by side in every
// iteration (in turns, the baseline first on even iterations), so that a busy
// machine slows both alike, and reports "vs_zlib": the baseline's total time
// over the unpacking's (goal: at least 0.7). Google Benchmark prints it with
// a "/s" suffix because it is kept as a rate; the number is the plain ratio.
#include <benchmark/benchmark.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZipUnpack.h"
#include "temp_folder.h"

namespace {

constexpr size_t kEntrySize = 32u * 1024 * 1024;

// Firmware-like bytes: runs of structure with some noise, about three to one.
const std::string& entry_bytes() {
  static const std::string bytes = [] {
    static const char* const words[] = {"psi ", "ebl ", "region ", "0x00A0 ", "boot ", "nvm ", "flash ", "\n"};
    std::string out;
    out.reserve(kEntrySize);
    uint32_t state = 270;
    while (out.size() < kEntrySize) {
      state = state * 1664525u + 1013904223u;
      if ((state & 0xF00) == 0) out.push_back(static_cast<char>(state >> 16));
      for (const char* c = words[(state >> 24) & 7]; *c != '\0' && out.size() < kEntrySize; ++c) out.push_back(*c);
    }
    return out;
  }();
  return bytes;
}

const k270test::TempFolder& folder() {
  static const k270test::TempFolder bench_folder;
  return bench_folder;
}

// The package, written once with minizip's writer.
const std::filesystem::path& package() {
  static const std::filesystem::path path = [] {
    const std::filesystem::path made = folder().path() / "package.flz";
    zipFile zip = zipOpen64(made.string().c_str(), APPEND_STATUS_CREATE);
    zip_fileinfo info{};
    info.tmz_date.tm_year = 2024;
    info.tmz_date.tm_mday = 1;
    const std::string& data = entry_bytes();
    if (zip == nullptr ||
        zipOpenNewFileInZip64(zip, "image.fls", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1) != ZIP_OK ||
        zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK ||
        zipCloseFileInZip(zip) != ZIP_OK || zipClose(zip, nullptr) != ZIP_OK) {
      throw std::runtime_error("cannot write the package");
    }
    return made;
  }();
  return path;
}

// The same data as a raw deflate stream in memory.
const std::vector<uint8_t>& packed() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string& data = entry_bytes();
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&stream, data.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
  }();
  return bytes;
}

// The baseline: inflate from memory in 16 KiB pieces, each written to a file.
void inflate_to_file(const std::filesystem::path& path) {
  std::vector<uint8_t> piece(kZipPieceSize);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  z_stream stream{};
  inflateInit2(&stream, -MAX_WBITS);
  stream.next_in = const_cast<Bytef*>(packed().data());
  stream.avail_in = static_cast<uInt>(packed().size());
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = piece.data();
    stream.avail_out = static_cast<uInt>(piece.size());
    result = inflate(&stream, Z_NO_FLUSH);
    out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size() - stream.avail_out));
  }
  inflateEnd(&stream);
  if (result != Z_STREAM_END || !out) throw std::runtime_error("inflate failed");
}

double SecondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ZlibInflateToFile(benchmark::State& state) {
  const std::filesystem::path path = folder().path() / "zlib.out";
  packed();
  for (auto _ : state) inflate_to_file(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kEntrySize));
}

void BM_UnzipEntry(benchmark::State& state) {
  const std::filesystem::path target = folder().path() / "out" / "image.fls";
  const std::filesystem::path baseline_target = folder().path() / "zlib.out";
  package();
  packed();
  const auto unpack = [&state, &target] {
    ZipHandle* zip = OpenZipFile(package());
    if (zip == nullptr || UnzipEntry(zip, 0, target) != kZipOk) state.SkipWithError("unpacking failed");
    CloseZipFile(zip);
  };
  const auto baseline = [&baseline_target] { inflate_to_file(baseline_target); };
  // Warm both, so that neither pays for the first allocation of its file.
  unpack();
  baseline();
  double subject_seconds = 0;
  double baseline_seconds = 0;
  int64_t turn = 0;
  for (auto _ : state) {
    double subject = 0;
    if (turn++ % 2 == 0) {
      baseline_seconds += SecondsOf(baseline);
      subject = SecondsOf(unpack);
    } else {
      subject = SecondsOf(unpack);
      baseline_seconds += SecondsOf(baseline);
    }
    subject_seconds += subject;
    state.SetIterationTime(subject);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kEntrySize));
  state.counters["vs_zlib"] = benchmark::Counter(subject_seconds > 0 ? baseline_seconds / subject_seconds : 0);
}

BENCHMARK(BM_ZlibInflateToFile)->Unit(benchmark::kMillisecond);
// Enough pairs that one disturbed pair does not decide the ratio.
BENCHMARK(BM_UnzipEntry)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
