"""A test-only type II decoder that plays every remailer of a chain with its secret key.

Written from the packet layout alone; it shares nothing with the client it checks.
"""
import base64
import os
import hashlib
import json
import re
import struct
import zlib

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

PACKET = 20480
SLOT = 512
BODY = 10240
CHUNK = 10236


class Refused(Exception):
    """The packet or mail breaks a rule a remailer checks."""


def des3_decrypt(key, iv, data):
    d = Cipher(algorithms.TripleDES(key), modes.CBC(iv)).decryptor()
    return d.update(data) + d.finalize()


def des3_encrypt(key, iv, data):
    e = Cipher(algorithms.TripleDES(key), modes.CBC(iv)).encryptor()
    return e.update(data) + e.finalize()


class Remailer:
    def __init__(self, name, address, keyid, caps, priv):
        self.name, self.address, self.keyid, self.caps, self.priv = name, address, keyid, caps, priv
        self.replay = set()


def load_remailers(pubring_path, secring_path):
    """Remailers by name, with their secret keys and the key IDs that pubring.mix states."""
    with open(secring_path) as f:
        secret = json.load(f)
    out = {}
    with open(pubring_path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 4 and re.fullmatch(r"[0-9a-f]{32}", parts[2]) and parts[0] in secret:
                caps = parts[4] if len(parts) > 4 and not re.fullmatch(r"\d{4}-\d\d-\d\d", parts[4]) else ""
                priv = serialization.load_pem_private_key(secret[parts[0]].encode(), None)
                out[parts[0]] = Remailer(parts[0], parts[1], bytes.fromhex(parts[2]), caps, priv)
    return out


def split_mail(text):
    """Line 0 is disposable; then a header block whose only address is To:. Returns (to, body lines)."""
    lines = text.split("\n")
    if len(lines) < 3:
        raise Refused("mail too short")
    rest = lines[1:]
    try:
        blank = rest.index("")
    except ValueError:
        raise Refused("no empty line after the headers")
    headers = rest[:blank]
    to = [h[3:].strip() for h in headers if h.lower().startswith("to:")]
    if len(to) != 1 or "," in to[0]:
        raise Refused("the header block must hold exactly one To: address: %r" % headers)
    for h in headers:
        if not h.lower().startswith("to:"):
            raise Refused("unexpected mail header %r" % h)
    return to[0], rest[blank + 1:]


def dearmour(lines):
    """The armoured body -> the 20,480 packet bytes, checking every framing rule."""
    lines = list(lines)
    while lines and lines[-1] == "":
        lines.pop()
    head = ["::", "Remailer-Type: Mixmaster 3.0", "", "-----BEGIN REMAILER MESSAGE-----"]
    if lines[:4] != head:
        raise Refused("framing: bad armour head %r" % lines[:4])
    if len(lines) < 8 or lines[4] != "20480":
        raise Refused("framing: length line is not 20480")
    digest_line = lines[5]
    if len(digest_line) != 24:
        raise Refused("framing: digest line is not 24 characters")
    if lines[-1] != "-----END REMAILER MESSAGE-----":
        raise Refused("framing: no end line")
    data = lines[6:-1]
    for i, l in enumerate(data):
        if not re.fullmatch(r"[A-Za-z0-9+/=]*", l):
            raise Refused("framing: stray characters in the Base64")
        if i < len(data) - 1 and len(l) != 40:
            raise Refused("framing: Base64 line of %d characters" % len(l))
        if i == len(data) - 1 and not (0 < len(l) <= 40):
            raise Refused("framing: bad last line")
    try:
        packet = base64.b64decode("".join(data), validate=True)
        digest = base64.b64decode(digest_line, validate=True)
    except Exception as e:
        raise Refused("framing: Base64 %s" % e)
    if len(packet) != PACKET:
        raise Refused("framing: packet of %d bytes" % len(packet))
    if hashlib.md5(packet).digest() != digest:
        raise Refused("framing: MD5 line does not match")
    return packet


def armour(packet):
    b64 = base64.b64encode(packet).decode()
    return (["::", "Remailer-Type: Mixmaster 3.0", "", "-----BEGIN REMAILER MESSAGE-----", "20480",
             base64.b64encode(hashlib.md5(packet).digest()).decode()]
            + [b64[i:i + 40] for i in range(0, len(b64), 40)] + ["-----END REMAILER MESSAGE-----"])


def check_timestamp(ts, days):
    if ts[:5] != b"0000\x00":
        raise Refused("no timestamp marker")
    day = struct.unpack("<H", ts[5:7])[0]
    lo, hi = days
    if day > hi:
        raise Refused("timestamp in the future")
    if day < lo - 3:
        raise Refused("timestamp more than 3 days old")
    return day


def peel(remailer, packet, days):
    """One remailer's work on a packet. Returns a dict describing what it found."""
    slot1 = packet[:SLOT]
    if slot1[:16] != remailer.keyid:
        raise Refused("no matching key")
    if slot1[16] != 128:
        raise Refused("RSA length byte is not 128")
    try:
        session = remailer.priv.decrypt(slot1[17:145], padding.PKCS1v15())
    except Exception:
        raise Refused("RSA decryption error")
    if len(session) != 24:
        raise Refused("RSA decryption error: session key of %d bytes" % len(session))
    part = des3_decrypt(session, slot1[145:153], slot1[153:481])
    ptype = part[40]
    if ptype == 0:
        end = 280
    elif ptype == 1:
        end = 72
    elif ptype == 2:
        end = 74
    else:
        raise Refused("bad packet type %d" % ptype)
    if hashlib.md5(part[:end]).digest() != part[end:end + 16]:
        raise Refused("digest mismatch")
    check_timestamp(part[end - 7:end], days)
    pid = part[:16]
    if pid in remailer.replay:
        raise Refused("replay")
    remailer.replay.add(pid)
    key = part[16:40]
    result = {"type": ptype, "packet_id": pid, "tail": slot1[481:], "part_pad": part[end + 16:]}
    if ptype == 0:
        ivs = [part[41 + 8 * j:49 + 8 * j] for j in range(19)]
        addr = part[193:273]
        text = addr.rstrip(b"\x00")
        if b"\x00" in text or not all(32 < c < 127 for c in text):
            raise Refused("bad next-hop address field")
        slots = [des3_decrypt(key, ivs[j], packet[SLOT * (j + 1):SLOT * (j + 2)]) for j in range(19)]
        body = des3_decrypt(key, ivs[18], packet[SLOT * 20:])
        result["next_address"] = text.decode()
        result["next_packet"] = b"".join(slots) + os.urandom(SLOT) + body
        result["noise_slots"] = [packet[SLOT * (j + 1):SLOT * (j + 2)] for j in range(19)]
    else:
        if ptype == 1:
            chunk, count, mid, iv = 1, 1, part[41:57], part[57:65]
        else:
            chunk, count, mid, iv = part[41], part[42], part[43:59], part[59:67]
            if not (1 <= chunk <= count <= 255) or count < 2:
                raise Refused("bad chunk numbers %d of %d" % (chunk, count))
        body = des3_decrypt(key, iv, packet[SLOT * 20:])
        length = struct.unpack("<I", body[:4])[0]
        if length > CHUNK:
            raise Refused("chunk length %d out of range" % length)
        result.update(chunk=chunk, count=count, message_id=mid, data=body[4:4 + length],
                      body_pad=body[4 + length:], slots=[packet[SLOT * (j + 1):SLOT * (j + 2)] for j in range(19)])
    return result


def follow(remailers, mail_text, days):
    """Plays every hop of one pooled mail. Returns (hops met, final result, first packet)."""
    by_address = {r.address.lower(): r for r in remailers.values()}
    to, body_lines = split_mail(mail_text)
    packet = first = dearmour(body_lines)
    address = to
    hops = []
    for _ in range(21):
        r = by_address.get(address.lower())
        if r is None:
            raise Refused("mail to an unknown address %s" % address)
        hops.append(r.name)
        res = peel(r, packet, days)
        res["remailer"] = r.name
        if res["type"] == 0:
            address = res["next_address"]
            packet = dearmour(armour(res["next_packet"]))
            continue
        return hops, res, first
    raise Refused("more than 20 hops")


def parse_payload(data):
    """The joined payload -> (destinations, header fields, user data)."""
    if len(data) < 2:
        raise Refused("payload too short")
    pos = 0

    def fields(count):
        nonlocal pos
        out = []
        for _ in range(count):
            f = data[pos:pos + 80]
            if len(f) != 80:
                raise Refused("payload cut inside a field")
            pos += 80
            text = f.rstrip(b"\x00")
            if b"\x00" in text or not all(32 <= c < 127 for c in text):
                raise Refused("field is not ASCII text followed by NULs")
            out.append(text.decode())
        return out

    d = data[pos]
    pos += 1
    dest = fields(d)
    if pos >= len(data):
        raise Refused("payload cut before the header count")
    h = data[pos]
    pos += 1
    heads = fields(h)
    return dest, heads, data[pos:]


def gunzip(data):
    """RFC 1952 data -> the inflated bytes. The CRC-32 and length trailer is checked when present;
    deployed clients leave it out, so the raw deflate stream after the header is enough."""
    if len(data) < 10 or data[2] != 8:
        raise Refused("gzip: header cut short or not deflate")
    flags = data[3]
    if data[9] != 3 or flags & 0x08:
        raise Refused("gzip header: OS must be Unix, no file name")
    pos = 10
    if flags & 0x04:
        if len(data) < pos + 2:
            raise Refused("gzip: extra field cut short")
        pos += 2 + struct.unpack("<H", data[pos:pos + 2])[0]
    if flags & 0x10:
        end = data.find(b"\0", pos)
        if end < 0:
            raise Refused("gzip: comment without its end")
        pos = end + 1
    if flags & 0x02:
        pos += 2
    inflater = zlib.decompressobj(-zlib.MAX_WBITS)
    try:
        out = inflater.decompress(data[pos:]) + inflater.flush()
    except zlib.error as e:
        raise Refused("gzip: damaged deflate data (%s)" % e)
    if not inflater.eof:
        raise Refused("gzip: deflate data cut short")
    trailer = inflater.unused_data
    if trailer:
        if len(trailer) != 8:
            raise Refused("gzip: %d stray bytes after the deflate data" % len(trailer))
        crc, size = struct.unpack("<II", trailer)
        if crc != zlib.crc32(out) or size != len(out) & 0xFFFFFFFF:
            raise Refused("gzip: trailer does not match the data")
    return out


def bare_addresses(field):
    """A destination field -> its bare addresses. A field holds one bare address, or a To value as
    written ("bob@example.org, Carol <carol@example.org>"), as the real client sends it."""
    out, cur, quoted, angle = [], "", False, 0
    for c in field + ",":
        if c == '"':
            quoted = not quoted
        elif not quoted and c == "<":
            angle += 1
        elif not quoted and c == ">" and angle:
            angle -= 1
        elif c == "," and not quoted and not angle:
            a = cur.strip()
            m = re.search(r"<([^<>]*)>\s*$", a)
            if m:
                a = m.group(1).strip()
            if a:
                out.append(a)
            cur = ""
            continue
        cur += c
    return out


def deliver(dest, heads, user):
    """What the exit remailer would deliver: recipients (bare addresses), the To header it writes from
    the destination fields, newsgroups flag, header lines (a field that starts with a blank continues
    the line before it), body bytes."""
    addressed = [x for x in dest if not x.startswith("post:") and x != "null:"]
    recipients = [a for x in addressed for a in bare_addresses(x)]
    post = any(x.startswith("post:") for x in dest)
    headers = []
    for h in heads:
        if h[:1] in (" ", "\t") and headers:
            headers[-1] += "\n" + h
        else:
            headers.append(h)
    if user[:2] == b"\x1f\x8b":
        user = gunzip(user)
    # The line "##": CR LF or LF as deployed exits read it, or a bare CR as the draft writes it.
    mark = next((m for m in (b"##\r\n", b"##\n", b"##\r") if user.startswith(m)), None)
    if mark is not None:
        block = user[len(mark):]
        empty = re.search(rb"(?:^|\r?\n)\r?\n", block)
        if empty is None:
            raise Refused("RFC 2822 block without an empty line")
        head_text, body = block[:empty.start()], block[empty.end():]
        lines = []
        for l in head_text.decode("latin-1").split("\n") if head_text else []:
            l = l[:-1] if l.endswith("\r") else l
            if l[:1] in (" ", "\t") and lines:
                lines[-1] += "\n" + l
            elif l:
                lines.append(l)
        headers += lines
        user = body
    return {"recipients": recipients, "to": ",".join(addressed), "post": post, "headers": headers, "body": user,
            "null": "null:" in dest}


def reassemble(finals):
    """Finals of one message (copies already dropped) -> payload bytes."""
    counts = {f["count"] for f in finals}
    mids = {f["message_id"] for f in finals}
    if len(counts) != 1 or len(mids) != 1:
        raise Refused("chunks disagree on message ID or count")
    count = counts.pop()
    by_chunk = {}
    for f in finals:
        if f["chunk"] in by_chunk:
            raise Refused("chunk %d twice" % f["chunk"])
        by_chunk[f["chunk"]] = f
    if sorted(by_chunk) != list(range(1, count + 1)):
        raise Refused("chunks missing")
    for c in range(1, count):
        if len(by_chunk[c]["data"]) != CHUNK:
            raise Refused("chunk %d is short but not the last" % c)
    return b"".join(by_chunk[c]["data"] for c in range(1, count + 1))
