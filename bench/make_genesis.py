#!/usr/bin/env python3
"""Write a synthetic parent genesis of about a given size, for benchmarks.

The shape is that of a parent mainnet genesis, written indented by two
spaces: allocations, initial stakers with signer keys, and an EVM chain
genesis nested as one compact JSON text (member "cChainGenesis") whose
"alloc" map of accounts holds most of the bytes, in no particular key
order. A fifth of the size goes to the stakers and allocations, the rest to
the accounts. Every 50th account has code and storage, every 97th a nonce.

The document is written as it is made, so inputs of many GB (and nested
texts longer than 2^31 bytes) take little memory. The content is random but
the same for the same --seed and --size-mb.

  make_genesis.py OUT --size-mb 100 [--seed 3]
"""
import argparse
import json
import os
import random

B32 = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"
B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
STAKER_BYTES = 390    # about, per staker and half an allocation, indented
ACCOUNT_BYTES = 135   # about, per account in the nested text, escaped


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def hexs(self, digits):
        return "0x" + self.r.randbytes(digits // 2).hex()

    def addr(self):
        return "X-mav1" + "".join(self.r.choices(B32, k=38))

    def staker(self):
        return {
            "nodeID": "NodeID-" + "".join(self.r.choices(B58, k=33)),
            "rewardAddress": self.addr(),
            "delegationFee": self.r.choice([20000, 62500, 100000]),
            "signer": {"publicKey": self.hexs(96),
                       "proofOfPossession": self.hexs(192)},
        }

    def allocation(self):
        return {
            "ethAddr": self.hexs(40), "mavAddr": self.addr(),
            "initialAmount": 0,
            "unlockSchedule": [
                {"amount": self.r.randrange(10**15, 10**18),
                 "locktime": 1633824000 + self.r.randrange(10**7)}
                for _ in range(2)],
        }

    def account(self, i):
        """One member of "alloc", as compact JSON text."""
        fields = ['"balance":"%s"' % hex(self.r.randrange(1, 10**24))]
        if i % 50 == 0:
            fields.append('"code":"%s"' % self.hexs(400))
            fields.append('"storage":{%s}' % ",".join(
                '"%s":"%s"' % (self.hexs(64), self.hexs(64))
                for _ in range(3)))
        if i % 97 == 0:
            fields.append('"nonce":"%s"' % hex(self.r.randrange(1000)))
        return '"%s":{%s}' % (self.hexs(40), ",".join(fields))


def indented_items(items, depth):
    """The members or elements of a list of values, indented as json.dumps
    with indent=2 would put them at `depth`, without the brackets."""
    pad = "\n" + "  " * depth
    return ",".join(pad + json.dumps(v, indent=2).replace("\n", pad)
                    for v in items)


def escaped(text):
    """`text` as the content of a JSON string (no quotation marks)."""
    return json.dumps(text)[1:-1]


def write(out, size_mb, seed):
    g = Gen(seed)
    target = int(size_mb * 1e6)
    stakers = max(1, int(target * 0.2 / STAKER_BYTES))
    accounts = max(1, int(target * 0.8 / ACCOUNT_BYTES))
    config = {
        "chainId": 7700, "homesteadBlock": 0, "daoForkBlock": 0,
        "daoForkSupport": True, "eip150Block": 0, "eip150Hash": g.hexs(64),
        "eip155Block": 0, "eip158Block": 0, "byzantiumBlock": 0,
        "constantinopleBlock": 0, "petersburgBlock": 0, "istanbulBlock": 0,
        "muirGlacierBlock": 0,
        "feeConfig": {"gasLimit": 15000000, "minBaseFee": 25000000000,
                      "targetGas": 15000000, "baseFeeChangeDenominator": 36,
                      "blockGasCostStep": 200000, "targetBlockRate": 2.5},
    }
    cc_head = {"config": config, "nonce": "0x0", "timestamp": "0x0",
               "extraData": "0x00", "gasLimit": "0x5f5e100",
               "difficulty": "0x0", "mixHash": "0x" + "0" * 64,
               "coinbase": "0x" + "0" * 40}
    cc_tail = {"number": "0x0", "gasUsed": "0x0",
               "parentHash": "0x" + "0" * 64,
               "genesisHash": g.hexs(64), "stateRoot": g.hexs(64)}
    compact = {"separators": (",", ":")}

    with open(out, "w", buffering=1 << 20) as f:
        f.write('{\n  "networkID": 1,\n  "allocations": [')
        f.write(indented_items(
            (g.allocation() for _ in range(max(1, stakers // 2))), 2))
        f.write('\n  ],\n  "startTime": 1599696000,\n'
                '  "initialStakeDuration": 31536000,\n'
                '  "initialStakeDurationOffset": 54000,\n'
                '  "initialStakedFunds": [')
        f.write(indented_items((g.addr() for _ in range(4)), 2))
        f.write('\n  ],\n  "initialStakers": [')
        # In batches, so that the list is never held whole.
        first = True
        left = stakers
        while left > 0:
            n = min(left, 10000)
            f.write(("" if first else ",") +
                    indented_items((g.staker() for _ in range(n)), 2))
            first = False
            left -= n
        f.write('\n  ],\n  "cChainGenesis": "')
        f.write(escaped(json.dumps(cc_head, **compact)[:-1] + ',"alloc":{'))
        i = 0
        while i < accounts:
            n = min(accounts - i, 10000)
            batch = ",".join(g.account(i + k) for k in range(n))
            f.write(escaped(("" if i == 0 else ",") + batch))
            i += n
        f.write(escaped("}," + json.dumps(cc_tail, **compact)[1:]))
        f.write('",\n  "message": "parent network genesis <synthetic> & test"'
                '\n}')


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--size-mb", type=float, required=True)
    p.add_argument("--seed", type=int, default=3)
    a = p.parse_args()
    write(a.out, a.size_mb, a.seed)
    print("%s: %.1f MB" % (a.out, os.path.getsize(a.out) / 1e6))


if __name__ == "__main__":
    main()
