/*
 * Turns RPC calls into HTTP POST exchanges and their finished bodies into RpcAnswer values. Call
 * chains Start and Read for one request, while Batch numbers its requests from nextId_ and sends
 * them as one array. Both wait for the exchange and then for a job that parses the body, so `out`
 * is written by the routine and not from the job. `out` is held by reference and has to outlive
 * the routine.
 */
#include "wallet/sdk/Rpc.h"

#include "engine/Jobs.h"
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
  auto exchange = std::make_shared<engine::HttpExchange>(std::move(request));
  engine::HttpResponse response;
  response.error = "no HTTP client";
  exchange->Finish(response);
  return exchange;
}

}  // namespace

std::shared_ptr<engine::HttpExchange> RpcClient::Send(const nlohmann::json& body) {
  engine::HttpRequest request;
  request.method = "POST";
  request.url = url_;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body.dump();
  request.timeoutMs = 15000;
  request.maxBodyBytes = kMaxRpcAnswerBytes;
  engine::HttpClient* http = Http();
  // Without a client or an address the caller still gets an exchange, one already finished with an
  // error, so Read and Batch need no null check.
  if (!http || url_.empty()) return Refused(std::move(request));
  return http->Send(std::move(request));
}

std::shared_ptr<engine::HttpExchange> RpcClient::Start(const RpcRequest& request) {
  return Send({{"jsonrpc", "2.0"},
               {"id", nextId_++},
               {"method", request.method},
               {"params", request.params}});
}

std::shared_ptr<engine::HttpExchange> RpcClient::Get(const std::string& url, std::size_t maxBytes) {
  engine::HttpRequest request;
  request.url = url;
  request.timeoutMs = 15000;
  request.maxBodyBytes = maxBytes;
  engine::HttpClient* http = Http();
  if (!http) return Refused(std::move(request));
  return http->Send(std::move(request));
}

engine::Routine RpcClient::Read(std::shared_ptr<engine::HttpExchange> exchange, RpcAnswer& out) {
  co_await exchange;
  const auto& response = exchange->response();
  if (!response.transportOk) {
    out = RpcAnswer{};
    out.error = "the node did not answer: " + response.error;
    out.tooLarge = response.tooLarge;
    co_return;
  }
  // The exchange is finished and no longer changes: the job may read its body.
  auto answer = std::make_shared<RpcAnswer>();
  // The lambda holds shared pointers to the exchange and the answer, so both stay alive even if
  // the routine is dropped while the job runs.
  auto job = engine::StartJob([exchange, answer] {
    *answer = ReadRpcAnswer(exchange->response().body, exchange->response().status);
  });
  co_await job;
  // If the job failed before assigning, this moves a default answer with ok false, and only the
  // error text has to be added.
  out = std::move(*answer);
  if (job->failed()) out.error = "the node's answer could not be read";
}

engine::Routine RpcClient::Call(RpcRequest request, RpcAnswer& out) {
  co_await Read(Start(request), out);
}

engine::Routine RpcClient::Batch(std::vector<RpcRequest> requests, std::vector<RpcAnswer>& out) {
  out.assign(requests.size(), RpcAnswer{});
  if (requests.empty()) co_return;
  nlohmann::json body = nlohmann::json::array();
  // Taken before the loop advances nextId_. With nextId_ at 7 and three requests the ids are 7, 8
  // and 9, and the reader maps id 9 back to index 2.
  const long firstId = nextId_;
  for (const auto& r : requests)
    body.push_back(
        {{"jsonrpc", "2.0"}, {"id", nextId_++}, {"method", r.method}, {"params", r.params}});
  auto exchange = Send(body);
  co_await exchange;
  const auto& response = exchange->response();
  if (!response.transportOk) {
    for (auto& a : out) a.error = "the node did not answer: " + response.error;
    co_return;
  }
  auto answers = std::make_shared<std::vector<RpcAnswer>>();
  const std::size_t count = requests.size();
  auto job = engine::StartJob([exchange, answers, firstId, count] {
    *answers = ReadRpcBatch(exchange->response().body, exchange->response().status, firstId, count);
  });
  co_await job;
  if (job->failed() || answers->size() != count) {
    for (auto& a : out) a.error = "the node's answer could not be read";
    co_return;
  }
  out = std::move(*answers);
}

}  // namespace wallet::sdk
