# A loopback FTP server for the tests: serves ROOT read-only to anonymous
# and, with --user/--password, to that account. Prints "PORT <n>" once
# listening on an ephemeral port. --throttle slows data transfers.
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("root")
parser.add_argument("--user")
parser.add_argument("--password")
parser.add_argument("--throttle", action="store_true")
args = parser.parse_args()

authorizer = DummyAuthorizer()
if args.user:
    authorizer.add_user(args.user, args.password, args.root, perm="elr")
else:
    authorizer.add_anonymous(args.root, perm="elr")

handler = FTPHandler
handler.authorizer = authorizer
handler.permit_foreign_addresses = False
handler.passive_ports = None
if args.throttle:
    dtp = ThrottledDTPHandler
    dtp.read_limit = 4096
    dtp.write_limit = 4096
    handler.dtp_handler = dtp

server = FTPServer(("127.0.0.1", 0), handler)
print("PORT %d" % server.socket.getsockname()[1], flush=True)
server.serve_forever()
