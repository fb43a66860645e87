#!/usr/bin/env python3
"""Runs a command against a local HTTPS server on 127.0.0.1 with a fresh self-signed
certificate. The server answers every POST with the request it received (request line,
header lines in order, blank line, body). The command finds the port in the environment
variable regtest_HTTPS_PORT and the certificate (its own authority) as a Wine path in
regtest_HTTPS_CA; its exit code is this script's."""
import http.server
import os
import ssl
import subprocess
import sys
import tempfile
import threading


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
        cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-keyout", key, "-out", cert, "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Echo)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        # Wine maps the Linux root to drive Z:.
        authority = "Z:" + cert.replace("/", "\\")
        environment = dict(os.environ, regtest_HTTPS_PORT=str(server.server_address[1]),
                           regtest_HTTPS_CA=authority)
        try:
            return subprocess.run(sys.argv[1:], env=environment, timeout=300).returncode
        finally:
            server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
