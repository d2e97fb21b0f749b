#pragma once
// JSON-RPC 2.0 over the engine's HTTP client: exchanges are polled once a frame by the world, a
// routine awaits them, nothing blocks. Several calls can go in one batch request (one round
// trip), which the holdings query leans on.
//
// Errors are values: `error` holds the node's message ("execution reverted: ...") or the
// transport's, and never a request body (a signed transaction is not a secret, but call data and
// addresses have no business in logs either).
//
// Answers are read by wallet/sdk/RpcReader.h (bounded in size and depth, batch ids checked), as a
// job off the frame thread (engine/Jobs.h): a large answer costs no frame.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Http.h"
#include "engine/Routine.h"
#include "wallet/sdk/RpcReader.h"

namespace wallet::sdk {

struct RpcRequest {
  std::string method;
  nlohmann::json params = nlohmann::json::array();
};

class RpcClient {
 public:
  void SetAddress(std::string url) { url_ = std::move(url); }
  const std::string& address() const { return url_; }

  // One call; `out` is filled before the routine ends.
  engine::Routine Call(RpcRequest request, RpcAnswer& out);
  // Many calls in one request; `out` gets one answer per request, in order. A batch the node
  // refuses as a whole fails every answer with the same error.
  engine::Routine Batch(std::vector<RpcRequest> requests, std::vector<RpcAnswer>& out);

  // Starts one call without a routine; the exchange completes during a later HTTP poll. Await
  // its answer with Read.
  std::shared_ptr<engine::HttpExchange> Start(const RpcRequest& request);
  static engine::Routine Read(std::shared_ptr<engine::HttpExchange> exchange, RpcAnswer& out);

  // A plain GET (metadata addresses) whose body stops at maxBytes (a longer one fails).
  std::shared_ptr<engine::HttpExchange> Get(const std::string& url, std::size_t maxBytes);

 private:
  std::shared_ptr<engine::HttpExchange> Send(const nlohmann::json& body);
  std::string url_;
  long nextId_ = 1;
};

}  // namespace wallet::sdk
