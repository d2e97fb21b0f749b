// The JSON-RPC client and the readers of outside text the SDK relies on: batch answers placed by
// id whatever their order, node errors and broken answers as failures, data addresses decoded.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/LoopbackServer.h"
#include "tests/wallet/WalletFixture.h"
#include "wallet/sdk/LocalWallet.h"
#include "wallet/sdk/Rpc.h"

namespace {

using wallet::sdk::RpcAnswer;
using wallet::sdk::RpcClient;
using wallet::sdk::RpcRequest;
using Json = nlohmann::json;

testsupport::Reply Answer(int status, std::string body) {
  testsupport::Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Runs a real RpcClient over HTTP against a server on this machine, whose responder each test
// programs.
class WalletRpcTest : public wallettest::WalletWorld {
 protected:
  std::vector<RpcAnswer> Batch(std::vector<RpcRequest> requests) {
    std::vector<RpcAnswer> out;
    bool done = false;
    // Set again for each batch: the port is known only once the server runs, and a test may have
    // replaced client_ with a new one that has no address yet.
    client_.SetAddress("http://127.0.0.1:" + std::to_string(server_.port()) + "/");
    // A lambda without captures, because the closure is destroyed at the end of this statement
    // while its coroutine goes on. Everything it needs travels as parameters, and the wait below
    // keeps the referenced locals alive.
    host()->StartRoutine([](RpcClient& c, std::vector<RpcRequest> r, std::vector<RpcAnswer>& o,
                            bool& d) -> engine::Routine {
      co_await c.Batch(std::move(r), o);
      d = true;
    }(client_, std::move(requests), out, done));
    EXPECT_TRUE(StepUntil([&] { return done; }));
    return out;
  }

  testsupport::LoopbackServer server_;
  RpcClient client_;
};

TEST_F(WalletRpcTest, BatchAnswersArePlacedByIdAndErrorsStayWithTheirCall) {
  ASSERT_TRUE(server_.ok());
  // Answers in reverse order; the middle call fails; one id the client never used.
  server_.SetResponder([](const testsupport::RecordedRequest& r) {
    const auto calls = Json::parse(r.body);
    Json answers = Json::array();
    // The answers go out as third, fails, first and then the stray one, so a client that placed
    // them by position would put "third" into out[0].
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      const auto& c = *it;
      // A successful answer echoes its method name as the result, which lets the checks below tell
      // which call it was meant for.
      if (c["method"] == "fails")
        answers.push_back({{"jsonrpc", "2.0"},
                           {"id", c["id"]},
                           {"error", {{"code", 3}, {"message", "execution reverted"}}}});
      else
        answers.push_back({{"jsonrpc", "2.0"}, {"id", c["id"]}, {"result", c["method"]}});
    }
    // No call has this id, so the answer must be dropped: the size stays 3 and no other slot
    // changes.
    answers.push_back({{"jsonrpc", "2.0"}, {"id", 99999}, {"result", "stray"}});
    return Answer(200, answers.dump());
  });
  const auto out =
      Batch({{"first", Json::array()}, {"fails", Json::array()}, {"third", Json::array()}});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[0].ok);
  EXPECT_EQ(out[0].result, "first");
  EXPECT_FALSE(out[1].ok);
  EXPECT_EQ(out[1].error, "execution reverted");
  EXPECT_EQ(out[2].result, "third");
  const auto sent = Json::parse(server_.LastRequest()->body);
  ASSERT_TRUE(sent.is_array());
  EXPECT_EQ(sent[0]["jsonrpc"], "2.0");
}

TEST_F(WalletRpcTest, BrokenAnswersFailEveryCall) {
  ASSERT_TRUE(server_.ok());
  struct Case {
    const char* what;
    testsupport::Reply reply;
  };
  const Case cases[] = {
      {"not JSON", Answer(200, "<html>busy</html>")},
      {"one error for the whole batch",
       Answer(
           200,
           R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"batch too large"}})")},
      {"a call left out", Answer(200, R"([{"jsonrpc":"2.0","id":1,"result":"0x1"}])")},
      {"server error", Answer(500, "")},
      // The second answer would stand for the first call.
      {"an id answered twice", Answer(200, R"([{"jsonrpc":"2.0","id":1,"result":"0x1"},)"
                                           R"({"jsonrpc":"2.0","id":2,"result":"0x2"},)"
                                           R"({"jsonrpc":"2.0","id":2,"result":"0x3"}])")},
      // Copying or writing such a result recurses once a level: a stack overflow.
      {"a result nested a million deep",
       Answer(200, R"([{"jsonrpc":"2.0","id":1,"result":)" + std::string(1000000, '[') +
                       std::string(1000000, ']') + R"(},{"jsonrpc":"2.0","id":2,"result":1}])")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.SetResponder([&](const testsupport::RecordedRequest&) { return c.reply; });
    client_ = RpcClient();  // ids start at 1 again
    const auto out = Batch({{"a", Json::array()}, {"b", Json::array()}});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FALSE(out[1].ok);
    EXPECT_FALSE(out[1].error.empty());
    // Only a call the node left out may fail alone.
    if (std::string_view(c.what) != "a call left out") {
      EXPECT_FALSE(out[0].ok);
    }
  }
  // The error of a refused batch is the node's own message.
  server_.SetResponder([](const testsupport::RecordedRequest&) {
    return Answer(
        200, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"batch too large"}})");
  });
  EXPECT_EQ(Batch({{"a", Json::array()}})[0].error, "batch too large");
}

TEST(WalletMetadata, DataAddressesDecode) {
  using wallet::sdk::DecodeDataUri;
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"data:application/json;base64,eyJhIjoxfQ==", R"({"a":1})"},    // two padding characters
      {"data:application/json;base64,eyJhYiI6MX0=", R"({"ab":1})"},   // one
      {"data:application/json;base64,eyJhYmMiOjF9", R"({"abc":1})"},  // none
      {"data:application/json,{\"level\":\"rare\"}", R"({"level":"rare"})"},
      {"data:application/json;base64,eyJhIjox", R"({"a":1)"},
      {"data:application/json;base64,eyJhIjoxfQ", std::nullopt},  // not a multiple of four
      {"data:application/json;base64,!!!!", std::nullopt},
      {"https://example.org/1.json", std::nullopt},
      // Past the size real metadata reaches.
      {"data:application/json," + std::string(wallet::sdk::kMaxMetadataBytes + 1, ' '),
       std::nullopt},
      {"ipfs://abc", std::nullopt},
  };
  for (const auto& [uri, expected] : cases)
    EXPECT_EQ(DecodeDataUri(uri), expected) << uri.substr(0, 60);
}

}  // namespace
