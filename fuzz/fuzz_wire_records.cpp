// The client's reader of backend answers: every result record of the catalogue. The first byte
// picks the record, the rest is the answer's body.
//
// Beyond "no crash": a record that was read must survive writing and reading again unchanged,
// so the reader and the writer agree on every field list, and the direct writer must give the
// tree's text. The same body goes through the log masker, whose output must be the body's JSON
// with exactly the token members' values masked.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "backend/LogMask.h"
#include "backend/protocol/Records.h"

namespace {

using namespace PlarixApi;

template <class Result>
void ReadResult(std::string_view body) {
  PlarixRquest request;  // the reader every request hands its answer to
  auto record = request.ParseResult<Result>(body);
  if (!record) return;
  const std::string written = WriteJson(*record);
  if (written != Dump(ToJson(*record))) {
    std::fprintf(stderr, "the direct writer and the tree disagree: %s\n", written.c_str());
    std::abort();
  }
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

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, int(detail.size()), detail.data());
  std::abort();
}

// What the masker must give: every string or number under a name that holds "token" replaced.
void MaskTree(nlohmann::json& json) {
  if (json.is_object()) {
    for (auto& [name, value] : json.items()) {
      if ((value.is_string() || value.is_number()) && NameHoldsToken(name)) {
        value = std::string(kLogMask);
      } else {
        MaskTree(value);
      }
    }
  } else if (json.is_array()) {
    for (auto& element : json) MaskTree(element);
  }
}

void CheckLogMask(std::string_view body) {
  const auto masked = MaskJsonTokens(body);
  auto expected = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  // The parser stops at a NUL byte; a text with one is no JSON.
  const bool isJson = body.find('\0') == std::string_view::npos && !expected.is_discarded() &&
                      (expected.is_object() || expected.is_array());
  if (masked.has_value() != isJson) Fail("the masker and the parser disagree on JSON", body);
  if (!masked) return;
  const auto got = nlohmann::json::parse(*masked, nullptr, /*allow_exceptions=*/false);
  if (got.is_discarded()) Fail("the masked text is no JSON", *masked);
  MaskTree(expected);
  if (got != expected) Fail("the masker left a token or changed something else", *masked);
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
  CheckLogMask(body);
  return 0;
}
