"""A POP3 proxy on 127.0.0.1 that breaks one RETR on purpose.

usage: fault_proxy.py TARGET_PORT MODE N
  MODE cut:   the Nth RETR's answer is cut off after a few bytes and the
              connection closed;
  MODE stall: from the Nth RETR on, nothing more reaches the client, the
              connection stays open.
Prints the port it listens on, then serves until killed.
"""
import socket
import sys
import threading

target_port = int(sys.argv[1])
mode = sys.argv[2]
nth = int(sys.argv[3])
retr_seen = 0
lock = threading.Lock()


def serve(client):
    global retr_seen
    server = socket.create_connection(("127.0.0.1", target_port))
    state = {"broken": False, "budget": None}

    def down():
        while True:
            data = server.recv(65536)
            if not data:
                break
            if state["broken"]:
                if mode == "stall":
                    continue
                take = data[: state["budget"]]
                state["budget"] -= len(take)
                if take:
                    client.sendall(take)
                if state["budget"] <= 0:
                    break
                continue
            client.sendall(data)
        for s in (client, server):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    threading.Thread(target=down, daemon=True).start()
    pending = b""
    while True:
        try:
            data = client.recv(65536)
        except OSError:
            break
        if not data:
            break
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            if line.upper().startswith(b"RETR"):
                with lock:
                    retr_seen += 1
                    if retr_seen == nth:
                        state["budget"] = 40
                        state["broken"] = True
            try:
                server.sendall(line + b"\n")
            except OSError:
                return


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
