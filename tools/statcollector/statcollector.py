#!/usr/bin/env python3
"""A local collector for rystat.dll: prints every statistics message that arrives.

    statcollector.py [--host 127.0.0.1] [--udp PORT]... [--http PORT] [--log FILE] [-- COMMAND...]

Listens for UDP datagrams on each --udp port (default 8700, the dispatch port, and
8100, the sample's install port) and for HTTP POSTs on --http (default 8080; 0 picks a
free port), answering each POST with 200 and {"code":0}. Every message is printed as
one line: "udp PORT TEXT" or "http PATH TEXT". With --log the lines are also written
to FILE, which starts empty.

With a COMMAND, the collector runs it and exits with its exit code; the command finds
the HTTP port in STATCOLLECTOR_HTTP_PORT, the first UDP port in STATCOLLECTOR_UDP_PORT
and, with --log, the log file as Wine sees it in STATCOLLECTOR_LOG."""
import argparse
import http.server
import os
import select
import socket
import subprocess
import sys
import threading

lock = threading.Lock()


def emit(line, log):
    with lock:
        print(line, flush=True)
        if log:
            with open(log, "a", encoding="utf-8") as out:
                out.write(line + "\n")


def serve_udp(sockets, log):
    while True:
        ready, _, _ = select.select(sockets, [], [])
        for sock in ready:
            data, _ = sock.recvfrom(65536)
            emit(f"udp {sock.getsockname()[1]} {data.decode('utf-8', 'replace')}", log)


def make_handler(log):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            emit(f"http {self.path} {body.decode('utf-8', 'replace')}", log)
            answer = b'{"code":0}'
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(answer)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(answer)

        def log_message(self, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser(description="Prints what rystat.dll sends.")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--udp", type=int, action="append")
    parser.add_argument("--http", type=int, default=8080)
    parser.add_argument("--log")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    if args.log:
        open(args.log, "w").close()
    sockets = []
    for port in args.udp or [8700, 8100]:
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((args.host, port))
        sockets.append(sock)
    threading.Thread(target=serve_udp, args=(sockets, args.log), daemon=True).start()
    server = http.server.ThreadingHTTPServer((args.host, args.http), make_handler(args.log))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    udp_ports = [sock.getsockname()[1] for sock in sockets]
    print(f"statcollector: udp {' '.join(map(str, udp_ports))}, http {server.server_address[1]}", flush=True)

    if not command:
        try:
            threading.Event().wait()
        except KeyboardInterrupt:
            return 0
    environment = dict(os.environ, STATCOLLECTOR_HTTP_PORT=str(server.server_address[1]),
                       STATCOLLECTOR_UDP_PORT=str(udp_ports[0]))
    if args.log:
        environment["STATCOLLECTOR_LOG"] = "Z:" + os.path.abspath(args.log).replace("/", "\\")
    try:
        return subprocess.run(command, env=environment, timeout=300).returncode
    finally:
        server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
