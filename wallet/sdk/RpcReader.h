#pragma once
// Reading a node's JSON-RPC 2.0 answers, one call's or a batch's, as plain functions of the
// answer's text: no world, no HTTP, no log, so they run off the frame thread and are fuzzed as
// they stand. They need nlohmann and backend/protocol/BoundedJson.h only.
//
// What an answer may be: at most kMaxRpcAnswerBytes, nested at most boundedjson::kMaxJsonDepth
// (the parsed result is copied and written later, which recurses once per level). Anything else
// is a failure of every call it answers, never an empty success. In a batch each answer is
// placed by its id, whatever the order; an id answered twice refuses the whole batch (one of the
// two would otherwise stand for another call); ids we never sent are read over.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace wallet::sdk {

// A node answer past this is refused (the transport stops reading there too).
inline constexpr std::size_t kMaxRpcAnswerBytes = std::size_t(64) << 20;

struct RpcAnswer {
  bool ok = false;
  // The node answered this very call, with a result or an error of its own ("execution
  // reverted"). False when the answer was lost, unreadable or refused as a whole.
  bool answered = false;
  // The answer was refused for its size alone (a longer one than the node should ever give).
  bool tooLarge = false;
  nlohmann::json result;  // the member "result" when ok
  std::string error;      // why not, otherwise
};

// The answer to one call. `status` is the HTTP status, only for the message.
RpcAnswer ReadRpcAnswer(std::string_view body, long status);

// The answers to `count` calls sent in one batch with the ids firstId, firstId + 1, ...
std::vector<RpcAnswer> ReadRpcBatch(std::string_view body, long status, long firstId,
                                    std::size_t count);

}  // namespace wallet::sdk
