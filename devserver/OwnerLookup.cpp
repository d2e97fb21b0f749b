/*
 * Settles NFT owner questions on a pool of threads, so the asking thread never waits for the
 * chain. Ask answers from a kept result or a full queue at once and otherwise queues; Loop takes
 * the oldest entry, runs Lookup and passes the result to the callback. One mutex guards queue,
 * kept answers and stop flag, and is released during chain calls and callbacks.
 */
#include "devserver/OwnerLookup.h"

#include <algorithm>

#include "devserver/ChainClient.h"

namespace devserver {

OwnerLookup::OwnerLookup(const ChainClient& chain, std::chrono::milliseconds keep, int threads)
    : chain_(chain), keep_(keep) {
  for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { Loop(); });
}

OwnerLookup::~OwnerLookup() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, or a thread about to sleep could miss the wake-up and the join would
    // hang.
    stop_ = true;
  }
  queued_.notify_all();
  for (auto& t : threads_) t.join();
}

void OwnerLookup::Ask(const std::string& contract, const std::string& tokenId, Done done) {
  std::optional<NftOnChain> known;
  {
    std::lock_guard lock(mutex_);
    auto it = kept_.find({contract, tokenId});
    if (it != kept_.end() && it->second.second > Clock::now()) {
      known = it->second.first;
    } else if (pending_.size() >= kMaxWaiting) {
      known = NftOnChain{false, std::nullopt, std::nullopt, "too many chain lookups waiting"};
    } else {
      pending_.push_back({contract, tokenId, std::move(done)});
    }
  }
  // `done` is still intact here: only the queueing branch moves it.
  if (known) return done(std::move(*known));
  queued_.notify_one();
}

NftOnChain OwnerLookup::Lookup(const std::string& contract, const std::string& tokenId) {
  NftOnChain out;
  auto owner = chain_.OwnerOf(contract, tokenId);
  out.answered = owner.answered;
  out.owner = std::move(owner.owner);
  out.error = std::move(owner.error);
  if (out.answered && out.owner) out.level = chain_.LevelOf(contract, tokenId);
  return out;
}

void OwnerLookup::Loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    queued_.wait(lock, [this] { return stop_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, and nothing left to answer
    Pending p = std::move(pending_.front());
    pending_.pop_front();
    lock.unlock();
    NftOnChain answer = Lookup(p.contract, p.tokenId);
    lock.lock();
    if (answer.answered && answer.owner && keep_.count() > 0) {
      if (kept_.size() >= 4096) kept_.clear();  // a bound, not a policy: refilled on demand
      // Time runs from the answer's arrival: with a `keep` of 5 s, one arriving at 2 s counts
      // until 7 s.
      kept_[{p.contract, p.tokenId}] = {answer, Clock::now() + keep_};
    }
    lock.unlock();
    p.done(std::move(answer));
    lock.lock();
  }
}

}  // namespace devserver
