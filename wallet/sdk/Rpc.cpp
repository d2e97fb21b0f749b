/*
 * Builds JSON-RPC requests, sends them through the current world's HTTP client and turns the
 * replies into RpcAnswer values. A single call goes from Start through Send to Read, while Batch
 * posts one array and matches the members of the reply to its requests by id. Both paths draw ids
 * from the same running counter and judge a member with the same helper, so failures come back as
 * error text in the answer.
 */
#include "wallet/sdk/Rpc.h"

#include "engine/Object.h"
#include "engine/Services.h"

namespace wallet::sdk {

namespace {

engine::HttpClient* Http() {
  if (!engine::World::HasCurrent()) return nullptr;
  return engine::World::Current().services().http.get();
}

// A finished exchange for callers without an HTTP client.
std::shared_ptr<engine::HttpExchange> Refused(engine::HttpRequest request) {
  // The exchange is finished before it is handed out, so callers get a non-null exchange here too
  // and need no separate path.
  auto exchange = std::make_shared<engine::HttpExchange>(std::move(request));
  engine::HttpResponse response;
  response.error = "no HTTP client";
  exchange->Finish(response);
  return exchange;
}

RpcAnswer FromMember(const nlohmann::json& member) {
  RpcAnswer answer;
  if (!member.is_object()) {
    answer.error = "the node's answer is not a JSON-RPC object";
    return answer;
  }
  // An explicit "error": null counts as no error, since some nodes send both members.
  if (const auto e = member.find("error"); e != member.end() && !e->is_null()) {
    answer.error = e->is_object() && e->contains("message") && (*e)["message"].is_string()
                       ? (*e)["message"].get<std::string>()
                       : std::string("the node answered an error");
    return answer;
  }
  const auto r = member.find("result");
  if (r == member.end()) {
    answer.error = "the node's answer has no result";
    return answer;
  }
  // A null result is still ok: it is how a node says, for example, that a transaction has no
  // receipt yet.
  answer.ok = true;
  answer.result = *r;
  return answer;
}

}  // namespace

std::shared_ptr<engine::HttpExchange> RpcClient::Send(const nlohmann::json& body) {
  engine::HttpRequest request;
  request.method = "POST";
  request.url = url_;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body.dump();
  request.timeoutMs = 15000;
  engine::HttpClient* http = Http();
  if (!http || url_.empty()) return Refused(std::move(request));
  return http->Send(std::move(request));
}

std::shared_ptr<engine::HttpExchange> RpcClient::Start(const RpcRequest& request) {
  return Send({{"jsonrpc", "2.0"},
               {"id", nextId_++},
               {"method", request.method},
               {"params", request.params}});
}

std::shared_ptr<engine::HttpExchange> RpcClient::Get(const std::string& url) {
  engine::HttpRequest request;
  request.url = url;
  request.timeoutMs = 15000;
  engine::HttpClient* http = Http();
  if (!http) return Refused(std::move(request));
  return http->Send(std::move(request));
}

RpcAnswer RpcClient::Read(const engine::HttpExchange& exchange) {
  const auto& response = exchange.response();
  RpcAnswer answer;
  if (!response.transportOk) {
    answer.error = "the node did not answer: " + response.error;
    return answer;
  }
  // With exceptions off, malformed text gives a discarded value. The HTTP status is not tested, so
  // a JSON error body sent with status 500 still yields the node's own message.
  auto body = nlohmann::json::parse(response.body, nullptr, false);
  if (body.is_discarded()) {
    answer.error = "the node's answer is not JSON (HTTP " + std::to_string(response.status) + ")";
    return answer;
  }
  return FromMember(body);
}

engine::Routine RpcClient::Call(RpcRequest request, RpcAnswer& out) {
  // `out` is a reference written after the wait, so the caller must keep it alive until the
  // routine ends.
  auto exchange = Start(request);
  co_await exchange;
  out = Read(*exchange);
}

engine::Routine RpcClient::Batch(std::vector<RpcRequest> requests, std::vector<RpcAnswer>& out) {
  out.assign(requests.size(), RpcAnswer{});
  if (requests.empty()) co_return;
  nlohmann::json body = nlohmann::json::array();
  // Ids are taken without a wait in between, so they are consecutive: if firstId is 7, three
  // requests get 7, 8 and 9, and the answer with id 9 lands in out[2].
  const long firstId = nextId_;
  for (const auto& r : requests)
    body.push_back(
        {{"jsonrpc", "2.0"}, {"id", nextId_++}, {"method", r.method}, {"params", r.params}});
  auto exchange = Send(body);
  co_await exchange;
  const auto& response = exchange->response();
  auto fail = [&](const std::string& why) {
    for (auto& a : out) a.error = why;
  };
  if (!response.transportOk) {
    fail("the node did not answer: " + response.error);
    co_return;
  }
  auto parsed = nlohmann::json::parse(response.body, nullptr, false);
  if (!parsed.is_array()) {
    fail(parsed.is_object() ? FromMember(parsed).error : "the node's batch answer is not a list");
    co_return;
  }
  // Set beforehand, so slots without a matching member keep this error; a match replaces the whole
  // entry.
  for (auto& a : out) a.error = "the node left this call unanswered";
  // Answers may come in any order; the id places each.
  for (const auto& member : parsed) {
    if (!member.is_object() || !member.contains("id") || !member["id"].is_number_integer())
      continue;
    const long index = member["id"].get<long>() - firstId;
    if (index < 0 || index >= static_cast<long>(out.size())) continue;
    out[static_cast<std::size_t>(index)] = FromMember(member);
  }
}

}  // namespace wallet::sdk
