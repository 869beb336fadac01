"""A loopback HTTP server whose answers go past what a client should take.
Prints "PORT n" once it listens; every answer ends by itself.

  /endless        a body without a length, 64 MB at most, then the close
  /length/VALUE   HEAD: "Content-Length: VALUE"; GET: 100 kB, no length
"""
import http.server
import sys
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, head):
        path = urllib.parse.unquote(self.path.split("?")[0])
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        if path.startswith("/length/") and head:
            self.send_header("Content-Length", path[len("/length/"):])
            self.end_headers()
            return
        self.send_header("Connection", "close")
        self.close_connection = True
        self.end_headers()
        if head:
            return
        total = 64 * 1024 * 1024 if path == "/endless" else 100 * 1024
        chunk = b"0123456789abcde\n" * 4096
        try:
            sent = 0
            while sent < total:
                self.wfile.write(chunk)
                sent += len(chunk)
        except OSError:
            pass  # the client stopped reading: that is the point

    def do_GET(self):
        self.answer(False)

    def do_HEAD(self):
        self.answer(True)


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass


server = Server(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
