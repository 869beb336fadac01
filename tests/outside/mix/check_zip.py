#!/usr/bin/python3
"""Checks the distribution archive mix30.zip: its three files, the run bit of "mix", the configuration."""
import stat
import sys
import zipfile

archive, cfg_source = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive) as z:
    names = sorted(z.namelist())
    assert names == ["mix", "mix.cfg", "mixlib.so"], names
    for info in z.infolist():
        mode = info.external_attr >> 16
        if info.filename == "mix":
            assert mode & stat.S_IXUSR, "mix lost its run bit: %o" % mode
    cfg = z.read("mix.cfg")
    with open(cfg_source, "rb") as f:
        assert cfg == f.read(), "mix.cfg differs from its source"
    assert b"\r" not in cfg, "mix.cfg must have LF line ends"
    lines = [l.split() for l in cfg.decode().split("\n") if l and not l.startswith("#")]
    settings = {l[0].upper(): l[1] for l in lines if len(l) >= 2}
    for name, value in (("SENDMAIL", "outfile"), ("ERRLOG", "errlog"), ("REMAIL", "n"),
                        ("INDUMMYP", "0"), ("OUTDUMMYP", "0")):
        assert settings.get(name) == value, (name, settings.get(name))
    assert z.read("mix")[:4] == b"\x7fELF"
print("mix30.zip ok")
