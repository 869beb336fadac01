"""A POP3 server on 127.0.0.1 that answers one client with a broken reply.

usage: hostile_server.py MODE    prints its port, serves one connection
  garbage-greeting  the greeting is not POP3
  endless-line      the greeting never ends
  damaged-list      LIST answers a line that is no "number size"
  oversized-number  LIST gives a size beyond every integer; RETR works
"""
import socket
import sys

mode = sys.argv[1]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
conn, _ = listener.accept()


def send(data):
    conn.sendall(data)


if mode == "garbage-greeting":
    send(b"HELLO there\r\n")
elif mode == "endless-line":
    send(b"+OK " + b"x" * 100000)
else:
    send(b"+OK ready\r\n")
pending = b""
while True:
    data = conn.recv(4096)
    if not data:
        break
    pending += data
    while b"\n" in pending:
        line, pending = pending.split(b"\n", 1)
        cmd = line.strip().split(b" ")[0].upper()
        if cmd in (b"CAPA", b"UIDL"):
            send(b"-ERR not here\r\n")
        elif cmd == b"LIST":
            if mode == "damaged-list":
                send(b"+OK\r\nabc def\r\n.\r\n")
            else:
                send(b"+OK\r\n1 99999999999999999999999\r\n.\r\n")
        elif cmd == b"RETR":
            send(b"+OK\r\nSubject: x\r\n\r\n..body\r\n.\r\n")
        elif cmd == b"QUIT":
            send(b"+OK bye\r\n")
            conn.close()
            sys.exit(0)
        else:
            send(b"+OK\r\n")
