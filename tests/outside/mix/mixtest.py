"""What the tests of the "mix" client share: fresh Mix directories with the fixture
remailers, runs of the client, and the independent decoder over what it pooled.

A test file runs as: test_mix_<part>.py --mix PATH [unittest arguments]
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
MIX = None  # the client under test, set by main()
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



def main():
    """Runs the calling test file's cases against the client named by --mix."""
    global MIX
    ap = argparse.ArgumentParser()
    ap.add_argument("--mix", required=True)
    args, rest = ap.parse_known_args()
    MIX = os.path.abspath(args.mix)
    unittest.main(argv=[sys.argv[0]] + rest)
