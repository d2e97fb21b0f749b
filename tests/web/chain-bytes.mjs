// The browser build's chain bytes and end tokens against independent implementations: ethers
// (tests/wallet/oracle.mjs) for addresses, signed transactions, call data and personal-message
// signatures; node's own AES-256-CBC for the end token of a run record, whose compact JSON must
// also be the one the desktop writes (members in wire order, no spaces).
//
// Usage: node tests/web/chain-bytes.mjs CHAIN_BYTES_JS   (the web build's tests/web/chain_bytes.js)
// Keys are drawn from a fixed seed here and handed over in a temporary file only.
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const tool = process.argv[2];
if (!tool) {
  console.error("usage: node tests/web/chain-bytes.mjs CHAIN_BYTES_JS");
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));

// A small seeded generator (xorshift64*): the same cases every run.
let state = 0x2026_0102_1234_5678n;
function nextByte() {
  state ^= state >> 12n;
  state ^= (state << 25n) & 0xffff_ffff_ffff_ffffn;
  state ^= state >> 27n;
  return Number(((state * 0x2545f4914f6cdd1dn) & 0xffff_ffff_ffff_ffffn) >> 56n);
}
const hex = (n) => Array.from({ length: n }, () => nextByte().toString(16).padStart(2, "0")).join("");
const text = (n, alphabet) => Array.from({ length: n }, () => alphabet[nextByte() % alphabet.length]).join("");
// secp256k1's order: a key must lie below it (and above zero).
const order = 0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141n;
function key() {
  for (;;) {
    const k = hex(32);
    const v = BigInt("0x" + k);
    if (v > 0n && v < order) return "0x" + k;
  }
}

const txs = [
  { nonce: "0", gasPrice: "5000000000", gasLimit: "60000", value: "0", chainId: "97", long: false },
  { nonce: "1", gasPrice: "3000000000", gasLimit: "21000", value: "0", chainId: "56", long: true },
  { nonce: "300", gasPrice: "1", gasLimit: "100000", value: "1000000000000000000", chainId: "97", long: true },
  { nonce: "7", gasPrice: "2500000000", gasLimit: "90000", value: "5", chainId: "11155111", long: false },
  { nonce: "0", gasPrice: "0", gasLimit: "21000", value: "340282366920938463463374607431768211455", chainId: "97", long: false },
];
const chain = txs.map((t, i) => {
  const receiver = "0x" + hex(20);
  // Call data past 55 bytes takes the long RLP length prefix.
  const data = t.long ? "0xa9059cbb" + "00".repeat(12) + receiver.slice(2) + hex(32) : "0x";
  return {
    key: key(),
    tx: { nonce: t.nonce, gasPrice: t.gasPrice, gasLimit: t.gasLimit, to: receiver, value: t.value, data, chainId: t.chainId },
    receiver,
    amount: t.value,
    tokenId: String(i + 1),
    message: "endless login\nchain: bsc-testnet\nwallet: 0xab\nuuid: u-" + i + "\nissued: " + (1700000000000 + i),
  };
});

const alnum = "abcdefghijklmnopqrstuvwxyz0123456789";
const runs = [
  { seasonId: "2", gameToken: "g-" + hex(8), props: [], runTime: 30000, totalAwardsScore: 3, totalScore: 3752, distance: 2500, distanceScore: 2499, awardsCount: 3, blocks: [{ serial: "005", awards: [{ id: "Coin", count: 2 }] }, { serial: "012", awards: [{ id: "Coin", count: 1 }] }] },
  { seasonId: "17", gameToken: "t" + hex(20), props: [{ propsId: "20001", useTime: 1200 }, { propsId: "20003", useTime: 45000 }], runTime: 9007199254740, totalAwardsScore: 0, totalScore: 0, distance: 0, distanceScore: 0, awardsCount: 0, blocks: [] },
  // A record that pads to whole blocks: its JSON text is a multiple of 16 bytes long or not,
  // depending on the key, and the token decides nothing on that.
  { seasonId: "", gameToken: "", props: [], runTime: 1, totalAwardsScore: 1, totalScore: 1, distance: 1, distanceScore: 1, awardsCount: 1, blocks: [{ serial: "999", awards: [] }] },
];
const endTokens = runs.map((run) => ({ run, key: text(32, alnum), iv: text(16, alnum) }));

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "endless-chain-bytes-"));
fs.chmodSync(dir, 0o700);
const casesFile = path.join(dir, "cases.json");
fs.writeFileSync(casesFile, JSON.stringify({ chain, endTokens }), { mode: 0o600 });
let ours, ethers;
try {
  ours = JSON.parse(execFileSync("node", [tool, casesFile], { encoding: "utf8" }));
  ethers = JSON.parse(execFileSync("node", [path.join(here, "..", "wallet", "oracle.mjs")], {
    input: JSON.stringify({ cases: chain }),
    encoding: "utf8",
    cwd: path.join(here, "..", ".."),
  }));
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}

let compared = 0;
const mismatches = [];
chain.forEach((c, i) => {
  for (const field of ["address", "checksum", "raw", "hash", "transfer", "safeTransferFrom", "personal"]) {
    compared++;
    if (ours.chain[i]?.[field] !== ethers[i][field]) mismatches.push(`chain case ${i} ${field}`);
  }
});
endTokens.forEach((c, i) => {
  const json = JSON.stringify(c.run);  // member order as written above, which is the wire order
  const cipher = crypto.createCipheriv("aes-256-cbc", Buffer.from(c.key, "utf8"), Buffer.from(c.iv, "utf8"));
  const token = Buffer.concat([cipher.update(json, "utf8"), cipher.final()]).toString("base64");
  compared += 2;
  if (ours.endTokens[i]?.json !== json) mismatches.push(`end token case ${i} json`);
  if (ours.endTokens[i]?.token !== token) mismatches.push(`end token case ${i} token`);
});
console.log(JSON.stringify({ chainBytes: mismatches.length ? "differ" : "equal", compared, mismatches }));
process.exit(mismatches.length || compared === 0 ? 1 : 0);
