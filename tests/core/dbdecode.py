#!/usr/bin/python3
"""A reader of Lanternwick database files written from the file's layout
tables alone, so that tests check the bytes without the store's own code.

Usage: dbdecode.py COMMAND FILE [ARGS]
  header FILE         magic, root, end of used space, file size, free list
  tree FILE           every folder and entry reachable from the root
  check FILE          the layout's invariants; prints "ok" or the faults
  get FILE NAME...    an entry's decoded bytes to standard output
  gethex FILE NAME... the same in hexadecimal, one line
  state FILE          "ok" or the faults, then one line per entry: its path
                      (names joined by "/") and the CRC-32 of its bytes
  record FILE OFFSET  one record's fields
"""
import struct
import sys
import zlib

MAGIC = b"lwdb1" + b"x" * 32 + b"\n"
HEADER_END = 46
MAX_NAMES = 16


class DbError(Exception):
    pass


def esc(raw):
    out = []
    for b in raw:
        if 0x20 <= b < 0x7F and b != 0x5C:
            out.append(chr(b))
        else:
            out.append("\\x%02X" % b)
    return "".join(out)


def i32(blob, at):
    if at < 0 or at + 4 > len(blob):
        raise DbError("int32 at %d lies outside the file" % at)
    return struct.unpack_from("<i", blob, at)[0]


def split_lines(text):
    """Lines as a string list splits them: at CR LF, CR or LF, no extra line
    for a final line end, empty lines kept."""
    lines, i, n = [], 0, len(text)
    while i < n:
        j = i
        while j < n and text[j] not in (0x0D, 0x0A):
            j += 1
        lines.append(text[i:j])
        if j < n:
            j += 2 if (text[j] == 0x0D and j + 1 < n and text[j + 1] == 0x0A) else 1
        i = j
    return lines


def deflate_exact(data):
    """deflateInit2(level -1, Z_DEFLATED, 15 bits, memLevel 9, default strategy)."""
    c = zlib.compressobj(-1, zlib.DEFLATED, 15, 9, zlib.Z_DEFAULT_STRATEGY)
    return c.compress(data) + c.flush(zlib.Z_FINISH)


class Record:
    def __init__(self, db, offset):
        blob = db.blob
        if offset < HEADER_END + 4 or offset + 12 > db.end:
            raise DbError("record offset %d outside the used space" % offset)
        self.offset = offset
        self.block_size = i32(blob, offset - 4)
        self.type = blob[offset]
        self.reserved = blob[offset + 1:offset + 3]
        self.coding = blob[offset + 3]
        self.stored = i32(blob, offset + 4)
        self.raw_len = i32(blob, offset + 8)
        if self.stored < 0 or offset + 12 + self.stored > db.end:
            raise DbError("record at %d: stored length %d does not fit" % (offset, self.stored))
        self.stored_bytes = blob[offset + 12:offset + 12 + self.stored]
        extra = self.block_size - 4 - 12 - self.stored
        if extra < 0 or extra % 4:
            raise DbError("record at %d: block size %d does not match stored length %d"
                          % (offset, self.block_size, self.stored))
        self.offsets = [i32(blob, offset + 12 + self.stored + 4 * k) for k in range(extra // 4)]
        if self.coding == 1:
            self.data = zlib.decompress(self.stored_bytes, 15)
        elif self.coding == 0:
            self.data = self.stored_bytes
        else:
            raise DbError("record at %d: coding %d on disk" % (offset, self.coding))

    def names(self):
        text = self.data.split(b"\0", 1)[0]
        return split_lines(text)

    def describe(self):
        kind = {1: "folder", 2: "entry"}.get(self.type, "type%d" % self.type)
        return "%s @%d coding=%d stored=%d raw=%d offsets=%d" % (
            kind, self.offset, self.coding, self.stored, self.raw_len, len(self.offsets))


class Db:
    def __init__(self, blob):
        self.blob = blob
        if len(blob) < HEADER_END + 4:
            raise DbError("file of %d bytes is shorter than header and list" % len(blob))
        self.magic_ok = blob[:38] == MAGIC
        self.root = i32(blob, 38)
        self.end = i32(blob, 42)
        if self.end < HEADER_END or self.end + 4 > len(blob):
            raise DbError("end of used space %d outside the file" % self.end)
        count = i32(blob, self.end)
        if count < 0 or self.end + 4 + 8 * count > len(blob):
            raise DbError("free-space count %d does not fit" % count)
        starts = [i32(blob, self.end + 4 + 4 * k) for k in range(count)]
        sizes = [i32(blob, self.end + 4 + 4 * (count + k)) for k in range(count)]
        self.free = list(zip(starts, sizes))

    def top_offset(self):
        if self.root == -1:
            return -1
        return i32(self.blob, self.root)

    def folder_items(self, offset):
        if offset == -1:
            return []
        rec = Record(self, offset)
        if rec.type != 1:
            raise DbError("record at %d is no folder" % offset)
        names = rec.names()
        if len(names) != len(rec.offsets):
            raise DbError("folder at %d: %d names but %d offsets" % (offset, len(names), len(rec.offsets)))
        return list(zip(names, rec.offsets))

    def walk(self, visit, offset=None, depth=0, path=()):
        if offset is None:
            offset = self.top_offset()
        for name, off in self.folder_items(offset):
            rec = Record(self, off) if off != -1 else None
            visit(path + (name,), rec, depth)
            if rec is not None and rec.type == 1 and depth < MAX_NAMES:
                self.walk(visit, off, depth + 1, path + (name,))

    def lookup(self, names):
        offset = self.top_offset()
        for k, name in enumerate(names):
            found = None
            for n, off in self.folder_items(offset):
                if n.lower() == name.lower():
                    found = off
                    break
            if found is None or found == -1:
                raise DbError("no %s" % esc(name))
            offset = found
        return Record(self, offset)


def cmd_header(db):
    free = " ".join("%d+%d" % f for f in db.free)
    print("magic=%s root=%d end=%d size=%d free=[%s]" % (
        "ok" if db.magic_ok else "other", db.root, db.end, len(db.blob), free))


def cmd_tree(db):
    print("top @%d" % db.top_offset())

    def visit(path, rec, depth):
        line = "  " * (depth + 1) + esc(path[-1]) + ": "
        if rec is None:
            line += "none"
        else:
            line += rec.describe()
            if rec.type == 2:
                line += " data=" + (esc(rec.data) if len(rec.data) <= 64 else "<%d bytes>" % len(rec.data))
        print(line)

    db.walk(visit)


def check(db):
    faults = []
    used = []  # (start, size) of every block reachable from the root
    if db.root != -1:
        size = i32(db.blob, db.root - 4)
        if size != 8:
            faults.append("root block size %d" % size)
        used.append((db.root - 4, size))
    prev_end = HEADER_END
    for s, w in db.free:
        if s < prev_end or w <= 0 or s + w > db.end:
            faults.append("free block %d+%d out of order or range" % (s, w))
        prev_end = s + w

    def note(rec):
        used.append((rec.offset - 4, rec.block_size))
        if rec.reserved != b"\0\0":
            faults.append("record at %d: reserved bytes %s" % (rec.offset, esc(rec.reserved)))
        if rec.coding == 1:
            if len(rec.data) != rec.raw_len:
                faults.append("record at %d: inflated %d bytes, header says %d" % (
                    rec.offset, len(rec.data), rec.raw_len))
            if deflate_exact(rec.data) != rec.stored_bytes:
                faults.append("record at %d: not the exact zlib stream" % rec.offset)
        if rec.type == 1 and not rec.data.endswith(b"\0"):
            faults.append("folder at %d: data does not end in NUL" % rec.offset)

    try:
        top = db.top_offset()
        if top != -1:
            note(Record(db, top))
            db.folder_items(top)

        def visit(path, rec, depth):
            if rec is not None:
                note(rec)
                if rec.type == 1:
                    db.folder_items(rec.offset)

        db.walk(visit)
    except (DbError, zlib.error) as e:
        faults.append(str(e))
    spans = sorted(used + [(s, w) for s, w in db.free])
    for (s1, w1), (s2, w2) in zip(spans, spans[1:]):
        if s1 + w1 > s2:
            faults.append("blocks %d+%d and %d+%d overlap" % (s1, w1, s2, w2))
    for s, w in used:
        if s < HEADER_END or s + w > db.end:
            faults.append("block %d+%d outside the used space" % (s, w))
    return faults


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    cmd, path = argv[1], argv[2]
    with open(path, "rb") as f:
        blob = f.read()
    try:
        db = Db(blob)
        if cmd == "header":
            cmd_header(db)
        elif cmd == "tree":
            cmd_tree(db)
        elif cmd == "check":
            faults = check(db)
            print("ok" if not faults else "\n".join(faults))
            return 0 if not faults else 1
        elif cmd == "get":
            names = [a.encode("utf-8", "surrogateescape") for a in argv[3:]]
            rec = db.lookup(names)
            sys.stdout.buffer.write(rec.data)
        elif cmd == "gethex":
            names = [a.encode("utf-8", "surrogateescape") for a in argv[3:]]
            print(db.lookup(names).data.hex())
        elif cmd == "state":
            faults = check(db)
            print("ok" if not faults else "; ".join(faults))
            lines = []

            def visit(path, rec, depth):
                if rec is not None and rec.type == 2:
                    lines.append("%s\t%08x" % ("/".join(esc(n) for n in path), zlib.crc32(rec.data)))

            if not faults:
                db.walk(visit)
            print("\n".join(sorted(lines)))
            return 0 if not faults else 1
        elif cmd == "record":
            rec = Record(db, int(argv[3]))
            print(rec.describe() + " list=[%s]" % " ".join(str(o) for o in rec.offsets))
        else:
            sys.stderr.write(__doc__)
            return 2
    except (DbError, zlib.error) as e:
        print("error: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
