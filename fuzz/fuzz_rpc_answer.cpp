// The wallet SDK's reader of a node's JSON-RPC answers (wallet/sdk/RpcReader.h), for one call
// and for a batch. The first byte picks the kind and the batch's size, the rest is the answer.
//
// Beyond "no crash": a batch gives exactly one answer per call; an answer that is ok was
// answered; an ok result can be copied, written and read back unchanged (a result nested past
// the bound would overflow the stack here); a batch in which the text names one id twice
// answers no call.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wallet/sdk/RpcReader.h"

namespace {

using wallet::sdk::RpcAnswer;

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, int(detail.size()), detail.data());
  std::abort();
}

void Check(const RpcAnswer& a) {
  if (a.ok && !a.answered) Fail("an ok answer that was not answered", a.error);
  if (!a.ok && a.error.empty()) Fail("a failure without a reason", "");
  if (!a.ok) return;
  const nlohmann::json copy = a.result;
  const std::string text = copy.dump();
  if (nlohmann::json::parse(text) != a.result) Fail("a result does not read back", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool batch = data[0] & 1;
  if (!batch) {
    Check(wallet::sdk::ReadRpcAnswer(body, 200));
    return 0;
  }
  const std::size_t count = 1 + (data[0] >> 1) % 8;
  const long firstId = 1;
  const auto answers = wallet::sdk::ReadRpcBatch(body, 200, firstId, count);
  if (answers.size() != count) Fail("not one answer per call", body);
  bool anyAnswered = false;
  for (const auto& a : answers) {
    Check(a);
    anyAnswered |= a.answered;
  }
  if (!anyAnswered) return 0;
  // Answered calls mean the text was a list: no id of ours may come twice in it.
  const auto list = nlohmann::json::parse(body, nullptr, false);
  if (!list.is_array()) Fail("answers from a text that is no list", body);
  std::set<long long> ids;
  for (const auto& m : list) {
    if (!m.is_object() || !m.contains("id") || !m["id"].is_number_integer()) continue;
    const long long id = m["id"].get<long long>();
    if (id < firstId || id >= firstId + static_cast<long long>(count)) continue;
    if (!ids.insert(id).second) Fail("a batch with an id answered twice was read", body);
  }
  return 0;
}
