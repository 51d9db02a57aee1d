#!/usr/bin/env python3
"""Stream a synthetic parent genesis of several GB to a file.

The shape is that of a parent mainnet genesis: stakers, allocations, and an
EVM chain genesis nested as one JSON text whose "alloc" map holds most of
the bytes. Unlike a generator that builds the document in memory, this one
writes as it goes, so inputs larger than 2 GiB (one text longer than 2^31
bytes) take a minute and little memory.

  big_genesis.py OUT --size-mb 2300 [--stakers 2000] [--seed 5]
"""
import argparse
import json
import os
import random


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--size-mb", type=float, required=True)
    p.add_argument("--stakers", type=int, default=2000)
    p.add_argument("--seed", type=int, default=5)
    a = p.parse_args()
    r = random.Random(a.seed)
    target = int(a.size_mb * 1e6)

    def hexs(n):
        return "0x" + r.randbytes(n // 2).hex()

    with open(a.out, "w", buffering=1 << 20) as f:
        stakers = [{
            "nodeID": "NodeID-" + r.randbytes(16).hex(),
            "rewardAddress": "X-mav1" + r.randbytes(19).hex(),
            "delegationFee": 20000,
            "signer": {"publicKey": hexs(96), "proofOfPossession": hexs(192)},
        } for _ in range(a.stakers)]
        head = {"networkID": 1, "startTime": 1599696000,
                "initialStakers": stakers, "message": "streamed <big> & test"}
        text = json.dumps(head, indent=2)
        f.write(text[:-2] + ',\n  "cChainGenesis": "')
        # The nested text, written already escaped for its place inside a
        # JSON text: every quotation mark preceded by a reverse solidus.
        f.write('{\\"config\\":{\\"chainId\\":7700,\\"homesteadBlock\\":0,'
                '\\"feeConfig\\":{\\"targetBlockRate\\":2.5}},'
                '\\"genesisHash\\":\\"%s\\",\\"stateRoot\\":\\"%s\\",'
                '\\"alloc\\":{' % (hexs(64), hexs(64)))
        written = f.tell()
        # The accounts mix of the shared generator: code and storage every
        # 50th account, a nonce every 97th.
        i = 0
        while written < target:
            batch = []
            for _ in range(10000):
                fields = ['\\"balance\\":\\"0x%x\\"' % r.getrandbits(80)]
                if i % 50 == 0:
                    fields.append('\\"code\\":\\"%s\\"' % hexs(400))
                    fields.append('\\"storage\\":{%s}' % ",".join(
                        '\\"%s\\":\\"%s\\"' % (hexs(64), hexs(64))
                        for _ in range(3)))
                if i % 97 == 0:
                    fields.append('\\"nonce\\":\\"0x%x\\"' % r.randrange(1000))
                entry = '\\"%s\\":{%s}' % (hexs(40), ",".join(fields))
                batch.append(entry if i == 0 else "," + entry)
                i += 1
            chunk = "".join(batch)
            f.write(chunk)
            written += len(chunk)
        f.write('},\\"gasLimit\\":\\"0x5f5e100\\"}"\n}')
    print("%s: %.1f MB" % (a.out, os.path.getsize(a.out) / 1e6))


if __name__ == "__main__":
    main()
