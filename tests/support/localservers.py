"""What the test scripts that run a command beside local servers share: a TLS context with a
fresh self-signed certificate for 127.0.0.1, servers on threads of their own, the Wine path
of a Linux file, and the command's run."""
import os
import ssl
import subprocess
import threading


def self_signed_context(folder):
    """A server context whose certificate (made by openssl in `folder`, valid for a day,
    for 127.0.0.1) is its own authority; returns the context and the certificate's path."""
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-keyout", key, "-out", cert, "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context, cert


def serve(server, context=None):
    """Serves on a thread of its own, over TLS when a context is given."""
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def wine_path(path):
    """Wine maps the Linux root to drive Z:."""
    return "Z:" + path.replace("/", "\\")


def run_while_serving(command, environment, servers):
    """Runs `command` with `environment`, then stops the servers; the command's exit code."""
    try:
        return subprocess.run(command, env=dict(os.environ, **environment), timeout=300).returncode
    finally:
        for server in servers:
            server.shutdown()
