#pragma once
// What a transaction receipt proves about a shop order: a successful transfer from the buyer's
// wallet to the order's payee, of exactly the price in VRT base units (18 decimals) or of one
// NFT of the order's collection, with enough blocks on top.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devserver/ChainClient.h"

namespace devserver {

struct OrderToProve {
  std::string wallet;    // the buyer's
  std::string payee;     // the order's
  std::string currency;  // "VRT", "QPL" or "QPLC"
  std::string price;     // whole tokens, decimal text
};

struct PaymentProof {
  enum Kind { Pending, Paid, Refused } kind = Pending;
  std::string nftContract;  // lower case, for an NFT payment
  std::string nftTokenId;   // 64 hex digits, for an NFT payment
  std::string why;          // for the log: never a key or token
};

PaymentProof ProvePayment(const ChainClient::Receipt& receipt, std::int64_t headBlock,
                          std::int64_t confirmations, const OrderToProve& order,
                          const ChainDeployment& deployment);

// A whole-token amount in decimal text (digits, optionally a point and more digits) as the
// 64-hex-digit word of its 18-decimal base units, the fraction below 10^-18 dropped; nothing for
// anything else.
std::optional<std::string> BaseUnitsWord(std::string_view amount);

}  // namespace devserver
