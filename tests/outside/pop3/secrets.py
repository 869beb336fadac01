"""Looks for a secret in files, database records decompressed.

usage: secrets.py find SECRET PATH...   prints each file or record holding it
       secrets.py unprotect KEYFILE TEXT prints the protected password in the clear
       secrets.py get FILE HEXNAME...     an entry's bytes, its names hex-encoded
"""
import base64
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "core"))
import dbdecode  # noqa: E402


def find(secret, paths):
    for top in paths:
        for root, _, files in os.walk(top):
            for name in files:
                path = os.path.join(root, name)
                with open(path, "rb") as f:
                    blob = f.read()
                if secret in blob:
                    print(path)
                if blob.startswith(dbdecode.MAGIC[:5]):
                    try:
                        db = dbdecode.Db(blob)
                        hits = []
                        db.walk(lambda p, rec, d: hits.append(p) if rec is not None and secret in rec.data else None)
                        for p in hits:
                            print(path + ": " + "/".join(x.decode("latin-1") for x in p))
                    except Exception as e:  # a damaged file is a finding too
                        print(path + ": unreadable: %s" % e)


def unprotect(keyfile, text):
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    with open(keyfile, "rb") as f:
        key = f.read()
    raw = base64.b64decode(text)
    sys.stdout.buffer.write(AESGCM(key).decrypt(raw[:12], raw[12:], None))


if __name__ == "__main__":
    if sys.argv[1] == "find":
        find(sys.argv[2].encode("utf-8", "surrogateescape"), sys.argv[3:])
    elif sys.argv[1] == "get":
        with open(sys.argv[2], "rb") as f:
            rec = dbdecode.Db(f.read()).lookup([bytes.fromhex(h) for h in sys.argv[3:]])
        sys.stdout.buffer.write(rec.data)
    elif sys.argv[1] == "unprotect":
        unprotect(sys.argv[2], sys.argv[3])
