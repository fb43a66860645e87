#!/usr/bin/env python3
"""Runs a command against a local HTTPS server on 127.0.0.1 with a fresh self-signed
certificate. The server answers every POST with the request it received (request line,
header lines in order, blank line, body). The command finds the port in the environment
variable regtest_HTTPS_PORT and the certificate (its own authority) as a Wine path in
regtest_HTTPS_CA; its exit code is this script's."""
import http.server
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from localservers import run_while_serving, self_signed_context, serve, wine_path  # noqa: E402


class Echo(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        head = self.requestline + "\r\n"
        head += "".join(f"{name}: {value}\r\n" for name, value in self.headers.items()) + "\r\n"
        echo = head.encode("latin-1") + body
        self.send_response(200)
        self.send_header("Content-Length", str(len(echo)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(echo)

    def log_message(self, *args):
        pass


def main():
    with tempfile.TemporaryDirectory(prefix="regtest_https_") as folder:
        context, cert = self_signed_context(folder)
        server = serve(http.server.ThreadingHTTPServer(("127.0.0.1", 0), Echo), context)
        environment = {"regtest_HTTPS_PORT": str(server.server_address[1]), "regtest_HTTPS_CA": wine_path(cert)}
        return run_while_serving(sys.argv[1:], environment, [server])


if __name__ == "__main__":
    sys.exit(main())
