#!/usr/bin/python3
"""Runs the "mix" client on fixture remailers and checks, with the independent decoder,
its choice of random hops from the statistics, and the keys it takes.

Usage: test_mix_hops.py --mix PATH [unittest arguments]
"""
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mixdecode as md  # noqa: E402
import mixtest  # noqa: E402
from mixtest import SIMPLE, fixture_text, mlist, all_up, web_page, decode, Base  # noqa: E402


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


if __name__ == "__main__":
    mixtest.main()
