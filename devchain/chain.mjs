#!/usr/bin/env node
// The game's local EVM chain: compiles the contracts, starts a node on loopback, deploys them,
// mints demo holdings and writes the contract addresses where the reference backend reads them.
//
//   node devchain/chain.mjs start --out FILE [--port N] [--state DIR] [--holder ADDRESS]...
//                                 [--image-base URL]
//       Starts the node (chain id 97, 127.0.0.1 only; port 0 picks a free one), deploys, mints
//       and writes FILE (see below). Stays in the foreground; stops the node on SIGINT, SIGTERM
//       and, with --stop-on-stdin-close yes, when its standard input closes (a test that dies
//       takes its chain with it).
//       With --state DIR the chain outlives the node: DIR keeps the node's state (state.json,
//       written every few seconds and when the node stops) and the deployment that lives in it
//       (deployment.json). A later start with the same DIR loads both: the same accounts, the
//       same contracts and everything they hold; nothing is deployed or minted again. A DIR with
//       a state but no deployment, or whose state no longer holds the deployment, is refused.
//   node devchain/chain.mjs mint --contracts FILE --to ADDRESS [--vrt WHOLE] [--kln LEVEL]...
//                                [--qpl N] [--qplc N]
//       Mints more VRT, KLN, QPL and QPLC tokens to ADDRESS on a running chain.
//   node devchain/chain.mjs compile
//       Only compiles (fills the artifact cache).
//
// FILE is JSON: {"rpc", "chainId", "deployTx", "VRT", "KLN": [..], "QPL": [..], "QPLC": [..],
// "owner", "dev", "payee", "payer"}: `deployTx` is the hash of the transaction that created the
// VRT contract, which tells one deployment from any other (a node loaded from its state makes a
// new first block each start, so that block cannot); `owner` deployed and mints
// everything; `dev` is the player's demo account; `payee` receives the shop's payments; `payer`
// holds the VRT that withdrawals send. Without --state all four are accounts the node signs for.
// A new chain's accounts come from a mnemonic the node generates; keys never leave it (its
// banner, which lists them, is read for the port and dropped). A chain loaded from its state has
// no keys at all: the node is told to sign for the deployment's accounts (and no others), so
// they stay the same from run to run. The node cannot sign a transaction it is only to return
// (eth_signTransaction) for such an account, and the backend has the payer's transfers signed
// before it sends them; so a chain with --state gets a payer of its own key, kept in
// DIR/payer.key (the owner's only, like the settings file's keys) for the backend to sign with.
import {Wallet} from 'ethers';
import {spawn} from 'node:child_process';
import {createHash} from 'node:crypto';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const require = createRequire(import.meta.url);
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.dirname(here);
const contractsDir = path.join(here, 'contracts');

export const LEVELS = ['free', 'dash', 'lucky', 'uncommon', 'rare', 'epic'];

function fail(message) {
  console.error(`devchain: ${message}`);
  process.exit(1);
}

function parseArgs(argv) {
  const out = {_: [], holder: [], kln: []};
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (!a.startsWith('--')) {
      out._.push(a);
      continue;
    }
    const name = a.slice(2);
    const value = argv[i + 1];
    if (value === undefined) fail(`${a} needs a value`);
    ++i;
    if (Array.isArray(out[name])) out[name].push(value);
    else out[name] = value;
  }
  return out;
}

// ---- compile -------------------------------------------------------------------------------

function findImport(p) {
  try {
    return {contents: fs.readFileSync(require.resolve(p), 'utf8')};
  } catch {
    return {error: `not found: ${p}`};
  }
}

export function compile() {
  const solc = require('solc');
  const sources = {};
  for (const f of fs.readdirSync(contractsDir).sort()) {
    if (f.endsWith('.sol')) sources[f] = {content: fs.readFileSync(path.join(contractsDir, f), 'utf8')};
  }
  const ozVersion = require('@openzeppelin/contracts/package.json').version;
  const key = createHash('sha256')
                  .update(solc.version())
                  .update(ozVersion)
                  .update(JSON.stringify(sources))
                  .digest('hex');
  // Inside node_modules: git-ignored, rebuilt by `npm ci`, never in the player's folders.
  const cacheDir = path.join(root, 'node_modules', '.cache', 'endless-devchain');
  const cacheFile = path.join(cacheDir, `${key}.json`);
  if (fs.existsSync(cacheFile)) return JSON.parse(fs.readFileSync(cacheFile, 'utf8'));

  const input = {
    language: 'Solidity',
    sources,
    settings: {
      optimizer: {enabled: true, runs: 200},
      evmVersion: 'cancun',
      outputSelection: {'*': {'*': ['abi', 'evm.bytecode.object']}},
    },
  };
  const output = JSON.parse(solc.compile(JSON.stringify(input), {import: findImport}));
  const errors = (output.errors || []).filter((e) => e.severity === 'error');
  if (errors.length) fail(`compile failed:\n${errors.map((e) => e.formattedMessage).join('\n')}`);
  const artifacts = {};
  for (const [file, contracts] of Object.entries(output.contracts)) {
    for (const [name, c] of Object.entries(contracts)) {
      if (file in sources) artifacts[name] = {abi: c.abi, bytecode: '0x' + c.evm.bytecode.object};
    }
  }
  fs.mkdirSync(cacheDir, {recursive: true});
  const tmp = `${cacheFile}.${process.pid}`;
  fs.writeFileSync(tmp, JSON.stringify(artifacts));
  fs.renameSync(tmp, cacheFile);
  return artifacts;
}

// ---- JSON-RPC and ABI ----------------------------------------------------------------------

let rpcId = 0;
async function rpc(url, method, params = []) {
  const res = await fetch(url, {
    method: 'POST',
    headers: {'content-type': 'application/json'},
    body: JSON.stringify({jsonrpc: '2.0', id: ++rpcId, method, params}),
  });
  const body = await res.json();
  if (body.error) throw new Error(`${method}: ${body.error.message}`);
  return body.result;
}

const word = (hex) => hex.replace(/^0x/, '').padStart(64, '0');
const uint = (n) => word(BigInt(n).toString(16));
const addr = (a) => word(a.toLowerCase());
function string(s) {
  const bytes = Buffer.from(s, 'utf8');
  const padded = Buffer.alloc(Math.ceil(bytes.length / 32) * 32);
  bytes.copy(padded);
  return uint(bytes.length) + padded.toString('hex');
}
// Encodes head/tail for arguments that are ('address'|'uint'|'string', value) pairs.
function encode(args) {
  let head = '';
  let tail = '';
  const headSize = args.length * 32;
  for (const [type, value] of args) {
    if (type === 'string') {
      head += uint(headSize + tail.length / 2);
      tail += string(value);
    } else {
      head += type === 'address' ? addr(value) : uint(value);
    }
  }
  return head + tail;
}
// Selectors of the few functions called here (keccak of the signature, fixed).
const SELECTORS = {
  'mint(address,uint256)': '40c10f19',
  'mint(address,string)': 'd0def521',
};

async function waitReceipt(url, hash) {
  for (let i = 0; i < 600; ++i) {
    const r = await rpc(url, 'eth_getTransactionReceipt', [hash]);
    if (r) {
      if (r.status !== '0x1') throw new Error(`transaction ${hash} failed`);
      return r;
    }
    await new Promise((ok) => setTimeout(ok, 10));
  }
  throw new Error(`no receipt for ${hash}`);
}

async function send(url, from, to, data, value) {
  const tx = {from, data: '0x' + data.replace(/^0x/, '')};
  if (to) tx.to = to;
  if (value) tx.value = '0x' + value.toString(16);
  const hash = await rpc(url, 'eth_sendTransaction', [tx]);
  return waitReceipt(url, hash);
}

async function deploy(url, from, artifact, args) {
  return send(url, from, null, artifact.bytecode.slice(2) + encode(args));
}

export async function mint(url, contracts, to, vrtWhole, klnLevels, qpl = 0, qplc = 0) {
  if (vrtWhole) {
    const units = BigInt(vrtWhole) * 10n ** 18n;
    await send(url, contracts.owner, contracts.VRT,
               SELECTORS['mint(address,uint256)'] + encode([['address', to], ['uint', units]]));
  }
  for (const level of klnLevels) {
    if (!LEVELS.includes(level)) throw new Error(`unknown level ${level}`);
    await send(url, contracts.owner, contracts.KLN[0],
               SELECTORS['mint(address,string)'] + encode([['address', to], ['string', level]]));
  }
  // The exchange collections carry no level that matters; 'free' keeps their metadata valid.
  for (const [collection, count] of [[contracts.QPL[0], qpl], [contracts.QPLC[0], qplc]]) {
    for (let i = 0; i < Number(count); ++i) {
      await send(url, contracts.owner, collection,
                 SELECTORS['mint(address,string)'] + encode([['address', to], ['string', 'free']]));
    }
  }
}

// ---- start ---------------------------------------------------------------------------------

function anvilBinary() {
  const pkg = `@foundry-rs/anvil-${process.platform}-${process.arch === 'x64' ? 'amd64' : process.arch}`;
  try {
    return path.join(path.dirname(require.resolve(`${pkg}/package.json`)), 'bin', 'anvil');
  } catch {
    fail(`the node binary package ${pkg} is missing; run scripts/setup`);
  }
}

// `state`: the node's state file, loaded when it exists and written every few seconds and on
// exit; a fresh chain gets four accounts of a random mnemonic, a loaded one none of its own.
function startNode(port, state) {
  const args = ['--host', '127.0.0.1', '--port', String(port), '--chain-id', '97', '--hardfork',
                'cancun'];
  if (state && fs.existsSync(state)) args.push('--accounts', '0');
  else args.push('--mnemonic-random', '--accounts', '4');
  if (state) args.push('--state', state, '--state-interval', '5');
  const child = spawn(anvilBinary(), args, {stdio: ['ignore', 'pipe', 'pipe']});
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('the node did not start within 30 s')), 30000);
    child.on('exit', (code) => reject(new Error(`the node exited (${code})`)));
    // The banner lists the generated keys: it is read for the port only, never printed.
    child.stdout.on('data', (chunk) => {
      text += chunk.toString();
      const m = /Listening on 127\.0\.0\.1:(\d+)/.exec(text);
      if (m) {
        clearTimeout(timer);
        text = '';
        child.stdout.removeAllListeners('data');
        child.stdout.resume();
        resolve({child, url: `http://127.0.0.1:${m[1]}`});
      } else if (text.length > 1 << 16) {
        text = text.slice(-256);
      }
    });
    child.stderr.on('data', (chunk) => process.stderr.write(chunk));
  });
}

function writeAtomic(file, value) {
  const tmp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(tmp, JSON.stringify(value, null, 2) + '\n');
  fs.renameSync(tmp, file);
}

async function deployAll(url, artifacts, args) {
  const [owner, dev, payee, nodePayer] = await rpc(url, 'eth_accounts');
  let payer = nodePayer;
  if (args.state) {
    // The key is written before the payer holds anything, so no run can fund an account whose
    // key is lost.
    const wallet = Wallet.createRandom();
    fs.writeFileSync(path.join(args.state, 'payer.key'), wallet.privateKey.slice(2) + '\n',
                     {mode: 0o600});
    payer = wallet.address;
    await send(url, owner, payer, '', 100n * 10n ** 18n);
  }
  const imageBase = args['image-base'] ?? '';
  const vrtReceipt = await deploy(url, owner, artifacts.VRT, [['address', owner]]);
  const vrt = vrtReceipt.contractAddress;
  const nft = async (name, symbol) =>
      (await deploy(url, owner, artifacts.GameNFT,
                    [['string', name], ['string', symbol], ['address', owner], ['string', imageBase]]))
          .contractAddress;
  const kln = await nft('KLN', 'KLN');
  const qpl = await nft('QPL', 'QPL');
  const qplc = await nft('QPLC', 'QPLC');
  const deployTx = vrtReceipt.transactionHash;
  const contracts = {rpc: url, chainId: 97, deployTx, VRT: vrt, KLN: [kln], QPL: [qpl],
                     QPLC: [qplc], owner, dev, payee: payee.toLowerCase(),
                     payer: payer.toLowerCase()};
  // Demo holdings: the dev account and every --holder get VRT, a rare and a dash KLN and two
  // QPL and two QPLC to exchange in the shop; holders also get coin for gas (the dev account
  // has its own). The payer gets the VRT that withdrawals pay out.
  for (const to of [dev, ...args.holder]) await mint(url, contracts, to, 1000, ['rare', 'dash'], 2, 2);
  await mint(url, contracts, payer, 1000000, []);
  for (const to of args.holder) await send(url, owner, to, '', 100n * 10n ** 18n);
  return contracts;
}

// The deployment a loaded state holds, checked against the node: the transaction that created
// VRT and code at every contract; then the node signs for its four accounts again.
async function reopen(url, kept) {
  const created = kept.deployTx && (await rpc(url, 'eth_getTransactionReceipt', [kept.deployTx]));
  if (!created || created.contractAddress?.toLowerCase() !== kept.VRT.toLowerCase())
    throw new Error('the kept state is not the chain of its deployment');
  for (const address of [kept.VRT, ...kept.KLN, ...kept.QPL, ...kept.QPLC]) {
    if ((await rpc(url, 'eth_getCode', [address, 'latest'])) === '0x')
      throw new Error(`the kept state has no contract at ${address}`);
  }
  for (const account of [kept.owner, kept.dev, kept.payee])
    await rpc(url, 'anvil_impersonateAccount', [account]);
  return {...kept, rpc: url};
}

async function start(args) {
  if (!args.out) fail('start needs --out FILE');
  let state = null;
  let kept = null;
  let keptFile = null;
  if (args.state) {
    fs.mkdirSync(args.state, {recursive: true, mode: 0o700});
    state = path.join(args.state, 'state.json');
    keptFile = path.join(args.state, 'deployment.json');
    if (fs.existsSync(state)) {
      try {
        kept = JSON.parse(fs.readFileSync(keptFile, 'utf8'));
      } catch {
        fail(`${args.state} holds a chain state without its deployment; start afresh without it`);
      }
      if (!fs.existsSync(path.join(args.state, 'payer.key')))
        fail(`${args.state} holds a chain state without its payer's key; start afresh without it`);
    }
  }
  const artifacts = kept ? null : compile();
  const {child, url} = await startNode(args.port ?? '0', state);
  let stopping = false;
  const stop = (code) => {
    if (stopping) return;
    stopping = true;
    child.removeAllListeners('exit');
    child.on('exit', () => process.exit(code));
    child.kill('SIGTERM');
    // The node writes its state as it stops; a large one takes a moment.
    setTimeout(() => {
      child.kill('SIGKILL');
      process.exit(code);
    }, 10000).unref();
  };
  process.on('SIGINT', () => stop(0));
  process.on('SIGTERM', () => stop(0));
  if (args['stop-on-stdin-close'] === 'yes') {
    process.stdin.on('end', () => stop(0));
    process.stdin.on('error', () => stop(0));
    process.stdin.resume();
  }
  child.on('exit', (code) => {
    console.error(`devchain: the node stopped (${code})`);
    process.exit(1);
  });
  try {
    const contracts = kept ? await reopen(url, kept) : await deployAll(url, artifacts, args);
    if (keptFile && !kept) {
      const {rpc: _, ...record} = contracts;
      writeAtomic(keptFile, record);
    }
    writeAtomic(args.out, contracts);
    console.error(`devchain: chain 97 on ${url}, contracts in ${args.out}` +
                  (kept ? ' (kept from an earlier run)' : ''));
  } catch (e) {
    console.error(`devchain: ${e.message}`);
    stop(1);
  }
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const command = args._[0];
  if (command === 'compile') {
    compile();
  } else if (command === 'start') {
    await start(args);
  } else if (command === 'mint') {
    if (!args.contracts || !args.to) fail('mint needs --contracts FILE and --to ADDRESS');
    const contracts = JSON.parse(fs.readFileSync(args.contracts, 'utf8'));
    try {
      await mint(contracts.rpc, contracts, args.to, args.vrt ?? '0', args.kln, args.qpl ?? 0,
                 args.qplc ?? 0);
    } catch (e) {
      fail(e.message);
    }
  } else {
    fail('usage: chain.mjs start --out FILE [--port N] [--state DIR] [--holder ADDRESS]... | mint ... |' +
         ' compile');
  }
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) main();
