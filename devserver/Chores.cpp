#include "devserver/Chores.h"

#include <charconv>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "devserver/ChainClient.h"
#include "devserver/Crypto.h"
#include "devserver/Db.h"
#include "devserver/EvmTransaction.h"
#include "devserver/PaymentCheck.h"
#include "devserver/Service.h"
#include "devserver/ShopStore.h"
#include "devserver/StoreEndpoints.h"
#include "engine/Log.h"

namespace devserver {

// Loop starts at once on the new thread and uses the mutex, the condition variable and the stop
// flag, so the class must declare `thread_` after them: members are built in declaration order,
// whatever the order here.
ChoreThread::ChoreThread(Service& service, std::int64_t periodMs)
    : service_(service), period_(periodMs), thread_([this] { Loop(); }) {}

ChoreThread::~ChoreThread() {
  {
    // The flag is set under the mutex so that it cannot slip in between Loop's test of it and its
    // going to sleep, which would lose the wake-up. The join below then waits for a pass in
    // progress to finish.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ChoreThread::Loop() {
  // A pass at once: what a stopped service left filed (a withdrawal made just before the player
  // closed the game) goes out when it starts again, not a period later.
  std::unique_lock lock(mutex_);
  do {
    lock.unlock();
    service_.RunChores();
    lock.lock();
  } while (!wake_.wait_for(lock, period_, [this] { return stop_; }));
}

namespace {

// A whole-token amount of the rewards table; nothing for anything else.
std::optional<std::int64_t> WholeTokens(const std::string& text) {
  std::int64_t v = 0;
  // The parse must use up the whole text: "12" gives 12, while "12.5", " 5", "-3" and an empty
  // text give nothing.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < 0)
    return std::nullopt;
  return v;
}

}  // namespace

int PaySeasonAwards(Db& db, std::int64_t now, std::int64_t gameTokenLifetimeMs) {
  // A game started before the end may still be reported until its token expires; the
  // leaderboard is final only then.
  std::vector<std::int64_t> seasons;
  {
    // With an end at 1000 and a token lifetime of 300, a season is picked up from 1300 on. At most
    // 16 are taken in a pass; the settled ones drop out of the query, so later passes reach the
    // rest.
    Stmt s(db,
           "SELECT id FROM seasons WHERE end_time + ? <= ? AND id NOT IN "
           "(SELECT season_id FROM season_settlements) ORDER BY id LIMIT 16");
    s.BindAll(gameTokenLifetimeMs, now);
    while (s.Step()) seasons.push_back(s.Int(0));
  }
  int paid = 0;
  for (std::int64_t season : seasons) {
    Transaction tx(db);
    // The settlement row is the season's lock: an instance settling it meanwhile holds it, and
    // one that finds it taken has nothing to pay.
    {
      Stmt claim(db,
                 "INSERT INTO season_settlements(season_id, settled_at) VALUES(?, ?) "
                 "ON CONFLICT DO NOTHING RETURNING season_id");
      claim.BindAll(season, now);
      // No returned row means the season is settled already; the transaction is left without a
      // commit. Otherwise the claim commits together with the payouts below, so a failure midway
      // keeps neither.
      if (!claim.Step()) continue;
      claim.Run();
    }
    struct Award {
      std::int64_t place;
      std::string amount;
    };
    std::vector<Award> awards;
    {
      Stmt a(db,
             "SELECT order_count, vrt_count FROM season_awards WHERE season_id = ? "
             "ORDER BY order_count");
      a.BindAll(season);
      while (a.Step()) awards.push_back({a.Int(0), a.Text(1)});
    }
    std::vector<std::string> chains;
    {
      Stmt c(db, "SELECT DISTINCT chain FROM users ORDER BY chain");
      while (c.Step()) chains.push_back(c.Text(0));
    }
    // Each base has its own leaderboard, in the order "/season:rank" shows it.
    for (const std::string& chain : chains) {
      std::vector<std::int64_t> ranked;
      Stmt r(db,
             "SELECT ss.user_id FROM season_scores ss JOIN users u ON u.id = ss.user_id "
             "WHERE ss.season_id = ? AND u.chain = ? "
             "ORDER BY ss.top_score DESC, ss.updated_at, ss.user_id LIMIT ?");
      // Places count from 0 and the awards are sorted by place, so the last one bounds the list:
      // places 0, 1 and 2 need the top 3 players. Equal scores go to the one reached earlier, then
      // to the lower user id.
      r.BindAll(season, chain, awards.empty() ? std::int64_t(0) : awards.back().place + 1);
      while (r.Step()) ranked.push_back(r.Int(0));
      for (const Award& award : awards) {
        // A base with fewer ranked players than prizes leaves the remaining places unpaid; the
        // season still counts as settled.
        if (award.place < 0 || std::size_t(award.place) >= ranked.size()) continue;
        auto amount = WholeTokens(award.amount);
        if (!amount || *amount == 0) continue;
        const std::int64_t user = ranked[std::size_t(award.place)];
        Stmt p(db,
               "INSERT INTO season_payouts(season_id, user_id, place, amount, paid_at) "
               "VALUES(?, ?, ?, ?, ?) ON CONFLICT DO NOTHING RETURNING season_id");
        p.BindAll(season, user, award.place, *amount, now);
        // The balance moves only when the payout row is new, so a row that already exists cannot
        // credit the player again.
        if (!p.Step()) continue;
        p.Run();
        MoveBalance(db, user, kVrt, *amount, LedgerKind::SeasonAward, season, now);
        ++paid;
      }
    }
    tx.Commit();
  }
  return paid;
}

int CloseUnprovenOrders(Db& db, std::int64_t now) {
  Transaction tx(db);
  std::vector<std::int64_t> ids;
  {
    Stmt q(db,
           "SELECT id FROM shop_orders WHERE status = ? AND check_until <= ? ORDER BY id LIMIT 64");
    q.BindAll(std::int64_t(kOrderPaidPending), now);
    while (q.Step()) ids.push_back(q.Int(0));
  }
  int closed = 0;
  // Only orders that MarkOrderUnpaid really changed are counted, so the log line in RunChores does
  // not include one that was decided elsewhere.
  for (std::int64_t id : ids) closed += MarkOrderUnpaid(db, id, now) ? 1 : 0;
  tx.Commit();
  return closed;
}

namespace {

// `receipt` is the transaction hash that ReceiptOf looks up, not the receipt itself.
struct PendingOrder {
  std::int64_t id = 0;
  OrderToProve order;
  std::string receipt;
};

// Reads the receipts of paid-pending orders from the chain and books or closes each one the
// chain has decided. The chain is asked outside the write lock; the order's state is changed
// only if it is still pending.
void ProveOrders(Service& svc, const ChainClient& chain, const ChainDeployment& deployment,
                 std::int64_t now) {
  const std::string chainName = deployment.chainName();
  auto pending = svc.WithDb([&](Db& db) {
    std::vector<PendingOrder> out;
    Stmt q(db,
           "SELECT o.id, u.wallet, o.payee, o.currency, o.price, o.receipt FROM shop_orders o "
           "JOIN users u ON u.id = o.user_id WHERE o.status = ? AND o.chain = ? ORDER BY o.id "
           "LIMIT 32");
    q.BindAll(std::int64_t(kOrderPaidPending), chainName);
    while (q.Step())
      out.push_back({q.Int(0), {q.Text(1), q.Text(2), q.Text(3), q.Text(4)}, q.Text(5)});
    return out;
  });
  if (pending.empty()) return;
  std::string error;
  const auto head = chain.BlockNumber(error);
  if (!head) {
    LogLine(engine::LogLevel::Warning, "devserver: payments not checked: " + error);
    return;
  }
  std::vector<std::pair<std::int64_t, PaymentProof>> proofs;
  for (const PendingOrder& p : pending)
    proofs.emplace_back(p.id, ProvePayment(chain.ReceiptOf(p.receipt), *head,
                                           svc.settings().confirmations, p.order, deployment));
  svc.WithDb([&](Db& db) {
    Transaction tx(db);
    for (auto& [id, proof] : proofs) {
      if (proof.kind == PaymentProof::Pending) continue;
      std::string line = "devserver: order " + std::to_string(id);
      if (proof.kind == PaymentProof::Paid && !proof.nftContract.empty()) {
        Stmt used(db,
                  "SELECT COUNT(*) FROM shop_orders WHERE chain = ? AND nft_contract = ? AND "
                  "nft_token_id = ? AND id != ?");
        used.BindAll(chainName, proof.nftContract, proof.nftTokenId, id);
        used.Step();
        if (used.Int(0) > 0) {
          proof.kind = PaymentProof::Refused;
          proof.why = "the NFT already paid another order";
        } else {
          Stmt nft(db,
                   "UPDATE shop_orders SET nft_contract = ?, nft_token_id = ? WHERE id = ? AND "
                   "status = ?");
          nft.BindAll(proof.nftContract, proof.nftTokenId, id, std::int64_t(kOrderPaidPending))
              .Run();
        }
      }
      if (proof.kind == PaymentProof::Paid) {
        if (BookOrder(db, id, now)) LogLine(engine::LogLevel::Info, line + " paid and booked");
      } else if (MarkOrderUnpaid(db, id, now)) {
        LogLine(engine::LogLevel::Warning, line + " not paid: " + proof.why);
      }
    }
    tx.Commit();
  });
}

std::optional<std::uint64_t> HexQuantity(const std::optional<std::string>& text) {
  // 18 characters are "0x" and 16 digits, the most that fits 64 bits. The prefix is skipped by
  // hand because from_chars does not accept it: "0x1a" gives 26, a bare "0x" nothing.
  if (!text || !text->starts_with("0x") || text->size() < 3 || text->size() > 18)
    return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text->data() + 2, text->data() + text->size(), v, 16);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return v;
}

// Gives a JSON string literal with its quotes and escapes, for parameter lists that are put
// together as text.
std::string Quoted(const std::string& s) {
  return nlohmann::json(s).dump();
}

// Withdrawals on chain: settles the sent ones on their receipts (a failed transfer credits the
// balance back) and sends the filed ones, one after another. A transfer is signed and recorded
// before it is sent, so a crash after sending still knows it; until the chain has it, the same
// signed transfer is sent again, never a second one.
// Who signs the payer's transfers: the service with the payer key, or a local dev node for its
// own unlocked account. Either way the signed bytes exist before anything is sent.
struct PayerSigner {
  std::string address;  // "0x" + 40 lower-case hex digits
  std::function<std::optional<SignedTransaction>(const LegacyTransaction&, std::string& error)>
      sign;
};

std::optional<PayerSigner> KeySigner(const std::string& payerKey) {
  const auto key = FromHex(payerKey);
  const auto address = key ? AddressOfKey(*key) : std::nullopt;
  if (!address) return std::nullopt;
  return PayerSigner{*address, [key = *key](const LegacyTransaction& t, std::string& error) {
                       auto signed_ = SignLegacy(t, key);
                       if (!signed_) error = "the payer key does not sign";
                       return signed_;
                     }};
}

std::string QuantityHex(std::uint64_t v) {
  std::ostringstream out;
  out << "0x" << std::hex << v;
  return out.str();
}

// The node signs for its own account (eth_signTransaction): the same transfer the key would
// give, recorded before it is sent, with no key kept by the service.
PayerSigner NodeSigner(const ChainClient& chain, const std::string& payer) {
  return PayerSigner{
      payer, [&chain, payer](const LegacyTransaction& t, std::string& error) {
        const nlohmann::json tx = {{"from", payer},
                                   {"to", t.to},
                                   {"nonce", QuantityHex(t.nonce)},
                                   {"gasPrice", QuantityHex(t.gasPrice)},
                                   {"gas", QuantityHex(t.gasLimit)},
                                   {"value", "0x0"},
                                   {"data", "0x" + ToHex(t.data)},
                                   {"chainId", QuantityHex(t.chainId)}};
        auto raw = chain.Request("eth_signTransaction", "[" + tx.dump() + "]", error);
        const auto bytes = raw && raw->starts_with("0x") ? FromHex(raw->substr(2)) : std::nullopt;
        if (!bytes || bytes->empty()) {
          if (raw) error = "the node signed no transaction";
          return std::optional<SignedTransaction>();
        }
        const Hash32 hash = Keccak256(*bytes);
        return std::optional<SignedTransaction>(SignedTransaction{
            *raw, "0x" + ToHex(std::string_view(reinterpret_cast<const char*>(hash.data()),
                                                hash.size()))});
      }};
}

void PayWithdrawals(Service& svc, const ChainClient& chain, const ChainDeployment& deployment,
                    const PayerSigner& payer, std::int64_t now) {
  const std::string chainName = deployment.chainId == 56 ? "bsc" : "bsc-testnet";
  struct Sent {
    std::int64_t id, userId, amount;
    std::string hash, raw;
  };
  auto sent = svc.WithDb([&](Db& db) {
    std::vector<Sent> out;
    Stmt q(db,
           "SELECT id, user_id, amount, transaction_id, raw_tx FROM withdrawals WHERE status = 1 "
           "AND chain = ? ORDER BY id LIMIT 16");
    q.BindAll(chainName);
    while (q.Step()) out.push_back({q.Int(0), q.Int(1), q.Int(2), q.Text(3), q.Text(4)});
    return out;
  });
  std::string error;
  const auto head = chain.BlockNumber(error);
  if (!head) {
    if (!sent.empty()) LogLine(engine::LogLevel::Warning, "devserver: withdrawals wait: " + error);
    return;
  }
  for (const Sent& w : sent) {
    const auto receipt = chain.ReceiptOf(w.hash);
    if (!receipt.answered) continue;
    if (!receipt.found) {
      std::string why;
      if (!chain.Request("eth_sendRawTransaction", "[" + Quoted(w.raw) + "]", why))
        LogLine(engine::LogLevel::Info,
                "devserver: withdrawal " + std::to_string(w.id) + " sent again: " + why);
      continue;
    }
    if (receipt.success && *head - receipt.blockNumber + 1 < svc.settings().confirmations) continue;
    svc.WithDb([&](Db& db) {
      Transaction tx(db);
      Stmt upd(db,
               "UPDATE withdrawals SET status = ?, update_time = ? WHERE id = ? AND status = 1 "
               "RETURNING id");
      upd.BindAll(std::int64_t(receipt.success ? 2 : 3), now, w.id);
      if (!upd.Step()) return;
      upd.Run();
      if (!receipt.success) {
        MoveBalance(db, w.userId, kVrt, w.amount, LedgerKind::WithdrawalRefund, w.id, now);
        LogLine(engine::LogLevel::Warning, "devserver: withdrawal " + std::to_string(w.id) +
                                               " failed on chain; the balance is credited back");
      }
      tx.Commit();
    });
  }

  struct Filed {
    std::int64_t id, amount, fee;
    std::string wallet;
  };
  auto filed = svc.WithDb([&](Db& db) {
    std::vector<Filed> out;
    Stmt q(db,
           "SELECT id, amount, fee, wallet FROM withdrawals WHERE status = 0 AND chain = ? "
           "ORDER BY id LIMIT 8");
    q.BindAll(chainName);
    while (q.Step()) out.push_back({q.Int(0), q.Int(1), q.Int(2), q.Text(3)});
    return out;
  });
  for (const Filed& w : filed) {
    const auto nonce = HexQuantity(chain.Request(
        "eth_getTransactionCount", "[" + Quoted(payer.address) + ",\"pending\"]", error));
    const auto gasPrice = HexQuantity(chain.Request("eth_gasPrice", "[]", error));
    const auto amount = BaseUnitsWord(std::to_string(w.amount - w.fee));
    const auto data = amount ? Erc20TransferData(w.wallet, *amount) : std::nullopt;
    if (!nonce || !gasPrice || !data) {
      LogLine(engine::LogLevel::Warning,
              "devserver: withdrawals wait: " + (data ? error : std::string("a malformed wallet")));
      return;
    }
    LegacyTransaction t{*nonce,
                        *gasPrice,
                        100000,
                        deployment.VRT,
                        std::string(64, '0'),
                        *data,
                        std::uint64_t(deployment.chainId)};
    const auto signed_ = payer.sign(t, error);
    if (!signed_) {
      LogLine(engine::LogLevel::Error, "devserver: withdrawals wait: " + error);
      return;
    }
    // Another instance that took this withdrawal meanwhile sends it; this one must not.
    const bool taken = svc.WithDb([&](Db& db) {
      Stmt upd(db,
               "UPDATE withdrawals SET status = 1, transaction_id = ?, raw_tx = ?, update_time = ? "
               "WHERE id = ? AND status = 0 RETURNING id");
      upd.BindAll(signed_->hash, signed_->raw, now, w.id);
      if (!upd.Step()) return false;
      upd.Run();
      return true;
    });
    if (!taken) return;
    if (!chain.Request("eth_sendRawTransaction", "[" + Quoted(signed_->raw) + "]", error)) {
      // Sent again by the next pass; the next withdrawal waits, so no two share a nonce.
      LogLine(engine::LogLevel::Warning,
              "devserver: withdrawal " + std::to_string(w.id) + " not sent yet: " + error);
      return;
    }
    LogLine(engine::LogLevel::Info,
            "devserver: withdrawal " + std::to_string(w.id) + " sent in " + signed_->hash);
  }
}

}  // namespace

void Service::RunChores() {
  try {
    const std::int64_t now = clock_();
    int paid =
        WithDb([&](Db& db) { return PaySeasonAwards(db, now, settings_.gameTokenLifetimeMs); });
    if (chain_ && deployment_) ProveOrders(*this, *chain_, *deployment_, now);
    if (chain_ && deployment_ && !deployment_->VRT.empty()) {
      // A payer key wins; the unlocked payer serves the local chain, which names its account.
      std::optional<PayerSigner> payer;
      if (!settings_.payerKey.empty())
        payer = KeySigner(settings_.payerKey);
      else if (settings_.payerUnlocked && !deployment_->payer.empty())
        payer = NodeSigner(*chain_, deployment_->payer);
      if (payer) PayWithdrawals(*this, *chain_, *deployment_, *payer, now);
    }
    int unpaid = WithDb([&](Db& db) { return CloseUnprovenOrders(db, now); });
    if (unpaid > 0)
      LogLine(engine::LogLevel::Warning,
              "devserver: " + std::to_string(unpaid) +
                  " orders closed unpaid: their payment did not prove out on chain in time");
    if (paid > 0)
      LogLine(engine::LogLevel::Info,
              "devserver: paid " + std::to_string(paid) + " season rewards");
  } catch (const std::exception& e) {
    LogLine(engine::LogLevel::Error, std::string("devserver: background work: ") + e.what());
  }
}

}  // namespace devserver
