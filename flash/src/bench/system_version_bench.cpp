// Finding the system version labels of a 64 MiB image (loading included),
// against reading the same eight 1 MiB search windows with a plain stream in
// the same run. Goal: well under a second.
#include "FlsFile.h"
#include "system_version_image.h"
#include "temp_folder.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr size_t kRegions = 8;
constexpr size_t kRegionSize = 8u * 1024 * 1024;  // 8 x 8 MiB = 64 MiB of code
constexpr size_t kWindow = 1024 * 1024;

const k270test::TempFolder& folder() {
  static const k270test::TempFolder bench_folder;
  return bench_folder;
}

// The record sits at the end of the last region's search window.
const std::string& image_path() {
  static const std::string path = [] {
    std::vector<k270test::Bytes> regions(kRegions, k270test::pattern(kRegionSize, 0x21));
    k270test::put_version_record(regions.back(), kWindow - 48, k270test::version_area_start(kRegions - 1) + 0x200000);
    k270test::put_texts(regions.back(), 0x200000, {"SV 64", "c1", "c2", "c3", "s1", "s2", "s3"});
    const std::string file = folder() / "big.fls";
    const k270test::Bytes bytes = k270test::version_image(regions);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }();
  return path;
}

void BM_SystemVersionLabels(benchmark::State& state) {
  image_path();  // written once, outside the timing
  for (auto _ : state) {
    qorv::fls::FlsFile image(image_path(), 0);
    qorv::fls::SystemVersionLabelType labels {};
    if (image.system_version(&labels) != "SV 64") throw std::runtime_error("version not found");
    qorv::fls::free_system_version_labels(&labels);
  }
}
BENCHMARK(BM_SystemVersionLabels)->Unit(benchmark::kMillisecond);

void BM_LoadOnly(benchmark::State& state) {
  image_path();
  for (auto _ : state) {
    qorv::fls::FlsFile image(image_path(), 0);
    benchmark::DoNotOptimize(image.download_files.size());
  }
}
BENCHMARK(BM_LoadOnly)->Unit(benchmark::kMillisecond);

void BM_BaselineReadWindows(benchmark::State& state) {
  std::vector<char> window(kWindow);
  image_path();
  for (auto _ : state) {
    std::ifstream in(image_path(), std::ios::binary);
    for (size_t n = 0; n < kRegions; ++n) {
      in.seekg(static_cast<std::streamoff>(n * kRegionSize));
      in.read(window.data(), static_cast<std::streamsize>(window.size()));
    }
    benchmark::DoNotOptimize(window.data());
  }
}
BENCHMARK(BM_BaselineReadWindows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
