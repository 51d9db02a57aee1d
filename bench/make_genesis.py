#!/usr/bin/env python3
"""Write a synthetic parent genesis of about a given size, for benchmarks.

The shape is that of a parent mainnet genesis, written indented by two
spaces: allocations, initial stakers with signer keys, and an EVM chain
genesis nested as one compact JSON text (member "cChainGenesis") whose
"alloc" map of accounts holds most of the bytes. A fifth of the size goes
to the stakers and allocations, the rest to the accounts. Every 50th account
has code and storage, every 97th a nonce.

The accounts of "alloc" are written in the order they are drawn, which is
no particular key order; with --sorted-alloc they are written in byte order
of their keys, as a node's writer puts the keys of a map, and the document
is otherwise the same. The keys are "0x" and 40 lowercase hexadecimal
digits, with nothing to escape, so that order is also the unsigned-byte
order of the key texts as they stand in the nested text.

The document is written as it is made, so inputs of many GB (and nested
texts longer than 2^31 bytes) take little memory: in key order, the
accounts are sorted in runs of SORT_RUN, kept in temporary files beside OUT
and merged. The content is random but the same for the same --seed and
--size-mb, in either order.

  make_genesis.py OUT --size-mb 100 [--seed 3] [--sorted-alloc]
"""
import argparse
import heapq
import itertools
import json
import os
import random
import tempfile

B32 = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"
B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
STAKER_BYTES = 390    # about, per staker and half an allocation, indented
ACCOUNT_BYTES = 135   # about, per account in the nested text, escaped
SORT_RUN = 500000     # accounts sorted in memory at a time (about 70 MB)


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


def alloc_key(account):
    """The bytes of the key of one member of "alloc" (its compact text), as
    they stand in the nested text: the UTF-8 of the text between the
    first two quotation marks, which holds no escape."""
    return account[1:account.index('"', 1)].encode("utf-8")


def sorted_accounts(accounts, tmp_dir):
    """The texts of `accounts` in byte order of their keys. Up to SORT_RUN
    are sorted in memory; beyond that, each sorted run goes to a file in
    `tmp_dir`, one text a line (compact texts hold no line break), and the
    runs are merged."""
    it = iter(accounts)
    run = sorted(itertools.islice(it, SORT_RUN), key=alloc_key)
    if len(run) < SORT_RUN:
        yield from run
        return
    with tempfile.TemporaryDirectory(prefix="alloc-runs-", dir=tmp_dir) as d:
        files = []
        try:
            while run:
                f = open(os.path.join(d, "run-%d" % len(files)), "w+",
                         buffering=1 << 20)
                files.append(f)
                f.writelines(a + "\n" for a in run)
                f.seek(0)
                run = sorted(itertools.islice(it, SORT_RUN), key=alloc_key)
            runs = ((line[:-1] for line in f) for f in files)
            yield from heapq.merge(*runs, key=alloc_key)
        finally:
            for f in files:
                f.close()


def indented_items(items, depth):
    """The members or elements of a list of values, indented as json.dumps
    with indent=2 would put them at `depth`, without the brackets."""
    pad = "\n" + "  " * depth
    return ",".join(pad + json.dumps(v, indent=2).replace("\n", pad)
                    for v in items)


def escaped(text):
    """`text` as the content of a JSON string (no quotation marks)."""
    return json.dumps(text)[1:-1]


def write(out, size_mb, seed, sorted_alloc=False):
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
        texts = (g.account(i) for i in range(accounts))
        if sorted_alloc:
            texts = sorted_accounts(texts, os.path.dirname(os.path.abspath(out)))
        first = True
        while True:
            batch = ",".join(itertools.islice(texts, 10000))
            if not batch:
                break
            f.write(escaped(("" if first else ",") + batch))
            first = False
        f.write(escaped("}," + json.dumps(cc_tail, **compact)[1:]))
        f.write('",\n  "message": "parent network genesis <synthetic> & test"'
                '\n}')


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--size-mb", type=float, required=True)
    p.add_argument("--seed", type=int, default=3)
    p.add_argument("--sorted-alloc", action="store_true",
                   help='write "alloc" in byte order of its keys')
    a = p.parse_args()
    write(a.out, a.size_mb, a.seed, a.sorted_alloc)
    print("%s: %.1f MB" % (a.out, os.path.getsize(a.out) / 1e6))


if __name__ == "__main__":
    main()
