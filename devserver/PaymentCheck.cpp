/*
 * Decides from a transaction receipt whether an order was paid. ProvePayment first returns early
 * for receipts that can't be judged yet, then looks through the logs for one Transfer event that
 * fits the order's contract, wallet, payee and, for VRT, price. The helpers bring the order's
 * values into the text form of event topics and data, because everything is compared as strings.
 */
#include "devserver/PaymentCheck.h"

#include <algorithm>
#include <cctype>

#include "devserver/Crypto.h"

namespace devserver {

namespace {

std::string LowerText(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An address as an indexed event topic: 24 zero digits and its 40.
std::optional<std::string> AddressTopic(const std::string& address) {
  const std::string a = LowerText(address);
  // "0x" and 40 digits make 42 characters; the result is then a full 64-digit word.
  if (a.size() != 42 || !a.starts_with("0x") || !FromHex(a)) return std::nullopt;
  return std::string(24, '0') + a.substr(2);
}

const std::string& TransferTopic() {
  // Hashed once, on first use; the initialization of a local static is thread-safe.
  static const std::string topic = [] {
    const Hash32 h = Keccak256("Transfer(address,address,uint256)");
    return ToHex(std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
  }();
  return topic;
}

}  // namespace

// Works on decimal text, so nothing is rounded as a floating-point number would be. "1.5" becomes
// "1" and "5" with 17 zeros, or 1500000000000000000 base units. ".5" and "5." are refused.
std::optional<std::string> BaseUnitsWord(std::string_view amount) {
  const auto point = amount.find('.');
  std::string whole(amount.substr(0, point));
  std::string fraction =
      point == std::string_view::npos ? "" : std::string(amount.substr(point + 1));
  auto digits = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.empty() || !digits(whole) || !digits(fraction) ||
      (point != std::string_view::npos && fraction.empty()))
    return std::nullopt;
  fraction.resize(18, '0');  // pads, or drops what lies below one base unit
  std::string units = whole + fraction;
  const auto first = units.find_first_not_of('0');
  // "0.5" leaves a leading zero to drop; an amount of zero would leave nothing, hence the "0".
  units = first == std::string::npos ? "0" : units.substr(first);
  return TokenIdWord(units);
}

PaymentProof ProvePayment(const ChainClient::Receipt& receipt, std::int64_t headBlock,
                          std::int64_t confirmations, const OrderToProve& order,
                          const ChainDeployment& deployment) {
  PaymentProof p;
  // An unanswered, unmined or too recent receipt keeps the proof's default kind; only a final
  // outcome sets Refused or Paid.
  if (!receipt.answered) {
    p.why = receipt.error;
    return p;
  }
  if (!receipt.found) {
    p.why = "not mined yet";
    return p;
  }
  if (!receipt.success) {
    p.kind = PaymentProof::Refused;
    p.why = "the transaction failed";
    return p;
  }
  // The transaction's own block counts as one confirmation: mined in 100 with the head at 105
  // makes 6.
  if (headBlock - receipt.blockNumber + 1 < confirmations) {
    p.why = "not enough confirmations yet";
    return p;
  }
  const auto from = AddressTopic(order.wallet);
  const auto to = AddressTopic(order.payee);
  std::vector<std::string> contracts;
  for (const std::string& a : deployment.Addresses(order.currency))
    contracts.push_back(LowerText(a));
  // Set ahead of the checks, so each return below refuses unless a matching log changes it to
  // Paid.
  p.kind = PaymentProof::Refused;
  if (!from || !to || contracts.empty()) {
    p.why = "the order has no wallet, payee or contract to check";
    return p;
  }
  const bool token = order.currency == "VRT";
  // The transferred value must equal this word exactly; a larger transfer doesn't match either.
  const auto price = token ? BaseUnitsWord(order.price) : std::nullopt;
  if (token && !price) {
    p.why = "the order's price is not an amount";
    return p;
  }
  for (const ChainClient::Log& log : receipt.logs) {
    // Any contract can emit an event of this shape, so only logs of the order's currency contracts
    // count.
    if (std::find(contracts.begin(), contracts.end(), log.address) == contracts.end()) continue;
    // The size test comes first because it guards the three topic accesses.
    if (log.topics.size() < 3 || log.topics[0] != TransferTopic() || log.topics[1] != *from ||
        log.topics[2] != *to)
      continue;
    // ERC-20 keeps the value in the data; ERC-721 indexes the token id as a fourth topic.
    if (token && log.topics.size() == 3 && log.data == *price) {
      p.kind = PaymentProof::Paid;
      return p;
    }
    // For other currencies no price is compared; the first matching transfer's contract and token
    // id go back in the proof.
    if (!token && log.topics.size() == 4 && log.topics[3].size() == 64) {
      p.kind = PaymentProof::Paid;
      p.nftContract = log.address;
      p.nftTokenId = log.topics[3];
      return p;
    }
  }
  p.why = "no transfer of the price from the buyer's wallet to the payee";
  return p;
}

}  // namespace devserver
