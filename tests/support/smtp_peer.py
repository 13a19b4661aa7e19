"""A small SMTP server on 127.0.0.1 for the mail tests.

Listens on a free port and prints it on the first line of standard output. Speaks plain SMTP,
STARTTLS or TLS from the first byte, offers AUTH LOGIN, and records every accepted message as two
files in the record folder: N.env (the envelope, one "KEY value" per line) and N.eml (the bytes).
"""

import argparse
import asyncio
import email
import email.policy
import os
import sys

from aiosmtpd.smtp import SMTP, AuthResult

from tls_server import server_context


def parse_message(data):
    """What a mail reader makes of the message: decoded headers, the body as text, and every
    defect the strict parser found. One "KEY hex(UTF-8)" line per item."""
    msg = email.message_from_bytes(data, policy=email.policy.default)
    items = []
    defects = [type(d).__name__ for d in msg.defects]
    for name in ("Subject", "From", "To", "Cc"):
        header = msg[name]
        if header is None:
            continue
        defects += ["%s:%s" % (name, type(d).__name__) for d in header.defects]
        items.append((name.upper(), str(header)))
        if name in ("From", "To", "Cc"):
            for address in header.addresses:
                items.append((name.upper() + "-NAME", address.display_name))
    body = msg.get_body(preferencelist=("html", "plain"))
    if body is not None:
        items.append(("BODY", body.get_content()))
    items += [("DEFECT", d) for d in defects]
    return "".join("%s %s\n" % (k, v.encode("utf-8").hex()) for k, v in items)


class Recorder:
    def __init__(self, folder, reject, reject_reply):
        self.folder = folder
        self.reject = {r.lower() for r in reject}
        self.reject_reply = reject_reply
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.reject:
            return self.reject_reply.replace("{address}", address)
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        secure = server._tls_protocol is not None or \
            server.transport.get_extra_info("ssl_object") is not None
        login = session.login_data.decode("utf-8", "replace") if session.login_data else ""
        lines = ["FROM " + envelope.mail_from]
        lines += ["RCPT " + r for r in envelope.rcpt_tos]
        lines += ["TLS " + ("1" if secure else "0"), "AUTH " + login]
        lines += ["PEER %s:%s" % tuple(session.peer[:2])]
        base = os.path.join(self.folder, str(self.count))
        data = envelope.original_content or envelope.content
        with open(base + ".eml", "wb") as f:
            f.write(data)
        try:
            parsed = parse_message(data)
        except Exception as e:  # a message the parser cannot read at all is a finding too
            parsed = "DEFECT %s\n" % ("unparsable: %s" % e).encode("utf-8").hex()
        with open(base + ".parsed", "w", encoding="ascii") as f:
            f.write(parsed)
        # The envelope file is written last, under its final name in one step, so a reader that
        # sees it also sees the whole message.
        with open(base + ".tmp", "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        os.replace(base + ".tmp", base + ".env")
        return "250 2.0.0 Message accepted"


class PeerSMTP(SMTP):
    refuse_starttls = False

    async def smtp_STARTTLS(self, arg):
        if self.refuse_starttls:
            await self.push("454 4.7.0 STARTTLS refused by the test peer")
            return
        await super().smtp_STARTTLS(arg)


def make_authenticator(user, password, failure_reply):
    def authenticate(server, session, envelope, mechanism, auth_data):
        # Said on the error output, so that a test can tell a log-in was tried even when the
        # message never arrives.
        print("log-in tried with " + mechanism, file=sys.stderr, flush=True)
        ok = (mechanism == "LOGIN" and auth_data.login.decode() == user
              and auth_data.password.decode() == password)
        if ok:
            return AuthResult(success=True, auth_data=auth_data)
        return AuthResult(success=False, handled=False, message=failure_reply)
    return authenticate


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--tls", choices=["none", "starttls", "implicit"], default="none")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--refuse-starttls", action="store_true")
    parser.add_argument("--auth-required", action="store_true")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--auth-failure", default="535 5.7.8 Authentication credentials invalid")
    parser.add_argument("--reject", action="append", default=[])
    parser.add_argument("--reject-reply", default="550 5.1.1 <{address}>: recipient refused by the test peer")
    parser.add_argument("--auth-after-tls-only", action="store_true")
    parser.add_argument("--old-tls-only", action="store_true")
    args = parser.parse_args()

    context = None
    if args.tls != "none":
        context = server_context(args.cert, args.key, args.old_tls_only)

    handler = Recorder(args.record, args.reject, args.reject_reply)
    authenticator = make_authenticator(args.user, args.password, args.auth_failure)
    PeerSMTP.refuse_starttls = args.refuse_starttls

    def factory():
        return PeerSMTP(handler,
                        hostname="tavlo-test-peer",
                        tls_context=context if args.tls == "starttls" else None,
                        require_starttls=args.tls == "starttls" and not args.auth_after_tls_only,
                        auth_required=args.auth_required,
                        auth_require_tls=args.auth_after_tls_only,
                        auth_exclude_mechanism=["PLAIN"],
                        authenticator=authenticator)

    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, host="127.0.0.1", port=0,
                                      ssl=context if args.tls == "implicit" else None)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
