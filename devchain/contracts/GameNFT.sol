// SPDX-License-Identifier: MIT
pragma solidity ^0.8.24;

import {ERC721} from "@openzeppelin/contracts/token/ERC721/ERC721.sol";
import {ERC721Enumerable} from "@openzeppelin/contracts/token/ERC721/extensions/ERC721Enumerable.sol";
import {Ownable} from "@openzeppelin/contracts/access/Ownable.sol";
import {Base64} from "@openzeppelin/contracts/utils/Base64.sol";
import {Strings} from "@openzeppelin/contracts/utils/Strings.sol";

// An enumerable collection whose tokens each carry a level. The metadata is served by the
// contract itself (a base64 data address), so it resolves on any machine without a server.
contract GameNFT is ERC721Enumerable, Ownable {
    mapping(uint256 => string) private _levels;
    string private _imageBase;
    uint256 public nextTokenId = 1;

    constructor(string memory name_, string memory symbol_, address owner, string memory imageBase)
        ERC721(name_, symbol_)
        Ownable(owner)
    {
        _imageBase = imageBase;
    }

    // Mints the next token id to `to` with `level`; returns that id.
    function mint(address to, string calldata level) external onlyOwner returns (uint256 tokenId) {
        tokenId = nextTokenId++;
        _levels[tokenId] = level;
        _safeMint(to, tokenId);
    }

    function levelOf(uint256 tokenId) external view returns (string memory) {
        _requireOwned(tokenId);
        return _levels[tokenId];
    }

    function tokenURI(uint256 tokenId) public view override returns (string memory) {
        _requireOwned(tokenId);
        string memory id = Strings.toString(tokenId);
        string memory level = _levels[tokenId];
        bytes memory json = abi.encodePacked(
            '{"name":"', name(), " #", id,
            '","description":"A runner of the ', name(), ' collection","image":"', _imageBase, level,
            '.png","attributes":[{"trait_type":"level","value":"', level, '"}]}'
        );
        return string(abi.encodePacked("data:application/json;base64,", Base64.encode(json)));
    }
}
