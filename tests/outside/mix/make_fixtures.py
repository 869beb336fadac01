#!/usr/bin/python3
"""Makes the test remailers' keys and files: pubring.mix, secring.json, type2.list, mlist.txt.

Run once with Debian's python3; its output in fixtures/ is committed.
"""
import base64
import hashlib
import json
import os
import sys
import time

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa

# name, capabilities, valid-from, expires, bits
REMAILERS = [
    ("alpha", "C", "2026-01-01", "2099-12-31", 1024),
    ("bravo", "C", "2026-01-01", "2099-12-31", 1024),
    ("charlie", "", "2026-01-01", "2099-12-31", 1024),
    ("delta", "CNm", "2026-01-01", "2099-12-31", 1024),
    ("echo", "Np", "2026-01-01", "2099-12-31", 1024),
    ("foxtrot", "C", "2026-01-01", "2099-12-31", 1024),
    ("middle", "MC", "2026-01-01", "2099-12-31", 1024),
    ("oldkey", "C", "2020-01-01", "2021-01-01", 1024),
    ("bigkey", "C", "2026-01-01", "2099-12-31", 4096),
]


def key_block(priv, bits):
    nums = priv.public_key().public_numbers()
    size = bits // 8
    n = nums.n.to_bytes(size, "big")
    e = nums.e.to_bytes(size, "big")
    raw = bits.to_bytes(2, "little") + n + e
    keyid = hashlib.md5(n + e).hexdigest()
    b64 = base64.b64encode(raw).decode()
    lines = [b64[i:i + 40] for i in range(0, len(b64), 40)]
    return keyid, "\n".join(["-----Begin Mix Key-----", keyid, str(len(raw))] + lines + ["-----End Mix Key-----"])


def main(out):
    os.makedirs(out, exist_ok=True)
    pubring, type2, secring = [], [], {}
    for name, caps, start, end, bits in REMAILERS:
        priv = rsa.generate_private_key(public_exponent=65537, key_size=bits)
        keyid, block = key_block(priv, bits)
        attrs = " ".join(x for x in [name, "mix@%s.example" % name, keyid, "2:3.0", caps, start, end] if x)
        pubring.append(attrs + "\n\n" + block + "\n")
        type2.append(attrs)
        secring[name] = priv.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                           serialization.NoEncryption()).decode()
    # Listed, but no key in pubring.mix.
    type2.append("ghost mix@ghost.example 0123456789abcdef0123456789abcdef 2:3.0 C 2026-01-01 2099-12-31")
    with open(os.path.join(out, "pubring.mix"), "w") as f:
        f.write("\n".join(pubring))
    with open(os.path.join(out, "type2.list"), "w") as f:
        f.write("\n".join(type2) + "\n")
    with open(os.path.join(out, "secring.json"), "w") as f:
        json.dump(secring, f, indent=1)
    rows = ["%-14s %12s %8s %6.2f%%" % (n, "************", "10:00", 100.0) for n, *_ in REMAILERS]
    with open(os.path.join(out, "mlist.txt"), "w") as f:
        f.write("Last update: %s\n" % time.strftime("%a %d %b %Y %H:%M:%S GMT", time.gmtime()))
        f.write("mixmaster           history  latency  uptime\n" + "-" * 44 + "\n" + "\n".join(rows) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures"))
