// Pictures: how fast and how lean a decompression bomb is refused. The bomb is a real PNG of
// 16384x16384 grey pixels, all zero, whose deflated rows take about 261 KB.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <sys/resource.h>

#include "engine/Image.h"
#include "engine/Log.h"

namespace {

std::string Be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string Chunk(const std::string& type, const std::string& data) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), uInt(type.size()));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
  return Be32(uint32_t(data.size())) + type + data + Be32(uint32_t(crc));
}

// Deflates the rows one at a time, so building the bomb does not take its decoded size.
std::string Bomb(uint32_t side) {
  std::vector<unsigned char> row(side + 1, 0);  // filter byte and the pixels
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  std::string idat;
  std::vector<unsigned char> out(1 << 16);
  for (uint32_t y = 0; y <= side; ++y) {
    bool last = y == side;
    z.next_in = row.data();
    z.avail_in = last ? 0 : uInt(row.size());
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      idat.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string ihdr = Be32(side) + Be32(side) + std::string("\x08\x00\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + Chunk("IDAT", idat) +
         Chunk("IEND", "");
}

long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_DecompressionBombRefused(benchmark::State& state) {
  static const std::string bomb = Bomb(16384);
  engine::LogCapture quiet;  // one refusal line per call (hence the bounded iterations)
  long before = PeakRssKb();
  bool refused = !engine::DecodeImage(bomb);
  long growth = PeakRssKb() - before;  // what a single refusal took at most
  for (auto _ : state) benchmark::DoNotOptimize(engine::DecodeImage(bomb));
  state.counters["refused"] = refused;
  state.counters["bomb_KB"] = double(bomb.size()) / 1024;
  state.counters["peak_rss_growth_MB"] = double(growth) / 1024;
}
BENCHMARK(BM_DecompressionBombRefused)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
