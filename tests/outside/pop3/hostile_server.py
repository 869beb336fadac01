"""A POP3 server on 127.0.0.1 that answers one client with a broken reply.

usage: hostile_server.py MODE    prints its port, serves one connection
  garbage-greeting  the greeting is not POP3
  endless-line      the greeting never ends
  damaged-list      LIST answers a line that is no "number size"
  oversized-number  LIST gives a size beyond every integer; RETR works
  endless-retr      RETR sends line after line, 8 MB at most, never the end
  endless-retr-line RETR sends one line without its end, 8 MB at most
  endless-list      LIST sends line after line, 8 MB at most
  trickle-retr      RETR sends a line every 50 ms, for 30 s at most
  trickle-greeting  the greeting comes a byte every 50 ms, for 30 s at most
  empty-retr        RETR answers an empty message
  lying-size        LIST says 100 bytes; RETR sends 2 MB
After the port it prints every command it receives, one a line.
"""
import socket
import sys
import time

mode = sys.argv[1]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
conn, _ = listener.accept()


def send(data):
    try:
        conn.sendall(data)
    except OSError:
        pass  # the client went: that is what a bound does


def for_a_while(data, total, pause=0.0, seconds=30.0):
    """Sends data again and again; stops when the client is gone."""
    sent, start = 0, time.monotonic()
    try:
        while sent < total and time.monotonic() - start < seconds:
            conn.sendall(data)
            sent += len(data)
            if pause:
                time.sleep(pause)
    except OSError:
        pass


if mode == "garbage-greeting":
    send(b"HELLO there\r\n")
elif mode == "endless-line":
    send(b"+OK " + b"x" * 100000)
elif mode == "trickle-greeting":
    for_a_while(b"+", 600, 0.05)
    send(b"OK ready\r\n")
else:
    send(b"+OK ready\r\n")
pending = b""
while True:
    try:
        data = conn.recv(4096)
    except OSError:
        break
    if not data:
        break
    pending += data
    while b"\n" in pending:
        line, pending = pending.split(b"\n", 1)
        cmd = line.strip().split(b" ")[0].upper()
        print(cmd.decode("latin-1"), flush=True)
        mb8 = 8 * 1024 * 1024
        if cmd in (b"CAPA", b"UIDL"):
            send(b"-ERR not here\r\n")
        elif cmd == b"LIST":
            if mode == "damaged-list":
                send(b"+OK\r\nabc def\r\n.\r\n")
            elif mode == "endless-list":
                send(b"+OK\r\n")
                for_a_while(b"1 100\r\n" * 1000, mb8)
            elif mode in ("lying-size", "empty-retr"):
                send(b"+OK\r\n1 100\r\n.\r\n")
            else:
                send(b"+OK\r\n1 99999999999999999999999\r\n.\r\n")
        elif cmd == b"RETR":
            if mode == "endless-retr":
                send(b"+OK\r\n")
                for_a_while(b"x" * 78 + b"\r\n", mb8)
            elif mode == "endless-retr-line":
                send(b"+OK\r\n")
                for_a_while(b"x" * 65536, mb8)
            elif mode == "trickle-retr":
                send(b"+OK\r\n")
                for_a_while(b"a line\r\n", mb8, 0.05)
            elif mode == "empty-retr":
                send(b"+OK\r\n.\r\n")
            elif mode == "lying-size":
                send(b"+OK\r\nSubject: big\r\n\r\n")
                for_a_while(b"y" * 78 + b"\r\n", 2 * 1024 * 1024)
                send(b".\r\n")
            else:
                send(b"+OK\r\nSubject: x\r\n\r\n..body\r\n.\r\n")
        elif cmd == b"QUIT":
            send(b"+OK bye\r\n")
            conn.close()
            sys.exit(0)
        else:
            send(b"+OK\r\n")
