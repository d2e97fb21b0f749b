#pragma once
// The chain's answer for a game start's NFT (its owner and its level), asked before the start's
// write transaction on threads of its own: a slow or stalled node then holds up the starts that
// wait for it, never the other requests' writes, which on SQLite share one writer. An owner the
// chain named is kept for a short while (`keep`), so a player's next start does not ask again
// (a transfer counts for starts that long after it happened); a token without an owner, or a
// node that did not answer, is asked again every time (a token minted a moment ago must not
// stay refused).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace devserver {

class ChainClient;

struct NftOnChain {
  bool answered = false;             // false: the node could not be asked (see `error`)
  std::optional<std::string> owner;  // lower case; none when the token does not exist
  std::optional<std::string> level;  // from a data: tokenURI, when it has one
  std::string error;
};

class OwnerLookup {
 public:
  using Done = std::function<void(NftOnChain)>;
  using Clock = std::chrono::steady_clock;

  OwnerLookup(const ChainClient& chain, std::chrono::milliseconds keep, int threads = 8);
  // Answers what is queued (asking the chain), then joins the threads.
  ~OwnerLookup();
  OwnerLookup(const OwnerLookup&) = delete;
  OwnerLookup& operator=(const OwnerLookup&) = delete;

  // Calls `done` with the answer for the NFT `tokenId` (decimal) of `contract` (lower case): at
  // once from a kept answer, else on a lookup thread. Past `kMaxWaiting` queued lookups the
  // answer is "not answered" at once: the node is not keeping up.
  void Ask(const std::string& contract, const std::string& tokenId, Done done);

  static constexpr std::size_t kMaxWaiting = 256;

 private:
  struct Pending {
    std::string contract, tokenId;
    Done done;
  };
  void Loop();
  NftOnChain Lookup(const std::string& contract, const std::string& tokenId);

  const ChainClient& chain_;
  const std::chrono::milliseconds keep_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Pending> pending_;
  bool stop_ = false;
  // Confirmed owners by (contract, token id), with the time they stop counting.
  std::map<std::pair<std::string, std::string>, std::pair<NftOnChain, Clock::time_point>> kept_;
  std::vector<std::thread> threads_;
};

}  // namespace devserver
