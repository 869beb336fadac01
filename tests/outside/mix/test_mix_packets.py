#!/usr/bin/python3
"""Runs the "mix" client on fixture remailers and checks, with the independent decoder,
the packets it writes: chains, payload layouts, compression, sizes, copies and dummies.

Usage: test_mix_packets.py --mix PATH [unittest arguments]
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mixdecode as md  # noqa: E402
import mixtest  # noqa: E402
from mixtest import SIMPLE, all_up, decode, delivered, Base  # noqa: E402


class Packets(Base):
    def test_worked_example_two_hops(self):
        d = self.mixdir()
        self.ok(d, ["-l", "alpha,bravo"])
        mails = d.mails()
        self.assertEqual(len(mails), 1)
        lines = mails[0].split("\n")
        self.assertEqual(lines[0], "From:")
        self.assertEqual(lines[1], "To: mix@alpha.example")
        self.assertEqual(len("\n".join(lines[3:])), 28119)
        res = decode(d)
        self.assertEqual(res[0]["hops"], ["alpha", "bravo"])
        self.assertEqual(res[0]["final"]["type"], 1)
        expected = (b"\x01" + b"bob@example.org".ljust(80, b"\0") + b"\x01" + b"Subject: Test".ljust(80, b"\0")
                    + b"Hello, world\n")
        self.assertEqual(len(expected), 175)
        (msg, payload, _), = delivered(res)
        self.assertEqual(payload, expected)
        self.assertEqual(msg["recipients"], ["bob@example.org"])
        self.assertEqual(msg["headers"], ["Subject: Test"])
        self.assertEqual(msg["body"], b"Hello, world\n")

    def test_chain_lengths(self):
        rows = [
            ("one-hop", "alpha", ["alpha"]),
            ("four-hops", "alpha,bravo,charlie,delta", ["alpha", "bravo", "charlie", "delta"]),
            ("twenty-hops", ",".join(["alpha", "bravo", "charlie", "delta", "echo"] * 4),
             ["alpha", "bravo", "charlie", "delta", "echo"] * 4),
            ("same-twice-in-a-row", "alpha,alpha,bravo", ["alpha", "alpha", "bravo"]),
            ("by-address-any-case", " MIX@Bravo.example , Charlie ", ["bravo", "charlie"]),
            ("middleman-named-final", "alpha,middle", ["alpha", "middle"]),
        ]
        for name, chain, hops in rows:
            with self.subTest(name):
                d = self.mixdir()
                self.ok(d, ["-l", chain])
                res = decode(d)
                self.assertEqual(len(res), 1)
                self.assertEqual(res[0]["hops"], hops)
                msg = delivered(res)[0][0]
                self.assertEqual(msg["body"], b"Hello, world\n")

    def test_structure_before_decryption(self):
        d = self.mixdir()
        self.ok(d, ["-l", "alpha,bravo,charlie"])
        res = decode(d)
        first = res[0]["first"]
        slots = [first[512 * k:512 * (k + 1)] for k in range(20)]
        # Slots 4..20 are noise: all different and not constant.
        noise = slots[3:]
        self.assertEqual(len(set(noise)), len(noise))
        for s in noise:
            self.assertGreater(len(set(s)), 100)
        final = res[0]["final"]
        self.assertNotEqual(final["tail"], bytes(31))
        self.assertNotEqual(final["part_pad"], bytes(len(final["part_pad"])))
        self.assertGreater(len(set(final["body_pad"][:256])), 100)
        # A second build of the same input shares nothing beyond the key ID and length byte.
        d2 = self.mixdir()
        self.ok(d2, ["-l", "alpha,bravo,charlie"])
        other = decode(d2)[0]["first"]
        self.assertEqual(first[:17], other[:17])
        blocks = {first[i:i + 16] for i in range(16, len(first), 16)}
        shared = [i for i in range(16, len(other), 16) if other[i:i + 16] in blocks]
        self.assertEqual(shared, [])

    def test_payload_layouts(self):
        long_subject = "Subject: " + "x" * 71
        rows = [
            ("cc-and-named-to", b"To: Bob <bob@example.org>, \"Doe, J\" <j@example.net>\nCc: c@example.com\n"
             b"X-Tag: 1\n\nbody\n", ["bob@example.org", "j@example.net", "c@example.com"], ["X-Tag: 1"], b"body\n"),
            ("crlf-input", b"To: bob@example.org\r\nSubject: Test\r\n\r\nline 1\r\nline 2\r\n",
             ["bob@example.org"], ["Subject: Test"], b"line 1\nline 2\n"),
            ("field-of-80", ("To: bob@example.org\n%s\n\nx\n" % long_subject).encode(), ["bob@example.org"],
             [long_subject], b"x\n"),
            ("folded-content-type-layout-b", b"To: bob@example.org\nSubject: S\nContent-Type: multipart/mixed;\n"
             b"\tboundary=\"b\"\n\nbody\n", ["bob@example.org"],
             ["Subject: S", "Content-Type: multipart/mixed;\n\tboundary=\"b\""], b"body\n"),
            ("header-of-81-layout-b", ("To: bob@example.org\n%s\n\nx\n" % (long_subject + "y")).encode(),
             ["bob@example.org"], [long_subject + "y"], b"x\n"),
            ("latin1-subject-layout-b", b"To: bob@example.org\nSubject: caf\xe9\n\nx\n", ["bob@example.org"],
             ["Subject: caf\xe9"], b"x\n"),
            ("folded-and-100-character-subject-layout-b",
             ("To: bob@example.org\nSubject: %s\nContent-Type: text/plain;\n charset=us-ascii\n\nx\n"
              % ("s" * 91)).encode(), ["bob@example.org"],
             ["Subject: " + "s" * 91, "Content-Type: text/plain;\n charset=us-ascii"], b"x\n"),
            ("body-looks-like-block-layout-b", b"To: bob@example.org\n\n##\rnot headers\n", ["bob@example.org"], [],
             b"##\rnot headers\n"),
            ("body-starts-with-marker-line-layout-b", b"To: bob@example.org\nSubject: s\n\n##\nnot headers\n",
             ["bob@example.org"], ["Subject: s"], b"##\nnot headers\n"),
            ("from-bcc-dropped", b"From: me@example.org\nTo: bob@example.org\nBcc: hidden@example.org\n\nb\n",
             ["bob@example.org"], [], b"b\n"),
            ("empty-body", b"To: bob@example.org\n\n", ["bob@example.org"], [], b""),
        ]
        for name, message, recipients, headers, body in rows:
            with self.subTest(name):
                d = self.mixdir()
                self.ok(d, ["-l", "alpha,bravo"], message)
                msg, payload, _ = delivered(decode(d))[0]
                self.assertEqual(msg["recipients"], recipients)
                self.assertEqual(msg["headers"], headers)
                self.assertEqual(msg["body"], body)
                # Layout B: no header fields, and the user data opens with the line "##" in CR LF.
                self.assertEqual(payload[81:86] == b"\x00##\r\n", name.endswith("layout-b"), payload[:90])
                self.assertNotIn(b"hidden@", payload)
                self.assertNotIn(b"me@example.org", payload)

    def test_display_name_to(self):
        # The real client's form for a To: with a display name: the To value as written in one
        # destination field, each header line (each line of a folded one) a header field, the body alone.
        eighty = "X-Eighty: " + "e" * 70
        named = "bob@example.org, Carol <carol@example.org>"
        rows = [
            ("folded-and-eighty", ("To: %s\nSubject: Folded\nContent-Type: text/plain;\n charset=us-ascii\n%s\n\n"
                                   "body\n" % (named, eighty)).encode(),
             [named], ["Subject: Folded", "Content-Type: text/plain;", " charset=us-ascii", eighty], b"body\n",
             named, ["bob@example.org", "carol@example.org"]),
            ("cc-stays-bare", b"To: Carol <carol@example.org>\nCc: Dave <dave@example.net>\nSubject: s\n\nb\n",
             ["Carol <carol@example.org>", "dave@example.net"], ["Subject: s"], b"b\n",
             "Carol <carol@example.org>,dave@example.net", ["carol@example.org", "dave@example.net"]),
            ("quoted-name-with-comma", b"To: \"Doe, J\" <j@example.net>\n\nb\n", ['"Doe, J" <j@example.net>'], [],
             b"b\n", '"Doe, J" <j@example.net>', ["j@example.net"]),
            ("bare-addresses-as-before", b"To: bob@example.org, carol@example.org\nSubject: s\n\nb\n",
             ["bob@example.org", "carol@example.org"], ["Subject: s"], b"b\n", "bob@example.org,carol@example.org",
             ["bob@example.org", "carol@example.org"]),
            ("named-to-over-80-goes-bare", ("To: %s <bob@example.org>\n\nb\n" % ("N" * 70)).encode(),
             ["bob@example.org"], [], b"b\n", "bob@example.org", ["bob@example.org"]),
        ]
        for name, message, dest, heads, user, to, recipients in rows:
            with self.subTest(name):
                d = self.mixdir()
                self.ok(d, ["-l", "alpha,bravo"], message)
                msg, payload, _ = delivered(decode(d))[0]
                self.assertEqual(md.parse_payload(payload), (dest, heads, user))
                self.assertEqual(msg["to"], to)
                self.assertEqual(msg["recipients"], recipients)

    def test_display_name_to_keeps_the_block_for_what_fields_cannot_carry(self):
        named = "Bob <bob@example.org>"
        rows = [
            ("header-of-91", ("To: %s\nSubject: %s\n\nx\n" % (named, "s" * 82)).encode(), ["Subject: " + "s" * 82]),
            ("tab-folded", ("To: %s\nContent-Type: multipart/mixed;\n\tboundary=\"b\"\n\nx\n" % named).encode(),
             ["Content-Type: multipart/mixed;\n\tboundary=\"b\""]),
            ("latin1", ("To: %s\nSubject: caf\xe9\n\nx\n" % named).encode("latin-1"), ["Subject: caf\xe9"]),
        ]
        for name, message, headers in rows:
            with self.subTest(name):
                d = self.mixdir()
                self.ok(d, ["-l", "alpha,bravo"], message)
                msg, payload, _ = delivered(decode(d))[0]
                dest, heads, user = md.parse_payload(payload)
                self.assertEqual((dest, heads), ([named], []))
                self.assertTrue(user.startswith(b"##\r\n"), user[:20])
                self.assertEqual(msg["to"], named)
                self.assertEqual(msg["headers"], headers)
                self.assertEqual(msg["body"], b"x\n")

    def test_compression(self):
        body = b"all work and no play makes a dull packet\n" * 800
        rows = [
            ("final-with-C-saves-packets", "bravo,alpha", body, 1, True),
            ("final-without-C", "bravo,charlie", body, 4, False),
            ("small-stays-plain", "bravo,alpha", b"short\n", 1, False),
        ]
        for name, chain, text, packets, gzipped in rows:
            with self.subTest(name):
                d = self.mixdir()
                self.ok(d, ["-l", chain], b"To: bob@example.org\nSubject: z\n\n" + text)
                res = decode(d)
                self.assertEqual(len(res), packets)
                msg, payload, _ = delivered(res)[0]
                self.assertEqual(payload[162:164] == b"\x1f\x8b", gzipped)
                self.assertEqual(msg["headers"], ["Subject: z"])
                self.assertEqual(msg["body"], text)

    def test_usenet(self):
        msg = b"Newsgroups: alt.test,alt.anonymous\nSubject: Hi\n\nposting\n"
        d = self.mixdir()
        self.ok(d, ["-l", "alpha,delta"], msg)
        m = delivered(decode(d))[0][0]
        self.assertTrue(m["post"])
        self.assertEqual(m["headers"], ["Newsgroups: alt.test,alt.anonymous", "Subject: Hi"])
        # A final hop that cannot post, without a gateway, is refused; with one, the gateway gets it.
        d = self.mixdir()
        code, out = d.run(["-l", "alpha,bravo"], msg)
        self.assertEqual(code, 2)
        self.assertIn("does not post to Usenet", out)
        d = self.mixdir(cfg="MAILtoNEWS mail2news@example.org\n")
        self.ok(d, ["-l", "alpha,bravo"], msg)
        m = delivered(decode(d))[0][0]
        self.assertEqual(m["recipients"], ["mail2news@example.org"])
        self.assertIn("Newsgroups: alt.test,alt.anonymous", m["headers"])

    def test_sizes_and_chunks(self):
        head = b"To: bob@example.org\n\n"
        fixed = 1 + 80 + 1  # one destination, no header fields
        rows = [
            ("fills-one-chunk", 10236 - fixed, 1),
            ("one-byte-over", 10237 - fixed, 2),
            ("two-full-chunks", 20472 - fixed, 2),
            ("third-chunk", 20473 - fixed, 3),
        ]
        for name, size, chunks in rows:
            with self.subTest(name):
                body = bytes((i * 7 + 3) % 251 + 1 for i in range(size)).replace(b"\r", b"x")
                d = self.mixdir()
                self.ok(d, ["-l", "alpha,charlie"], head + body)
                res = decode(d)
                self.assertEqual(len(res), chunks)
                finals = [r["final"] for r in res]
                self.assertEqual({f["type"] for f in finals}, {1} if chunks == 1 else {2})
                self.assertEqual(len({f["packet_id"] for f in finals}), chunks)
                msg = delivered(res)[0][0]
                self.assertEqual(msg["body"], body)

    def test_multi_packet_with_copies(self):
        # Random bytes: compression cannot save a packet, so bravo's "C" changes nothing.
        body = os.urandom(25000 - 82 - 1).replace(b"\r", b"x") + b"\n"
        d = self.mixdir(stats=all_up())
        out = self.ok(d, ["-c", "2", "-l", "*,*,bravo"], b"To: bob@example.org\n\n" + body)
        res = decode(d)
        self.assertEqual(len(res), 6)
        kept = [r for r in res if not r["dropped"]]
        self.assertEqual(len(kept), 3)
        self.assertEqual(sorted(r["final"]["chunk"] for r in kept), [1, 2, 3])
        self.assertEqual(sorted(len(r["final"]["data"]) for r in kept), [4528, 10236, 10236])
        for r in kept:
            self.assertEqual(r["hops"][-1], "bravo")
            self.assertEqual(len(r["hops"]), 3)
            self.assertNotEqual(r["hops"][1], "bravo")
        msg = delivered(res)[0][0]
        self.assertEqual(msg["body"], body)
        self.assertIn("3 packets", out)

    def test_copies_share_random_final_hop(self):
        d = self.mixdir(stats=all_up())
        self.ok(d, ["-c", "3", "-l", "*,*"])
        res = decode(d)
        self.assertEqual(len(res), 3)
        self.assertEqual(sum(not r["dropped"] for r in res), 1)
        kept = [r for r in res if not r["dropped"]][0]
        self.assertNotIn(kept["hops"][-1], ("middle", "oldkey", "bigkey"))

    def test_largest_message(self):
        head = b"To: bob@example.org\n\n"
        body = b"z" * (255 * 10236 - 82)
        d = self.mixdir()
        self.ok(d, ["-l", "charlie"], head + body)
        self.assertEqual(len(d.mails()), 255)
        d = self.mixdir()
        code, out = d.run(["-l", "charlie"], head + body + b"z")
        self.assertEqual(code, 2, out)
        self.assertIn("message too large", out)
        self.assertEqual(d.mails(), [])

    def test_chain_header_and_config_defaults(self):
        d = self.mixdir(cfg="CHAIN alpha,bravo\nNUMCOPIES 2\n")
        self.ok(d, [])
        res = decode(d)
        self.assertEqual([r["hops"] for r in res if not r["dropped"]], [["alpha", "bravo"]])
        self.assertEqual(len(res), 2)
        d = self.mixdir()
        self.ok(d, [], b"Chain: charlie,delta; copies=3\nTo: bob@example.org\n\nhi\n")
        res = decode(d)
        self.assertEqual(len(res), 3)
        msg = delivered(res)[0][0]
        self.assertEqual(msg["headers"], [])

    def test_mix_directory_and_relative_file(self):
        d = self.mixdir()
        exe_dir = os.path.join(d.dir, "bin")
        os.makedirs(exe_dir)
        for name in ("pubring.mix", "type2.list", "mix.cfg"):
            shutil.copy(os.path.join(d.dir, name), exe_dir)
        shutil.copy(mixtest.MIX, os.path.join(exe_dir, "mix"))
        elsewhere = tempfile.mkdtemp(dir=self.root)
        with open(os.path.join(elsewhere, "msg.txt"), "wb") as f:
            f.write(SIMPLE)
        env = dict(os.environ)
        env.pop("MIXPATH", None)
        p = subprocess.run([os.path.join(exe_dir, "mix"), "-l", "alpha", "msg.txt"], cwd=elsewhere, env=env,
                           capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stdout)
        self.assertEqual(len(glob.glob(os.path.join(exe_dir, "pool", "m*"))), 1)
        self.assertFalse(os.path.exists(os.path.join(elsewhere, "pool")))

    def test_dummies(self):
        for setting in ("INDUMMYP", "OUTDUMMYP"):
            with self.subTest(setting):
                d = self.mixdir(cfg="%s 90\n" % setting, stats=all_up())
                # No dummy at all has a chance of 1 in 10 a run.
                for _ in range(6):
                    shutil.rmtree(os.path.join(d.dir, "pool"), ignore_errors=True)
                    self.ok(d, ["-l", "alpha,bravo"])
                    if len(d.mails()) > 1:
                        break
                self.assertGreater(len(d.mails()), 1)
                res = decode(d)
                nulls = [m for m, _, _ in delivered(res) if m["null"]]
                real = [m for m, _, _ in delivered(res) if not m["null"]]
                self.assertEqual(len(real), 1)
                for r in res:
                    if r["hops"] != ["alpha", "bravo"]:
                        self.assertEqual(len(r["hops"]), 4)
                self.assertEqual(len(nulls), len(res) - 1)


if __name__ == "__main__":
    mixtest.main()
