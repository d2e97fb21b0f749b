// Independent oracle for the wallet's chain bytes: reads cases as JSON on standard input and
// writes what ethers computes for each, as JSON on standard output. Keys arrive on standard input
// only, so they never show in a process list.
import {AbiCoder, Interface, Transaction, Wallet, getAddress} from 'ethers';

const input = JSON.parse(await new Promise((resolve) => {
  let text = '';
  process.stdin.on('data', (c) => (text += c));
  process.stdin.on('end', () => resolve(text));
}));

const erc20 = new Interface(['function transfer(address to, uint256 amount)']);
const erc721 = new Interface(['function safeTransferFrom(address from, address to, uint256 tokenId)']);

const out = [];
for (const c of input.cases) {
  const wallet = new Wallet(c.key);
  const tx = Transaction.from({
    type: 0,
    nonce: Number(c.tx.nonce),
    gasPrice: BigInt(c.tx.gasPrice),
    gasLimit: BigInt(c.tx.gasLimit),
    to: c.tx.to,
    value: BigInt(c.tx.value),
    data: c.tx.data,
    chainId: BigInt(c.tx.chainId),
  });
  const signed = wallet.signingKey.sign(tx.unsignedHash);
  tx.signature = signed;
  out.push({
    address: wallet.address.toLowerCase(),
    checksum: getAddress(wallet.address),
    raw: tx.serialized,
    hash: tx.hash,
    transfer: erc20.encodeFunctionData('transfer', [c.receiver, BigInt(c.amount)]),
    safeTransferFrom:
        erc721.encodeFunctionData('safeTransferFrom', [wallet.address, c.receiver, BigInt(c.tokenId)]),
    personal: await wallet.signMessage(c.message),
    string: AbiCoder.defaultAbiCoder().encode(['string'], [c.message]),
  });
}
process.stdout.write(JSON.stringify(out));
