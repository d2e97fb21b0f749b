/*
 * Parses a node's answer text under size and depth limits and sorts it into results and errors.
 * Parsed guards the text, FromMember judges one response object, and the two public readers
 * combine them, matching by id for a batch. Refusals come back as answers with ok false and a
 * message.
 */
#include "wallet/sdk/RpcReader.h"

#include <optional>

#include "backend/protocol/BoundedJson.h"

namespace wallet::sdk {

namespace {

using Json = nlohmann::json;

RpcAnswer Failed(std::string why) {
  RpcAnswer answer;
  answer.error = std::move(why);
  return answer;
}

// The parsed answer text, or why there is none.
std::optional<Json> Parsed(std::string_view body, long status, std::string& why) {
  // Checked first, so an oversized text never reaches the parser. The shift turns bytes into MB:
  // 67108864 >> 20 is 64.
  if (body.size() > kMaxRpcAnswerBytes) {
    why = "the node's answer is larger than " + std::to_string(kMaxRpcAnswerBytes >> 20) + " MB";
    return std::nullopt;
  }
  auto parsed = boundedjson::Parse(body);
  if (!parsed)
    why = "the node's answer is not JSON, or nested too deep (HTTP " + std::to_string(status) + ")";
  return parsed;
}

// Moves the result out of `member`, so the parsed document is spent afterwards. A null "error"
// counts as no error, while a null "result" is a success, since only a missing one fails.
RpcAnswer FromMember(Json& member) {
  if (!member.is_object()) return Failed("the node's answer is not a JSON-RPC object");
  if (const auto e = member.find("error"); e != member.end() && !e->is_null()) {
    const auto m = e->is_object() ? e->find("message") : e->end();
    RpcAnswer answer = Failed(e->is_object() && m != e->end() && m->is_string()
                                  ? m->get<std::string>()
                                  : std::string("the node answered an error"));
    answer.answered = true;
    return answer;
  }
  const auto r = member.find("result");
  if (r == member.end()) return Failed("the node's answer has no result");
  RpcAnswer answer;
  answer.ok = true;
  answer.answered = true;
  answer.result = std::move(*r);
  return answer;
}

}  // namespace

RpcAnswer ReadRpcAnswer(std::string_view body, long status) {
  std::string why;
  auto parsed = Parsed(body, status, why);
  if (!parsed) {
    RpcAnswer answer = Failed(why);
    answer.tooLarge = body.size() > kMaxRpcAnswerBytes;
    return answer;
  }
  return FromMember(*parsed);
}

std::vector<RpcAnswer> ReadRpcBatch(std::string_view body, long status, long firstId,
                                    std::size_t count) {
  std::vector<RpcAnswer> out(count);
  auto fail = [&](const std::string& why) {
    for (auto& a : out) a = Failed(why);
    return out;
  };
  std::string why;
  auto parsed = Parsed(body, status, why);
  if (!parsed) return fail(why);
  if (!parsed->is_array()) {
    // A batch refused as a whole comes back as one error object: its message fails every call.
    if (!parsed->is_object()) return fail("the node's batch answer is not a list");
    RpcAnswer whole = FromMember(*parsed);
    // Only the message is passed on: fail builds each answer anew, so `answered` stays false
    // although FromMember set it for the error object.
    return fail(whole.ok ? "the node's batch answer is not a list" : whole.error);
  }
  std::vector<bool> seen(count, false);
  // Set up front, so a call whose id is absent from the list, or came back as a string, keeps this
  // error.
  for (auto& a : out) a.error = "the node left this call unanswered";
  for (auto& member : *parsed) {
    if (!member.is_object()) continue;
    const auto id = member.find("id");
    if (id == member.end() || !id->is_number_integer()) continue;
    const auto raw = id->get<long long>();
    // With firstId 7 and count 3 only ids 7 to 9 pass, giving indexes 0 to 2. The check also keeps
    // the writes to seen and out within bounds.
    if (raw < firstId || raw - firstId >= static_cast<long long>(count)) continue;
    const auto index = static_cast<std::size_t>(raw - firstId);
    if (seen[index]) return fail("the node answered one call of the batch twice");
    seen[index] = true;
    out[index] = FromMember(member);
  }
  return out;
}

}  // namespace wallet::sdk
