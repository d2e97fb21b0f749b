// Backend client: what reading one answer of up to 1 MB costs the frame it arrives in. The
// frame pays the body's log line (test mode and editor) and the record read; a frame has 50 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "backend/PlarixNet.h"
#include "backend/protocol/Records.h"

using namespace PlarixApi;

namespace {

std::string Envelope(const std::string& data) {
  return R"({"code":"0","msg":"ok","success":true,"data":)" + data + "}";
}

// A ranking of rows up to just under the answer cap.
std::string RankAnswer() {
  std::string rows;
  for (int i = 0; rows.size() < PlarixNet::maxAnswerBytes - 100; ++i) {
    if (!rows.empty()) rows += ',';
    rows += R"({"topScore":)" + std::to_string(i) + R"(,"wallet":"0x)" + std::to_string(i) + "\"}";
  }
  return Envelope("[" + rows + "]");
}

// One object of 80,000 members: where a reader with linear member search turns quadratic.
std::string WideAnswer() {
  std::string title;
  for (int i = 0; i < 80000; ++i) {
    if (!title.empty()) title += ',';
    title += "\"k" + std::to_string(i) + "\":\"t\"";
  }
  return Envelope(R"({"count":1,"list":[{"propsId":1,"title":{)" + title + "}}]}");
}

template <class Result>
void ReadAnswer(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    ReadReport report;
    auto record = ReadRecord<Result>(body, &report);
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}

void BM_ReadRankAnswer(benchmark::State& state) {
  ReadAnswer<SeasonRankResult>(state, RankAnswer());
}
BENCHMARK(BM_ReadRankAnswer)->Unit(benchmark::kMillisecond);

void BM_ReadWideAnswer(benchmark::State& state) {
  ReadAnswer<StoreItemsListResult>(state, WideAnswer());
}
BENCHMARK(BM_ReadWideAnswer)->Unit(benchmark::kMillisecond);

// Every member of the wrong type: each is left out and counted.
void BM_ReadAnswerOfMisfits(benchmark::State& state) {
  std::string rows;
  while (rows.size() < PlarixNet::maxAnswerBytes - 100) rows += R"({"topScore":"x"},)";
  rows.pop_back();
  ReadAnswer<SeasonRankResult>(state, Envelope("[" + rows + "]"));
}
BENCHMARK(BM_ReadAnswerOfMisfits)->Unit(benchmark::kMillisecond);

// The log line of the body in test mode: parse, mask, write.
void BM_MaskAnswerForLog(benchmark::State& state) {
  const std::string body = state.range(0) == 0 ? RankAnswer() : WideAnswer();
  for (auto _ : state) {
    auto line = PlarixNet::MaskBodyForLog(body);
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_MaskAnswerForLog)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
