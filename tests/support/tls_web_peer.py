#!/usr/bin/python3
# A web server over TLS on 127.0.0.1 for the transfer tests: it answers every GET with
# "200 secure", or with a redirect to a chosen address. Prints its port, then serves until
# it is ended.
import argparse
import http.server
import sys

from tls_server import server_context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--redirect", default="")
    parser.add_argument("--old-tls-only", action="store_true")
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            body = b"secure"
            self.send_response(302 if args.redirect else 200)
            if args.redirect:
                self.send_header("Location", args.redirect)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *unused):
            pass

    context = server_context(args.cert, args.key, args.old_tls_only)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
