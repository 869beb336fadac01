"""A loopback HTTP server for the document tests: files from a folder, plus
paths that misbehave. Prints "PORT n" once it listens, and "END <path>
complete" or "END <path> broken" when a slow body (/slow, with any query)
was sent whole or the client hung up on it."""
import http.server
import os
import sys
import time

ROOT = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body, length=True, head=False):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def answer(self, head):
        path = self.path.split("?")[0]
        if path == "/drop":
            self.send_response(200)
            self.send_header("Content-Length", "2000")
            self.end_headers()
            if not head:
                self.wfile.write(b"x" * 1000)
                self.wfile.flush()
            self.close_connection = True
            return
        if path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", str(100 * 64))
            self.end_headers()
            if head:
                return
            try:
                for _ in range(100):
                    self.wfile.write(b"s" * 63 + b"\n")
                    self.wfile.flush()
                    time.sleep(0.2)
            except (BrokenPipeError, ConnectionResetError):
                print("END", self.path, "broken", flush=True)
                raise
            print("END", self.path, "complete", flush=True)
            return
        if path.startswith("/nolength/"):
            name = os.path.join(ROOT, os.path.basename(path))
            with open(name, "rb") as f:
                self.send_body(f.read(), length=False, head=head)
            return
        if path.startswith("/docs/"):
            name = os.path.join(ROOT, os.path.basename(path))
            if os.path.isfile(name):
                with open(name, "rb") as f:
                    self.send_body(f.read(), head=head)
                return
        body = b"<html><body>Nothing here</body></html>"
        self.send_response(404, "Not Here")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def do_GET(self):
        self.answer(False)

    def do_HEAD(self):
        self.answer(True)


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that hangs up mid-body is part of the tests


server = Server(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
