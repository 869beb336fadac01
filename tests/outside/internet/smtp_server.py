"""A scripted SMTP server on 127.0.0.1 for the tests: prints "PORT n" once it
listens on a port the system chose, and keeps every accepted message as
<n>.eml (the data as received, dots unstuffed) with <n>.env (HELO, sender,
recipients, one a line). Each connection that has ended leaves <k>.closed."""
import argparse
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--refuse-rcpt", default="")
    ap.add_argument("--refuse-data", action="store_true", help="554 after the final dot")
    ap.add_argument("--drop-data", action="store_true", help="close the connection after one data line")
    ap.add_argument("--delay-data", type=float, default=0.0, help="seconds before the reply to the final dot")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    count = [0]
    closed = [0]

    class Handler:
        async def handle_HELO(self, server, session, envelope, hostname):
            session.host_name = hostname
            return "250 {}".format(server.hostname)

        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if args.refuse_rcpt and address == args.refuse_rcpt:
                return "550 No such user here"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            if args.delay_data:
                await asyncio.sleep(args.delay_data)
            if args.refuse_data:
                return "554 Content refused"
            count[0] += 1
            base = os.path.join(args.out, str(count[0]))
            with open(base + ".eml.part", "wb") as f:
                f.write(envelope.original_content)
            with open(base + ".env", "w", encoding="latin-1") as f:
                f.write("\n".join([session.host_name or "", envelope.mail_from] + envelope.rcpt_tos) + "\n")
            os.rename(base + ".eml.part", base + ".eml")
            return "250 Message accepted"

    class Server(SMTP):
        def connection_lost(self, error):
            super().connection_lost(error)
            closed[0] += 1
            open(os.path.join(args.out, "{}.closed".format(closed[0])), "w").close()

        async def smtp_DATA(self, arg):
            if not args.drop_data:
                return await super().smtp_DATA(arg)
            await self.push("354 End data with <CR><LF>.<CR><LF>")
            await self._reader.readline()
            self.transport.close()

    async def run():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(
            lambda: Server(Handler(), hostname="test.invalid", enable_SMTPUTF8=False, decode_data=False,
                           data_size_limit=None),
            "127.0.0.1", 0)
        print("PORT", server.sockets[0].getsockname()[1], flush=True)
        # Ends when the test closes standard input.
        reader = asyncio.StreamReader()
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
        await reader.read()
        server.close()

    asyncio.run(run())


if __name__ == "__main__":
    main()
