// Reading a 64 MiB FLS2 image into the model and writing it back, against a
// plain stream copy of the same file measured in the same run. Each reports
// "x_copy": its time over the copy's (goal: at most 2).
#include "Fls2Parser.h"
#include "FlsMetaFile.h"
#include "temp_folder.h"

#include "platform/clock.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr size_t kFiles = 4;
constexpr size_t kRegionsPerFile = 2;
constexpr size_t kRegionSize = 8u * 1024 * 1024;  // 4 x 2 x 8 MiB = 64 MiB of data

const k270test::TempFolder& folder() {
  static const k270test::TempFolder bench_folder;
  return bench_folder;
}

// The image, written once through the writer from regions of a data file.
const std::string& image_path() {
  static const std::string path = [] {
    const std::string data = folder() / "data.bin";
    {
      std::vector<char> bytes(kRegionSize);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 12));
      std::ofstream out(data, std::ios::binary);
      for (size_t n = 0; n < kFiles * kRegionsPerFile; ++n) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    qorv::fls::FlsMetaFile model;
    for (size_t n = 0; n < kFiles; ++n) {
      model.download_files.push_back(std::make_unique<qorv::fls::DownloadFile>(data, 0, 0));
      qorv::fls::DownloadFile& file = *model.download_files.back();
      file.name = "file" + std::to_string(n) + ".bin";
      file.sec_pack.store(std::vector<uint8_t>(2048, 0), 0);  // an empty load map
      for (size_t j = 0; j < kRegionsPerFile; ++j) {
        const uint64_t offset = (n * kRegionsPerFile + j) * kRegionSize;
        file.regions.push_back(std::make_unique<qorv::fls::MemoryRegion>(data, offset, kRegionSize));
        file.regions.back()->hashes[1] = "0x1234";
      }
    }
    const std::string image = folder() / "image.fls";
    qorv::fls::Fls2Parser::save(model, image, 0);
    return image;
  }();
  return path;
}

void copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  std::vector<char> piece(1024 * 1024);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    out.write(piece.data(), in.gcount());
  }
  out.close();
  if (!out) throw std::runtime_error("copy failed");
}

void read_and_write_back(const std::string& from, const std::string& to) {
  qorv::fls::FlsMetaFile model;
  qorv::fls::Fls2Parser reader(model, from, 0);
  qorv::fls::Fls2Parser::save(model, to, 0);
}

// Seconds of one copy, repeated for at least a second on the suite's clock.
double copy_seconds() {
  static const double seconds = [] {
    const std::string target = folder() / "copy-baseline.fls";
    copy_file(image_path(), target);  // warm the page cache
    const uint64_t start = platform::now_ms();
    uint64_t copies = 0;
    while (platform::now_ms() - start < 1000) {
      copy_file(image_path(), target);
      ++copies;
    }
    return static_cast<double>(platform::now_ms() - start) / 1000.0 / static_cast<double>(copies);
  }();
  return seconds;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(image_path())));
  state.counters["x_copy"] = benchmark::Counter(copy_seconds(), benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}

void BM_PlainCopy(benchmark::State& state) {
  const std::string target = folder() / "copy.fls";
  for (auto _ : state) copy_file(image_path(), target);
  report(state);
}

void BM_Fls2ReadAndWriteBack(benchmark::State& state) {
  const std::string target = folder() / "written.fls";
  for (auto _ : state) read_and_write_back(image_path(), target);
  report(state);
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fls2ReadAndWriteBack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
