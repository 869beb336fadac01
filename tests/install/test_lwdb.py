#!/usr/bin/python3
"""The install database LW.ini and the lwdb tool, checked with the
independent decoder. Usage: test_lwdb.py LWDB LW_INI SOURCE_DIR"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

LWDB, LW_INI, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "core"))
import dbdecode  # noqa: E402


def decode(path):
    with open(path, "rb") as f:
        return dbdecode.Db(f.read())


def lwdb(*args, stdin=b""):
    args = [a.encode("utf-8", "surrogateescape") if isinstance(a, str) else a for a in args]
    return subprocess.run([LWDB.encode()] + args, input=stdin, capture_output=True, timeout=30)


class InstallDatabase(unittest.TestCase):
    def test_layout_is_sound(self):
        self.assertEqual(dbdecode.check(decode(LW_INI)), [])

    def test_initialization_holds_the_defaults_as_crlf_lines(self):
        rec = decode(LW_INI).lookup([b"Initialization"])
        with open(os.path.join(SOURCE, "install", "Initialization.txt"), "rb") as f:
            expected = b"".join(line + b"\r\n" for line in f.read().split(b"\n") if line)
        self.assertEqual(rec.data, expected)
        self.assertIn(b"QteMarks=> \r\n", rec.data)

    def test_unzip_tool_is_stored_byte_for_byte(self):
        rec = decode(LW_INI).lookup([b"exe", b"unzipping"])
        with open("/usr/bin/unzip", "rb") as f:
            self.assertEqual(rec.data, f.read())
        self.assertEqual(rec.coding, 1)


class Tool(unittest.TestCase):
    def setUp(self):
        root = os.environ.get("LW_TEST_TMP") or None
        if root:
            os.makedirs(root, exist_ok=True)
        self.dir = tempfile.TemporaryDirectory(dir=root)
        self.db = os.path.join(self.dir.name, "t.dbc")

    def tearDown(self):
        self.dir.cleanup()

    def ok(self, *args, stdin=b""):
        r = lwdb(*args, stdin=stdin)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def fails(self, code, *args, stdin=b"", says=None):
        r = lwdb(*args, stdin=stdin)
        self.assertEqual(r.returncode, code, (r.stdout, r.stderr))
        self.assertTrue(r.stderr.startswith(b"lwdb: ") or code == 2 or args[0] == "check", r.stderr)
        if says:
            self.assertIn(says, r.stderr)
        return r

    def test_round_trip_of_every_command(self):
        self.ok("create", self.db)
        self.assertEqual(decode(self.db).root, 54)
        payload = bytes(range(256)) * 10
        self.ok("write", self.db, "Mail Queue", "one", stdin=payload)
        self.ok("write", self.db, "Mail Queue", "two", stdin=b"x")
        self.assertEqual(self.ok("read", self.db, "mail queue", "ONE"), payload)
        self.assertEqual(decode(self.db).lookup([b"Mail Queue", b"one"]).data, payload)
        self.assertEqual(self.ok("list", self.db), b"Mail Queue\n")
        self.assertEqual(self.ok("list", self.db, "Mail Queue"), b"one\ntwo\n")
        self.ok("rename", self.db, "Mail Queue", "two", "--to", "Two Renamed")
        self.assertEqual(self.ok("list", self.db, "Mail Queue"), b"one\nTwo Renamed\n")
        self.ok("delete", self.db, "Mail Queue", "one")
        self.assertEqual(self.ok("list", self.db, "Mail Queue"), b"Two Renamed\n")
        self.assertEqual(dbdecode.check(decode(self.db)), [])

    def test_write_from_a_file_and_as_lines(self):
        src = os.path.join(self.dir.name, "in.txt")
        with open(src, "wb") as f:
            f.write(b"a=1\nb=2\n")
        self.ok("write", self.db, "--from", src, "raw")
        self.ok("write", self.db, "--lines", src, "lines")
        self.assertEqual(decode(self.db).lookup([b"raw"]).data, b"a=1\nb=2\n")
        self.assertEqual(decode(self.db).lookup([b"lines"]).data, b"a=1\r\nb=2\r\n")

    def test_names_are_bytes_not_parsed(self):
        name = b"Ma\xadil\xa9"
        self.ok("write", self.db, "Box", name, stdin=b"x")
        self.assertEqual(self.ok("list", self.db, "Box"), name + b"\n")
        self.fails(2, "write", self.db, b"A\xffB", stdin=b"x")
        self.fails(2, "write", self.db, "", stdin=b"x")
        self.fails(1, "rename", self.db, "Box", name, "--to", "a\nb", says=b"new name")

    def test_errors_are_clear(self):
        self.fails(2)
        self.fails(2, "frobnicate", self.db, "x")
        self.fails(1, "read", self.db, "x", says=b"does not exist")
        self.assertFalse(os.path.exists(self.db))
        self.ok("write", self.db, "E", stdin=b"entry")
        self.fails(1, "create", self.db, says=b"already exists")
        self.fails(1, "read", self.db, "missing", says=b'no "missing"')
        self.fails(1, "list", self.db, "E", says=b"cannot be read as a folder")
        self.fails(1, "write", self.db, "E", "under", stdin=b"x", says=b"read error")
        self.fails(1, "delete", self.db, "nothing")
        self.fails(1, "write", self.db, *["n"] * 17, stdin=b"x", says=b"16 names")

    def test_damaged_file_is_refused(self):
        with open(self.db, "wb") as f:
            f.write(b"not a database")
        self.fails(1, "list", self.db, says=b"damaged")
        with open(self.db, "rb") as f:
            self.assertEqual(f.read(), b"not a database")

    def test_check_finds_a_free_block_over_a_record(self):
        self.ok("write", self.db, "Mail Queue", "one", stdin=b"1" * 3000)
        self.ok("write", self.db, "Mail Queue", "two", stdin=b"2" * 3000)
        self.assertEqual(self.ok("check", self.db), b"ok\n")
        db = decode(self.db)
        two = db.lookup([b"Mail Queue", b"two"])
        # A free list that hands out the entry's block: what an interrupted
        # write of the old store could leave.
        with open(self.db, "rb") as f:
            blob = bytearray(f.read())
        blob[db.end:] = struct.pack("<iii", 1, two.offset - 4, two.block_size)
        with open(self.db, "wb") as f:
            f.write(blob)
        r = self.fails(1, "check", self.db)
        self.assertIn(b'the free-space list holds the record of "Mail Queue/two"', r.stdout)
        self.assertEqual(self.ok("read", self.db, "Mail Queue", "two"), b"2" * 3000)

    def test_check_finds_records_that_share_bytes(self):
        self.ok("write", self.db, "E", stdin=b"e" * 100)
        db = decode(self.db)
        entry = db.lookup([b"E"])
        top = db.top_offset()
        self.assertEqual(entry.offset - 4 + entry.block_size, top - 4)  # the top folder comes next
        with open(self.db, "r+b") as f:
            f.seek(entry.offset - 4)
            f.write(struct.pack("<i", entry.block_size + 4))  # reaches into the top folder's block
        r = self.fails(1, "check", self.db)
        self.assertIn(b'"E" and the top folder share bytes', r.stdout)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-q"], verbosity=0)
