#!/usr/bin/env python3
"""Runs a command while the product's report addresses of this tree answer on 127.0.0.1:
HTTPS on 18443 (the campaign post) with a fresh self-signed certificate, and HTTP on
18080 (the install report). Every POST is appended to a record file as one line,
"<path> <body>"; the command finds the file's Windows path (Z: drive) in the
environment variable product_REPORT_RECORD. Its exit code is this script's."""
import http.server
import os
import ssl
import subprocess
import sys
import tempfile
import threading


def recorder(record):
    class Record(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            with open(record, "ab") as out:
                out.write(self.path.encode("latin-1") + b" " + body + b"\n")
            self.send_response(200)
            self.send_header("Content-Length", "2")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"{}")

        def log_message(self, *args):
            pass

    return Record


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    with tempfile.TemporaryDirectory(prefix="product_reports_") as folder:
        record = os.path.join(folder, "posts.txt")
        cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-keyout", key, "-out", cert, "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        https = http.server.ThreadingHTTPServer(("127.0.0.1", 18443), recorder(record))
        https.socket = context.wrap_socket(https.socket, server_side=True)
        servers = [serve(https), serve(http.server.ThreadingHTTPServer(("127.0.0.1", 18080), recorder(record)))]
        environment = dict(os.environ, product_REPORT_RECORD="Z:" + record.replace("/", "\\"))
        try:
            return subprocess.run(sys.argv[1:], env=environment, timeout=300).returncode
        finally:
            for server in servers:
                server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
