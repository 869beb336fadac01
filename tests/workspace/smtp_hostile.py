"""A hostile SMTP server on 127.0.0.1 for the send session's tests: it
misbehaves around the data phase as told. Prints "PORT n" once it listens.

Every message whose final "." arrived is kept as <n>.eml (dots unstuffed),
before the server answers it or not.
  --after-dot reply|stall|drop   what follows the final "." (reply: 250)
  --refuse-dot TEXT              the reply to the final "." instead of 250
  --mid-data-reply TEXT          sent once --mid-data-after bytes of data came;
                                 the server goes on reading and writes how many
                                 bytes came after its reply to after-reply.txt
  --stall-data                   stops reading after --mid-data-after bytes
  --drop-data                    hangs up after --mid-data-after bytes
  --refuse-rcpt ADDRESS          550 for that recipient
  --hold rcpt|dot                before that reply: creates "held", waits for "go"
The server ends when its standard input closes."""
import argparse
import os
import socket
import sys
import threading
import time

DEADLINE = 60.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--after-dot", default="reply", choices=["reply", "stall", "drop"])
    ap.add_argument("--refuse-dot", default="")
    ap.add_argument("--mid-data-reply", default="")
    ap.add_argument("--mid-data-after", type=int, default=65536)
    ap.add_argument("--stall-data", action="store_true")
    ap.add_argument("--drop-data", action="store_true")
    ap.add_argument("--refuse-rcpt", default="")
    ap.add_argument("--hold", default="", choices=["", "rcpt", "dot"])
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    count = [0]
    lock = threading.Lock()

    def hold(what):
        if args.hold != what:
            return
        open(os.path.join(args.out, "held"), "w").close()
        end = time.monotonic() + DEADLINE
        while not os.path.exists(os.path.join(args.out, "go")) and time.monotonic() < end:
            time.sleep(0.01)

    def drain(conn, f, end):
        """Reads until the client goes; the number of bytes read."""
        n = 0
        conn.settimeout(max(0.1, end - time.monotonic()))
        try:
            while True:
                chunk = f.read1(1 << 16)
                if not chunk:
                    break
                n += len(chunk)
        except (OSError, socket.timeout):
            pass
        return n

    def serve(conn):
        f = conn.makefile("rb")

        def send(line):
            conn.sendall(line.encode("latin-1") + b"\r\n")

        send("220 hostile.invalid ESMTP")
        try:
            while True:
                line = f.readline()
                if not line:
                    return
                cmd = line.rstrip(b"\r\n").decode("latin-1")
                verb = cmd.split(" ", 1)[0].upper()
                if verb in ("HELO", "EHLO"):
                    send("250 hostile.invalid")
                elif verb == "MAIL":
                    send("250 OK")
                elif verb == "RCPT":
                    address = cmd[cmd.find("<") + 1:cmd.rfind(">")]
                    hold("rcpt")
                    if args.refuse_rcpt and address == args.refuse_rcpt:
                        send("550 No such user here")
                    else:
                        send("250 OK")
                elif verb == "DATA":
                    send("354 End data with <CR><LF>.<CR><LF>")
                    data = bytearray()
                    seen = 0
                    replied = False
                    while True:
                        l = f.readline()
                        if not l:
                            return
                        seen += len(l)
                        if l == b".\r\n":
                            break
                        data += l[1:] if l.startswith(b".") else l
                        if seen >= args.mid_data_after and not replied:
                            if args.drop_data:
                                conn.close()
                                return
                            if args.stall_data:
                                time.sleep(DEADLINE)
                                return
                            if args.mid_data_reply:
                                replied = True
                                send(args.mid_data_reply)
                                n = drain(conn, f, time.monotonic() + DEADLINE)
                                with open(os.path.join(args.out, "after-reply.txt"), "w") as out:
                                    out.write(str(n) + "\n")
                                return
                    with lock:
                        count[0] += 1
                        base = os.path.join(args.out, str(count[0]))
                    with open(base + ".eml.part", "wb") as out:
                        out.write(bytes(data))
                    os.rename(base + ".eml.part", base + ".eml")
                    hold("dot")
                    if args.after_dot == "drop":
                        conn.close()
                        return
                    if args.after_dot == "stall":
                        drain(conn, f, time.monotonic() + DEADLINE)
                        return
                    send(args.refuse_dot or "250 Message accepted")
                elif verb == "QUIT":
                    send("221 Bye")
                    return
                elif verb in ("RSET", "NOOP"):
                    send("250 OK")
                else:
                    send("500 Unknown command")
        except OSError:
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)

    def accept():
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    print("PORT", server.getsockname()[1], flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
