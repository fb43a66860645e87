#!/usr/bin/env python3
"""Runs a command while the product's report addresses of this tree answer on 127.0.0.1:
HTTPS on 18443 (the campaign post) with a fresh self-signed certificate, and HTTP on
18080 (the install report). Every POST is appended to a record file as one line,
"<path> <body>"; the command finds the file's Windows path (Z: drive) in the
environment variable product_REPORT_RECORD. Its exit code is this script's."""
import http.server
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from localservers import run_while_serving, self_signed_context, serve, wine_path  # noqa: E402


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


def main():
    with tempfile.TemporaryDirectory(prefix="product_reports_") as folder:
        record = os.path.join(folder, "posts.txt")
        context, _ = self_signed_context(folder)
        servers = [serve(http.server.ThreadingHTTPServer(("127.0.0.1", 18443), recorder(record)), context),
                   serve(http.server.ThreadingHTTPServer(("127.0.0.1", 18080), recorder(record)))]
        return run_while_serving(sys.argv[1:], {"product_REPORT_RECORD": wine_path(record)}, servers)


if __name__ == "__main__":
    sys.exit(main())
