#!/usr/bin/python3
"""Runs the "mix" client on fixture remailers and checks, with the independent decoder,
its errors and exit codes, damaged inputs, and the decoder's own refusals.

Usage: test_mix_inputs.py --mix PATH [unittest arguments]
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mixdecode as md  # noqa: E402
import mixtest  # noqa: E402
from mixtest import FIX, SIMPLE, fixture_text, utc_day, mlist, all_up, Base  # noqa: E402


class Errors(Base):
    def test_exit_codes_and_messages(self):
        good = fixture_text("pubring.mix")
        lines = good.split("\n")
        lines[5] = "!" + lines[5][1:]
        damaged_b64 = "\n".join(lines)
        no_end = good.replace("-----End Mix Key-----", "", 1)
        rows = [
            ("unknown-remailer", {}, ["-l", "alpha,nosuch"], SIMPLE, 2, "unknown remailer: nosuch"),
            ("listed-only-in-type2-list", {}, ["-l", "alpha,ghost"], SIMPLE, 2, "unknown remailer: ghost"),
            ("4096-bit-key", {}, ["-l", "bigkey"], SIMPLE, 2, "not a type II key (4096-bit"),
            ("expired-key", {}, ["-l", "oldkey"], SIMPLE, 2, "expired"),
            ("damaged-base64", {"pubring": damaged_b64}, ["-l", "alpha"], SIMPLE, 2, "pubring.mix is damaged"),
            ("damaged-no-end", {"pubring": no_end}, ["-l", "alpha"], SIMPLE, 2, "pubring.mix is damaged"),
            ("mlist-without-a-row", {"stats": "mixmaster  history latency uptime\n---\nalpha ++ soon 100%\n</PRE>\n"},
             ["-l", "*"], SIMPLE, 2, "no reliable remailers"),
            ("no-statistics", {}, ["-l", "*,alpha"], SIMPLE, 2, "no reliable remailers"),
            ("no-eligible-random-hop", {"stats": mlist([("alpha", "10:00", 50.0)])}, ["-l", "*,bravo"], SIMPLE, 2,
             "no eligible remailer for the random hop 1"),
            ("no-eligible-final", {"stats": mlist([("middle", "10:00", 100.0)])}, ["-l", "alpha,*"], SIMPLE, 2,
             "no eligible remailer for the random final hop"),
            ("no-recipients", {}, ["-l", "alpha"], b"Subject: x\n\nbody\n", 2, "no recipients"),
            ("address-field-over-80", {}, ["-l", "alpha"], ("To: %s@example.org\n\nx\n" % ("a" * 70)).encode(), 2,
             "longer than 80"),
            ("remailer-mode", {"cfg": "REMAIL y\n"}, ["-l", "alpha"], SIMPLE, 2, "REMAIL n"),
            ("chain-with-quote", {}, ["-l", "alpha\" -c \"3"], SIMPLE, 1, "double quote"),
            ("chain-with-control", {}, ["-l", "alpha\nbravo"], SIMPLE, 1, "control character"),
            ("twenty-one-hops", {}, ["-l", ",".join(["alpha", "bravo", "charlie"] * 7)], SIMPLE, 1, "at most 20"),
            ("empty-hop", {}, ["-l", "alpha,,bravo"], SIMPLE, 1, "empty remailer name"),
            ("copies-zero", {}, ["-c", "0", "-l", "alpha"], SIMPLE, 1, "copies"),
            ("copies-not-a-number", {}, ["-c", "x", "-l", "alpha"], SIMPLE, 1, "copies"),
            ("unknown-option", {}, ["-x"], SIMPLE, 1, "unknown option"),
        ]
        for name, kw, args, message, code, text in rows:
            with self.subTest(name):
                d = self.mixdir(**kw)
                got, out = d.run(args, message)
                self.assertEqual(got, code, out)
                self.assertIn(text, out)
                self.assertTrue(out.startswith("Error: "), out)
                self.assertEqual(d.mails(), [])
                self.assertIn(text, d.errlog())

    def test_missing_file_and_no_file(self):
        d = self.mixdir()
        env = dict(os.environ, MIXPATH=d.dir)
        for name, args in (("no-file", ["-l", "alpha"]), ("missing-file", ["-l", "alpha", "nothere.txt"])):
            with self.subTest(name):
                p = subprocess.run([mixtest.MIX] + args, capture_output=True, env=env, cwd=d.dir, timeout=60)
                self.assertEqual(p.returncode, 1)
                self.assertTrue(p.stdout.startswith(b"Error: "), p.stdout)


class Robustness(Base):
    """Damaged key, statistics and message files give a clear error, never a crash."""

    def mutate(self, rng, text):
        b = bytearray(text)
        for _ in range(rng.randint(1, 6)):
            op = rng.randrange(4)
            if op == 0 and b:
                b[rng.randrange(len(b))] = rng.randrange(256)
            elif op == 1 and b:
                del b[rng.randrange(len(b)):][:rng.randint(1, 200)]
            elif op == 2:
                i = rng.randrange(len(b) + 1)
                b[i:i] = bytes(rng.choice([b"\n", b"-----End Mix Key-----\n", b"(", b"%", b":", b"\r", b"\0"]))
            else:
                b = b[:rng.randrange(len(b) + 1)]
        return bytes(b)

    def test_mutated_inputs(self):
        import random
        rng = random.Random(20261220)
        files = {"pubring.mix": fixture_text("pubring.mix").encode(), "mlist.txt": all_up().encode(),
                 "type2.list": fixture_text("type2.list").encode(),
                 "mix.cfg": b"REMAIL n\nMINREL 98\nMAXLAT 36h\nDISTANCE 2\nCHAIN *,*\n"}
        message = b"To: a@example.org, B <b@example.org>\nSubject: s\nX: folded\n\tline\n\nbody\n"
        env = dict(os.environ, ASAN_OPTIONS="exitcode=99:detect_leaks=1", UBSAN_OPTIONS="exitcode=99")
        for i in range(60):
            d = self.mixdir()
            target = rng.choice(list(files) + ["message"])
            for name, text in files.items():
                d.write(name, self.mutate(rng, text) if name == target else text)
            msg = self.mutate(rng, message) if target == "message" else message
            with open(os.path.join(d.dir, "m.txt"), "wb") as f:
                f.write(msg)
            env["MIXPATH"] = d.dir
            p = subprocess.run([mixtest.MIX, "-l", rng.choice(["*,alpha", "alpha,bravo", "*,*"]), "m.txt"], cwd=d.dir,
                               env=env, capture_output=True, timeout=60)
            self.assertIn(p.returncode, (0, 2), (target, p.stdout, p.stderr[-2000:]))
            if p.returncode == 2:
                self.assertTrue(p.stdout.startswith(b"Error: ") or b"\nError: " in p.stdout, p.stdout)


    def test_hostile_rows(self):
        # Inputs the fuzzer found: each once crashed or overflowed.
        stamp = time.strftime("%a %d %b %Y %H:%M:%S GMT", time.gmtime())
        rows = [
            ("update-hour-overflow", {"stats": all_up().replace(stamp, "Sun 20 Dec 2026 99999999999999999999:00:00 GMT")},
             0, "Chain: *,alpha"),
            ("update-minute-overflow", {"stats": all_up().replace(stamp, "Sun 20 Dec 2026 0:9223372036854775807:0 GMT")},
             0, "Chain: *,alpha"),
        ]
        env = dict(os.environ, ASAN_OPTIONS="exitcode=99:detect_leaks=1", UBSAN_OPTIONS="exitcode=99")
        for name, kw, code, text in rows:
            with self.subTest(name):
                d = self.mixdir(**kw)
                msg = os.path.join(d.dir, "m.txt")
                with open(msg, "wb") as f:
                    f.write(SIMPLE)
                p = subprocess.run([mixtest.MIX, "-l", "*,alpha", msg], cwd=d.dir, env=dict(env, MIXPATH=d.dir),
                                   capture_output=True, timeout=60)
                out = p.stdout.decode("latin-1")
                self.assertEqual(p.returncode, code, (out, p.stderr[-2000:]))
                self.assertIn(text, out)
                self.assertNotIn("statistics (mlist.txt) are", out)


class Decoder(Base):
    """The decoder refuses what a remailer refuses (so its acceptance above means something)."""

    def packet(self):
        d = self.mixdir()
        self.ok(d, ["-l", "alpha,bravo"])
        text = d.mails()[0]
        return d, text, md.dearmour(md.split_mail(text)[1])

    def remailers(self):
        return md.load_remailers(os.path.join(FIX, "pubring.mix"), os.path.join(FIX, "secring.json"))

    def test_refusals(self):
        d, text, packet = self.packet()
        alpha = lambda: self.remailers()["alpha"]  # noqa: E731

        def flip(p, i):
            b = bytearray(p)
            b[i] ^= 0x01
            return bytes(b)

        def restamp(day=None, marker=b"0000\x00"):
            # Re-encrypt alpha's header part with a changed timestamp, keeping the digest valid.
            from cryptography.hazmat.primitives.asymmetric import padding
            import hashlib
            import struct
            r = alpha()
            s = r.priv.decrypt(packet[17:145], padding.PKCS1v15())
            part = bytearray(md.des3_decrypt(s, packet[145:153], packet[153:481]))
            if day is None:
                day = struct.unpack("<H", part[278:280])[0]
            part[273:280] = marker + struct.pack("<H", day)
            part[280:296] = hashlib.md5(bytes(part[:280])).digest()
            enc = md.des3_encrypt(s, packet[145:153], bytes(part))
            return packet[:153] + enc + packet[481:]

        days = (utc_day(), utc_day())
        rows = [
            ("rsa-block-bit", flip(packet, 60), "RSA decryption error"),
            ("clear-iv-bit", flip(packet, 146), "digest mismatch"),
            ("header-part-bit", flip(packet, 153 + 50), "digest mismatch"),
            ("wrong-key-id", flip(packet, 3), "no matching key"),
            ("tomorrow", restamp(utc_day() + 1), "future"),
            ("no-marker", restamp(None, b"0001\x00"), "marker"),
        ]
        for name, p, why in rows:
            with self.subTest(name):
                with self.assertRaises(md.Refused) as cm:
                    md.peel(alpha(), p, days)
                self.assertIn(why, str(cm.exception))
        r = alpha()
        md.peel(r, packet, days)
        with self.assertRaises(md.Refused) as cm:
            md.peel(r, packet, days)
        self.assertEqual(str(cm.exception), "replay")

    def test_destination_forms(self):
        # Both forms of the destination fields: one bare address each, or the To value as written;
        # a header field that starts with a blank continues the one before it.
        rows = [
            ("bare-fields", ["bob@example.org", "carol@example.org"], [],
             ["bob@example.org", "carol@example.org"], "bob@example.org,carol@example.org", []),
            ("to-as-written", ["bob@example.org, Carol <carol@example.org>"], ["Subject: s"],
             ["bob@example.org", "carol@example.org"], "bob@example.org, Carol <carol@example.org>", ["Subject: s"]),
            ("quoted-comma", ['"Doe, J" <j@example.net>, k@example.net'], [],
             ["j@example.net", "k@example.net"], '"Doe, J" <j@example.net>, k@example.net', []),
            ("continued-header-field", ["a@example.org"], ["Content-Type: text/plain;", " charset=us-ascii", "X: y"],
             ["a@example.org"], "a@example.org", ["Content-Type: text/plain;\n charset=us-ascii", "X: y"]),
            ("post-is-no-address", ["post:", "Carol <carol@example.org>"], [], ["carol@example.org"],
             "Carol <carol@example.org>", []),
        ]
        for name, dest, heads, recipients, to, headers in rows:
            with self.subTest(name):
                out = md.deliver(dest, heads, b"body\n")
                self.assertEqual((out["recipients"], out["to"], out["headers"]), (recipients, to, headers))

    def test_user_data_kinds(self):
        import struct
        import zlib
        block = b"Subject: s\nContent-Type: text/plain;\n charset=us-ascii\n\nbody\n"
        headers = ["Subject: s", "Content-Type: text/plain;\n charset=us-ascii"]
        text = b"all work and no play\n" * 600

        def raw_gzip(data, trailer):
            # The deployed client's form: the 10-byte header and the raw deflate stream, no trailer.
            z = zlib.compressobj(9, zlib.DEFLATED, -zlib.MAX_WBITS)
            out = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03" + z.compress(data) + z.flush()
            return out + (struct.pack("<II", zlib.crc32(data), len(data)) if trailer else b"")

        whole = raw_gzip(text, False)
        rows = [
            ("marker-crlf", b"##\r\n" + block, headers, b"body\n"),
            ("marker-lf", b"##\n" + block, headers, b"body\n"),
            ("marker-cr", b"##\r" + block, headers, b"body\n"),
            ("marker-crlf-block-in-crlf", b"##\r\n" + block.replace(b"\n", b"\r\n"),
             ["Subject: s", "Content-Type: text/plain;\n charset=us-ascii"], b"body\r\n"),
            ("marker-without-headers", b"##\r\n\nbody\n", [], b"body\n"),
            ("not-a-marker", b"##x\nbody\n", [], b"##x\nbody\n"),
            ("gzip-without-trailer", whole, [], text),
            ("gzip-with-trailer", raw_gzip(text, True), [], text),
            ("gzip-without-trailer-holding-block", raw_gzip(b"##\r\n" + block, False), headers, b"body\n"),
            ("gzip-cut-short", whole[:len(whole) // 2], "cut short", None),
            ("gzip-damaged", whole[:12] + bytes(b ^ 0x5A for b in whole[12:40]) + whole[40:], "damaged", None),
            ("gzip-wrong-trailer", raw_gzip(text, True)[:-1] + b"\x01", "trailer", None),
            ("gzip-header-only", whole[:6], "header", None),
            ("block-without-empty-line", b"##\r\nSubject: s\n", "empty line", None),
        ]
        for name, user, want, body in rows:
            with self.subTest(name):
                if body is None:
                    with self.assertRaises(md.Refused) as cm:
                        md.deliver(["bob@example.org"], [], user)
                    self.assertIn(want, str(cm.exception))
                    continue
                got = md.deliver(["bob@example.org"], [], user)
                self.assertEqual(got["headers"], want)
                self.assertEqual(got["body"], body)

    def test_framing(self):
        d, text, packet = self.packet()
        to, body = md.split_mail(text)
        rows = [
            ("length-line", lambda b: b[:4] + ["20481"] + b[5:]),
            ("digest-line", lambda b: b[:5] + ["A" + b[5][1:] if b[5][0] != "A" else "B" + b[5][1:]] + b[6:]),
            ("truncated", lambda b: b[:-3] + b[-1:]),
            ("stray-character", lambda b: b[:10] + ["*" + b[10][1:]] + b[11:]),
        ]
        for name, change in rows:
            with self.subTest(name):
                with self.assertRaises(md.Refused) as cm:
                    md.dearmour(change(list(body)))
                self.assertIn("framing", str(cm.exception))

    def test_body_is_not_authenticated(self):
        d, text, packet = self.packet()
        p = bytearray(packet)
        p[10240 + 170] ^= 0x80  # inside "Hello, world" after both layers
        res = decode_one(self.remailers(), p, (utc_day(), utc_day()))
        # The flip passes every hop's checks; only the delivered text shows the damage.
        self.assertNotEqual(md.deliver(*md.parse_payload(res["data"]))["body"], b"Hello, world\n")


def decode_one(remailers, packet, days):
    res = md.peel(remailers["alpha"], bytes(packet), days)
    return md.peel(remailers["bravo"], res["next_packet"], days)


if __name__ == "__main__":
    mixtest.main()
