#!/usr/bin/python3
"""The install step of run.sh, run twice over one program directory: the
user's data survives, the program's own files are replaced.
Usage: test_install_over.py SOURCE_DIR BUILD_DIR"""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE, BUILD = sys.argv[1:3]
SCRIPT = os.path.join(SOURCE, "tools", "install-over.sh")
LWDB = os.path.join(BUILD, "install", "lwdb")
BUILT_LW = os.path.join(BUILD, "dist", "LW")
BUILT_INI = os.path.join(BUILD, "dist", "LW.ini")


def install(dest):
    subprocess.run([SCRIPT, BUILD, dest], check=True, timeout=120)


def lwdb(*args, stdin=b""):
    return subprocess.run([LWDB] + list(args), input=stdin, capture_output=True, timeout=30)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class InstallOver(unittest.TestCase):
    def setUp(self):
        os.makedirs(os.environ["LW_TEST_TMP"], exist_ok=True)
        self.tmp = tempfile.TemporaryDirectory(dir=os.environ["LW_TEST_TMP"])
        self.dist = os.path.join(self.tmp.name, "dist")

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dist, name)

    def test_second_install_keeps_the_data_files(self):
        install(self.dist)
        db = self.path("LW.dbc")
        self.assertEqual(lwdb("create", db).returncode, 0)
        self.assertEqual(lwdb("write", db, "Notes", "kept", stdin=b"a note\r\n").returncode, 0)
        data = {}
        for name in ("LW.dpc", "LW.pgp", "LW.pgp.bak", "LW.pgp.tmp"):
            data[name] = os.urandom(200)
            with open(self.path(name), "wb") as f:
                f.write(data[name])
        seeded = lwdb("write", self.path("LW.ini"), "Mixmaster", "RandomPool", stdin=b"seed bytes")
        self.assertEqual(seeded.returncode, 0)
        seeded_ini = read(self.path("LW.ini"))
        db_bytes = read(db)
        # A stale program file is replaced.
        with open(self.path("LW"), "wb") as f:
            f.write(b"old program")

        install(self.dist)

        self.assertEqual(read(db), db_bytes)
        self.assertEqual(lwdb("read", db, "Notes", "kept").stdout, b"a note\r\n")
        for name, bytes_ in data.items():
            self.assertEqual(read(self.path(name)), bytes_, name)
        self.assertEqual(read(self.path("LW.ini")), seeded_ini)
        self.assertEqual(read(self.path("LW")), read(BUILT_LW))
        self.assertTrue(os.access(self.path("LW"), os.X_OK))
        self.assertEqual([n for n in os.listdir(self.dist) if n.startswith(".install")], [])

    def test_install_database_without_a_seed_is_replaced(self):
        install(self.dist)
        self.assertEqual(lwdb("write", self.path("LW.ini"), "Stale", stdin=b"x").returncode, 0)
        install(self.dist)
        self.assertEqual(read(self.path("LW.ini")), read(BUILT_INI))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
