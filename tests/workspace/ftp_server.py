# A loopback FTP server for the tests: serves ROOT read-only to anonymous
# and, with --user/--password, to that account. Prints "PORT <n>" once
# listening on an ephemeral port. --throttle slows data transfers; --stall
# sends the first KB of a file and then nothing; --drop closes the whole
# session after a file's first KB; --endless-list answers LIST without end;
# --raw-names lists and takes names as the bytes they have on disk, UTF-8
# or not.
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import BufferedIteratorProducer, DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("root")
parser.add_argument("--user")
parser.add_argument("--password")
parser.add_argument("--throttle", action="store_true")
parser.add_argument("--stall", action="store_true")
parser.add_argument("--drop", action="store_true")
parser.add_argument("--endless-list", action="store_true")
parser.add_argument("--raw-names", action="store_true")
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

if args.stall or args.drop:
    class CutDTP(DTPHandler):
        def use_sendfile(self):
            return False

        def send(self, data):
            # Listings pass whole; only a file's transfer is cut.
            if self.file_obj is None:
                return super().send(data)
            sent = super().send(data[:1024])
            if args.drop:
                self.cmd_channel.close()
                self.close()
            else:
                self.del_channel()
            return sent
    handler.dtp_handler = CutDTP

if args.endless_list:
    class EndlessHandler(handler):
        def ftp_LIST(self, path):
            def lines():
                i = 0
                while True:
                    yield ("-rw-r--r--   1 owner group 1000 Jan 01 00:00 LW%08d.zip\r\n" % i).encode()
                    i += 1
            self.push_dtp_data(BufferedIteratorProducer(lines()), isproducer=True, cmd="LIST")
            return path
    handler = EndlessHandler

if args.raw_names:
    handler.unicode_errors = "surrogateescape"

server = FTPServer(("127.0.0.1", 0), handler)
print("PORT %d" % server.socket.getsockname()[1], flush=True)
server.serve_forever()
