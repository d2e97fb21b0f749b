#pragma once
// The player's holdings as the wallet SDK reports them, and the score bonus of an NFT character.
#include <cstdint>
#include <string>
#include <vector>

#include "backend/protocol/AssetRecords.h"
#include "backend/protocol/Fields.h"

struct NftAttribute {
  std::string trait_type;  // "level" (exactly) names the NFT's quality
  std::string value;       // for "level": the quality word, any letter case
  std::string display_type;
  std::string max_value;
  int64_t trait_count = 0;
  std::string order;
  PLARIX_FIELDS(NftAttribute, trait_type, value, display_type, max_value, trait_count, order)
};

struct NftDetails {
  std::string name;
  std::string description;
  std::string image;
  std::string animation_url;
  std::string external_url;
  std::vector<NftAttribute> attributes;
  PLARIX_FIELDS(NftDetails, name, description, image, animation_url, external_url, attributes)
};

struct NftData {
  std::string address;  // collection contract, any letter case
  bool isSemiFungible = false;
  std::string tokenId;
  std::string tokenBalance;
  std::string tokenURI;
  std::string name;
  std::string symbol;
  std::string image;
  NftDetails data;
  PLARIX_FIELDS(NftData, address, isSemiFungible, tokenId, tokenBalance, tokenURI, name, symbol,
                image, data)

  // The score bonus as a fraction (0.5 is +50 %), in single precision. Read from the backend's
  // NFT level configuration (PlarixApi::Plarix::MurboConfigListResultDatas) once it holds
  // entries, else from the built-in table. 0 without a "level" trait, for a level the
  // configuration does not know, or for a commission that is not a finite number; a commission
  // beyond 0 % .. 10,000 % is clamped into that range.
  float GetAddtion() const;
  float GetAddtion(const std::vector<PlarixApi::MurboConfigListResultData>& configuration) const;
};

struct TokenData {
  int64_t decimals = 0;
  std::string amount;   // smallest units, decimal digits
  std::string address;  // contract, any letter case
  std::string name;
  std::string symbol;
  std::string image;
  PLARIX_FIELDS(TokenData, decimals, amount, address, name, symbol, image)
};
