#pragma once
// ABI call data of the few contract functions the wallet calls, and decoding of their answers.
// Call data is "0x" + 4-byte selector + 32-byte words, lower-case hex.
#include <optional>
#include <string>
#include <string_view>

#include "wallet/sdk/Hex.h"

namespace wallet::sdk::abi {

// Nothing when an address is malformed or a number does not fit 256 bits.
std::optional<std::string> Transfer(std::string_view to, const BigInt& amount);
std::optional<std::string> SafeTransferFrom(std::string_view from, std::string_view to,
                                            const BigInt& tokenId);
std::optional<std::string> BalanceOf(std::string_view owner);
std::optional<std::string> TokenOfOwnerByIndex(std::string_view owner, const BigInt& index);
std::optional<std::string> TokenURI(const BigInt& tokenId);
std::optional<std::string> OwnerOf(const BigInt& tokenId);
std::optional<std::string> SupportsInterface(std::string_view interfaceId4Bytes);
std::string Decimals();
std::string Symbol();
std::string Name();

// Answers of eth_call ("0x" hex): one uint256; a dynamic string; an address word; a bool word.
std::optional<BigInt> DecodeUint(std::string_view hex);
std::optional<std::string> DecodeString(std::string_view hex);
std::optional<std::string> DecodeAddress(std::string_view hex);

}  // namespace wallet::sdk::abi
