#!/usr/bin/python3
"""Runs the "mix" client on fixture remailers and checks every packet with the independent decoder.

Usage: test_mix.py --mix PATH [unittest arguments]
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import mixdecode as md  # noqa: E402

FIX = os.path.join(HERE, "fixtures")
MIX = None
NAMES = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "middle", "oldkey", "bigkey"]
SIMPLE = b"To: bob@example.org\nSubject: Test\n\nHello, world\n"


def fixture_text(name):
    with open(os.path.join(FIX, name)) as f:
        return f.read()


def utc_day():
    return int(time.time() // 86400)


def mlist(rows, broken=()):
    """rows: (name, latency text, uptime) -> mlist.txt text."""
    text = ""
    if broken:
        text += "Broken type-II remailer chains:\n" + "".join("(%s %s)\n" % p for p in broken) + "\n"
    text += "Last update: %s\n" % time.strftime("%a %d %b %Y %H:%M:%S GMT", time.gmtime())
    text += "mixmaster           history  latency  uptime\n" + "-" * 44 + "\n"
    text += "".join("%-14s %12s %8s %6.2f%%\n" % (n, "+" * 12, lat, up) for n, lat, up in rows)
    return text


def all_up(names=NAMES):
    return mlist([(n, "10:00", 100.0) for n in names])


def web_page(table, after="alpha          ************    10:00 100.00%\n"):
    """A statistics file as pingers publish it: a web page with the table inside <PRE>.
    The footer after </PRE> holds a row-shaped line that must not be read."""
    return ("<HTML><HEAD><TITLE>Type II Remailer Statistics</TITLE></HEAD>\n<BODY>\n"
            "<H1>Remailer statistics</H1>\n<P>Pinged 40 times a day, 100% automatic.</P>\n<PRE>\n"
            + table + "</PRE>\n" + after + "<HR>\n<ADDRESS>pinger@example.org</ADDRESS>\n</BODY></HTML>\n")


class MixDir:
    """A fresh Mix directory with the fixture keys."""

    def __init__(self, root, cfg="", stats=None, starex=None, pubring=None, type2=True, rlist=None):
        self.dir = tempfile.mkdtemp(dir=root)
        shutil.copy(os.path.join(FIX, "pubring.mix"), self.dir)
        if type2:
            shutil.copy(os.path.join(FIX, "type2.list"), self.dir)
        if pubring is not None:
            self.write("pubring.mix", pubring)
        self.write("mix.cfg", "###### Client Config ######\r\nSENDMAIL outfile\r\nERRLOG errlog\r\nREMAIL n\r\n" + cfg)
        if stats is not None:
            self.write("mlist.txt", stats)
        if starex is not None:
            self.write("starex.txt", starex)
        if rlist is not None:
            self.write("rlist.txt", rlist)

    def write(self, name, text):
        mode = "wb" if isinstance(text, bytes) else "w"
        with open(os.path.join(self.dir, name), mode) as f:
            f.write(text)

    def run(self, args, message=SIMPLE, env_dir=True, cwd=None):
        msg = os.path.join(self.dir, "mix.tmp.LW")
        with open(msg, "wb") as f:
            f.write(message)
        env = dict(os.environ)
        env.pop("MIXPATH", None)
        if env_dir:
            env["MIXPATH"] = self.dir
        self.days = (utc_day(), None)
        p = subprocess.run([MIX] + args + [msg], capture_output=True, env=env, cwd=cwd or self.dir, timeout=120)
        self.days = (self.days[0], utc_day())
        return p.returncode, p.stdout.decode("latin-1") + p.stderr.decode("latin-1")

    def mails(self):
        names = sorted(glob.glob(os.path.join(self.dir, "pool", "*")))
        for n in names:
            base = os.path.basename(n)
            assert base.startswith("m"), "unexpected pool file %s" % base
            assert os.stat(n).st_mode & 0o777 == 0o600, "pool file mode"
        out = []
        for n in names:
            with open(n, "rb") as f:
                out.append(f.read().decode("ascii"))
        return out

    def errlog(self):
        p = os.path.join(self.dir, "errlog")
        if not os.path.exists(p):
            return ""
        with open(p) as f:
            return f.read()


def decode(mixdir, remailers=None):
    """Every pooled mail through the decoder: (per mail results, deliveries by message ID)."""
    remailers = remailers or md.load_remailers(os.path.join(FIX, "pubring.mix"), os.path.join(FIX, "secring.json"))
    results = []
    for text in mixdir.mails():
        try:
            hops, final, first = md.follow(remailers, text, mixdir.days)
            results.append({"hops": hops, "final": final, "first": first, "dropped": False})
        except md.Refused as e:
            if str(e) != "replay":
                raise
            results.append({"hops": None, "final": None, "dropped": True})
    return results


def delivered(results):
    finals = [r["final"] for r in results if not r["dropped"]]
    groups = {}
    for f in finals:
        groups.setdefault(f["message_id"], []).append(f)
    out = []
    for mid, fs in groups.items():
        payload = md.reassemble(fs)
        out.append((md.deliver(*md.parse_payload(payload)), payload, fs))
    return out


class Base(unittest.TestCase):
    def setUp(self):
        root = os.environ.get("LW_TEST_TMP") or tempfile.gettempdir()
        os.makedirs(root, exist_ok=True)
        self.root = tempfile.mkdtemp(dir=root, prefix=self.id().split(".")[-1] + "-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def mixdir(self, **kw):
        return MixDir(self.root, **kw)

    def ok(self, d, args, message=SIMPLE, **kw):
        code, out = d.run(args, message, **kw)
        self.assertEqual(code, 0, out)
        return out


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
        shutil.copy(MIX, os.path.join(exe_dir, "mix"))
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


class RandomHops(Base):
    def hops_of(self, d, args, runs=1, message=SIMPLE):
        chains = []
        for _ in range(runs):
            shutil.rmtree(os.path.join(d.dir, "pool"), ignore_errors=True)
            self.ok(d, args, message)
            chains += [r["hops"] for r in decode(d) if not r["dropped"]]
        return chains

    def test_eligibility(self):
        rows = [
            ("minrel-boundary", mlist([("alpha", "10:00", 97.99), ("bravo", "10:00", 98.00),
                                       ("charlie", "10:00", 100.0), ("ghost", "10:00", 100.0)]), None,
             ["-c", "6", "-l", "*,charlie"], 0, {"bravo"}),
            ("minrel-boundary-web-page", web_page(mlist([("alpha", "10:00", 97.99), ("bravo", "10:00", 98.00)])),
             None, ["-c", "6", "-l", "*,charlie"], 0, {"bravo"}),
            ("web-page-tags-on-text-lines", mlist([("alpha", "10:00", 50.0), ("bravo", "10:00", 100.0)])
             .replace("Last update", "<PRE>Last update").replace("100.00%\n", "100.00%</PRE>\n")
             + "alpha          ************    10:00 100.00%\n", None, ["-c", "4", "-l", "*,charlie"], 0, {"bravo"}),
            ("web-page-crlf-no-column-header", web_page("\n".join(mlist([("bravo", "10:00", 100.0)]).split("\n")[2:]))
             .replace("\n", "\r\n"), None, ["-c", "4", "-l", "*,charlie"], 0, {"bravo"}),
            ("relfinal-boundary", mlist([("alpha", "10:00", 98.99), ("bravo", "10:00", 99.00)]), None,
             ["-l", "charlie,*"], 1, {"bravo"}),
            ("latency-window", mlist([("alpha", "4:59", 100.0), ("bravo", "36:00:01", 100.0),
                                      ("delta", "5:00", 100.0), ("echo", "36:00:00", 100.0)]), None,
             ["-c", "8", "-l", "*,charlie"], 0, {"delta", "echo"}),
            ("starex", all_up(["alpha", "bravo"]), "alpha\n", ["-c", "6", "-l", "*,charlie"], 0, {"bravo"}),
            ("broken-pair", mlist([("alpha", "1:00:00", 100.0), ("bravo", "1:00:00", 100.0)],
                                  broken=[("alpha", "charlie")]), None, ["-c", "6", "-l", "*,charlie"], 0, {"bravo"}),
            ("broken-pair-web-page", web_page(mlist([("alpha", "1:00:00", 100.0), ("bravo", "1:00:00", 100.0)],
                                                    broken=[("alpha", "charlie")])),
             None, ["-c", "6", "-l", "*,charlie"], 0, {"bravo"}),
            ("middleman-never-final", all_up(["middle", "delta"]), None, ["-l", "alpha,*"], 1, {"delta"}),
            ("expired-and-foreign-never", all_up(["oldkey", "bigkey", "foxtrot"]), None, ["-c", "4", "-l", "*,alpha"],
             0, {"foxtrot"}),
        ]
        for name, stats, starex, args, pos, allowed in rows:
            with self.subTest(name):
                d = self.mixdir(stats=stats, starex=starex)
                for _ in range(2):
                    for hops in self.hops_of(d, args):
                        self.assertIn(hops[pos], allowed, hops)

    def test_broken_pair_from_rlist(self):
        pairs = "Broken type-II remailer chains:\n(alpha charlie)\n(bravo charlie)\n"
        type1 = ("\nremailer  email address                        history  latency  uptime\n" + "-" * 71 + "\n"
                 "alpha    mix@alpha.example                ++++++++++++  1:00:00 100.00%\n")
        # After the table's </PRE>: a pair that would leave no hop at all if it were read.
        footer = "Broken type-II remailer chains:\n(delta charlie)\n"
        rows = [
            # "(* charlie)" breaks every chain into charlie.
            ("any-into-charlie", '$remailer{"alpha"} = "<mix@alpha.example> cpunk";\n\n'
             "Broken type-II remailer chains:\n(* charlie)\n(bravo charlie)\n\n", None),
            ("pairs", pairs, "delta"),
            ("pairs-web-page", web_page('$remailer{"alpha"} = "<mix@alpha.example> cpunk";\n\n' + pairs + type1,
                                        after=footer), "delta"),
        ]
        for name, rlist, first in rows:
            with self.subTest(name):
                d = self.mixdir(stats=all_up(["alpha", "bravo", "delta"]), rlist=rlist)
                if first is None:
                    code, out = d.run(["-l", "*,charlie"])
                    self.assertEqual(code, 2, out)
                    continue
                for hops in self.hops_of(d, ["-c", "6", "-l", "*,charlie"]):
                    self.assertEqual(hops[0], first)

    def test_stale_statistics_warn(self):
        old = all_up().replace(time.strftime("%a %d %b %Y", time.gmtime()), "Sat 22 Dec 2007")
        d = self.mixdir(stats=old)
        out = self.ok(d, ["-l", "*,alpha"])
        self.assertIn("more than a day old", out)
        d = self.mixdir(stats=all_up())
        self.assertNotIn("more than a day old", self.ok(d, ["-l", "*,alpha"]))

    def test_update_stamp_read_as_gmt(self):
        # The "Last update:" stamp is GMT whatever the local zone is (here UTC+14 and UTC-12):
        # only a stamp more than a day old, or more than an hour ahead, warns.
        now = time.time()

        def stamp(seconds_from_now):
            return time.strftime("%a %d %b %Y %H:%M:%S GMT", time.gmtime(now + seconds_from_now))

        rows = [
            ("25-hours-old", stamp(-25 * 3600), "more than a day old"),
            ("23-hours-old", stamp(-23 * 3600), None),
            ("two-hours-ahead", stamp(2 * 3600), "dated in the future"),
            ("half-an-hour-ahead", stamp(1800), None),
            ("month-in-capitals", stamp(-25 * 3600).upper(), "more than a day old"),
        ]
        for zone in ("XYZ-14", "ABC+12"):
            for name, text, warning in rows:
                with self.subTest(name, zone=zone):
                    page = all_up()
                    page = page.replace(page.split("Last update: ")[1].split("\n")[0], text)
                    d = self.mixdir(stats=page)
                    saved = os.environ.get("TZ")
                    os.environ["TZ"] = zone
                    try:
                        out = self.ok(d, ["-l", "*,alpha"])
                    finally:
                        if saved is None:
                            os.environ.pop("TZ")
                        else:
                            os.environ["TZ"] = saved
                    warnings = [l for l in out.split("\n") if "statistics (mlist.txt) are" in l]
                    if warning is None:
                        self.assertEqual(warnings, [], out)
                    else:
                        self.assertEqual(len(warnings), 1, out)
                        self.assertIn(warning, warnings[0])

    def test_usenet_random_final_posts(self):
        d = self.mixdir(stats=all_up())
        msg = b"Newsgroups: alt.test\n\nx\n"
        for _ in range(4):
            for hops in self.hops_of(d, ["-l", "alpha,*"], message=msg):
                self.assertIn(hops[-1], ("delta", "echo"))

    def test_distance(self):
        d = self.mixdir(stats=all_up(["alpha", "bravo", "charlie", "delta", "foxtrot"]))
        seen = set()
        for _ in range(4):
            for hops in self.hops_of(d, ["-c", "10", "-l", "*,*,*,*,*,*"]):
                seen.update(hops)
                for i in range(len(hops)):
                    for j in range(i + 1, min(i + 3, len(hops))):
                        self.assertNotEqual(hops[i], hops[j], hops)
        self.assertEqual(seen, {"alpha", "bravo", "charlie", "delta", "foxtrot"})


class Keys(Base):
    def test_newest_usable_key_wins(self):
        ring = fixture_text("pubring.mix").split("\n\n")
        entries = {}
        for i in range(0, len(ring) - 1, 2):
            entries[ring[i].split()[0]] = (ring[i].strip(), ring[i + 1].strip())
        alpha_attr, alpha_key = entries["alpha"]
        bravo_attr, bravo_key = entries["bravo"]
        bravo_id = bravo_attr.split()[2]
        future = "2099-01-01"

        def as_alpha(attr, dates):
            f = attr.split()
            return " ".join(["alpha", "mix@alpha.example", f[2], f[3], f[4]] + dates)

        rows = [
            ("newer-later-entry", [(alpha_attr, alpha_key), (as_alpha(bravo_attr, ["2026-06-01", "2099-12-31"]), bravo_key)],
             bravo_id),
            ("newer-earlier-entry", [(as_alpha(bravo_attr, ["2026-06-01", "2099-12-31"]), bravo_key), (alpha_attr, alpha_key)],
             bravo_id),
            ("not-yet-valid-skipped", [(alpha_attr, alpha_key), (as_alpha(bravo_attr, [future, "2099-12-31"]), bravo_key)],
             alpha_attr.split()[2]),
            ("tie-goes-to-later", [(alpha_attr, alpha_key), (as_alpha(bravo_attr, ["2026-01-01", "2099-12-31"]), bravo_key)],
             bravo_id),
        ]
        for name, ring_entries, want in rows:
            with self.subTest(name):
                text = "\n\n".join(a + "\n\n" + k for a, k in ring_entries) + "\n"
                d = self.mixdir(pubring=text, type2=False)
                self.ok(d, ["-l", "alpha"])
                packet = md.dearmour(md.split_mail(d.mails()[0])[1])
                self.assertEqual(packet[:16].hex(), want)

    def test_type2_list_is_only_a_listing(self):
        listed = fixture_text("type2.list").split("\n")
        stale = [l for l in listed if not l.startswith("bravo ")]
        stale = [l.replace("mix@alpha.example", "mix@moved.example") for l in stale]
        rows = [
            ("stale-one-left-out-one-moved", "\n".join(stale)),
            ("missing", None),
            ("not-a-listing", "<HTML>\n(garbage)\n"),
        ]
        three = all_up(["alpha", "bravo", "charlie"])
        for name, text in rows:
            with self.subTest(name):
                d = self.mixdir(stats=three, type2=False)
                if text is not None:
                    d.write("type2.list", text)
                # With DISTANCE 2, every chain of three random hops holds all three remailers.
                for _ in range(3):
                    self.ok(d, ["-l", "*,*,*"])
                self.ok(d, ["-l", "bravo,alpha"])
                # The decoder follows each next-hop address as pubring.mix gives it.
                res = decode(d)
                self.assertEqual(sorted(sorted(r["hops"]) for r in res),
                                 [["alpha", "bravo"]] + [["alpha", "bravo", "charlie"]] * 3)

    def test_crlf_pubring_and_text_outside_blocks(self):
        text = "Remailer keys, fetched today.\r\n\r\n" + fixture_text("pubring.mix").replace("\n", "\r\n")
        d = self.mixdir(pubring=text, type2=False)
        self.ok(d, ["-l", "alpha,bravo"])
        self.assertEqual(decode(d)[0]["hops"], ["alpha", "bravo"])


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
                p = subprocess.run([MIX] + args, capture_output=True, env=env, cwd=d.dir, timeout=60)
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
            p = subprocess.run([MIX, "-l", rng.choice(["*,alpha", "alpha,bravo", "*,*"]), "m.txt"], cwd=d.dir,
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
                p = subprocess.run([MIX, "-l", "*,alpha", msg], cwd=d.dir, env=dict(env, MIXPATH=d.dir),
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
    ap = argparse.ArgumentParser()
    ap.add_argument("--mix", required=True)
    args, rest = ap.parse_known_args()
    MIX = os.path.abspath(args.mix)
    unittest.main(argv=[sys.argv[0]] + rest)
