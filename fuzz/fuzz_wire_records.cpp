// The client's reader of backend answers: every result record of the catalogue. The first byte
// picks the record, the rest is the answer's body.
//
// Beyond "no crash": a record that was read must survive writing and reading again unchanged,
// so the reader and the writer agree on every field list.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "backend/protocol/Records.h"

namespace {

using namespace PlarixApi;

template <class Result>
void ReadResult(std::string_view body) {
  PlarixRquest request;  // the reader every request hands its answer to
  auto record = request.ParseResult<Result>(body);
  if (!record) return;
  const std::string written = WriteJson(*record);
  auto again = ParseRecord<Result>(written);
  if (!again) {
    std::fprintf(stderr, "a written record does not read back: %s\n", written.c_str());
    std::abort();
  }
  const std::string rewritten = WriteJson(*again);
  if (rewritten != written) {
    std::fprintf(stderr, "a record changed on its way back:\n%s\n%s\n", written.c_str(),
                 rewritten.c_str());
    std::abort();
  }
}

template <std::size_t... I>
void Dispatch(std::size_t pick, std::string_view body, std::index_sequence<I...>) {
  ((pick == I ? ReadResult<typename std::tuple_element_t<I, AllRquests>::Result>(body) : void()),
   ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  constexpr std::size_t kCount = std::tuple_size_v<AllRquests>;
  const std::size_t pick = data[0] % kCount;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  Dispatch(pick, body, std::make_index_sequence<kCount>{});
  return 0;
}
