#!/usr/bin/env python3
"""A small update server for the update check tests.

Serves HTTPS and plain HTTP on 127.0.0.1, each at a free port; it prints the two ports on the
first line of its output. For every request it reads the routes file afresh (a JSON object from
path to {"status", "body" or "file", "headers", "truncate", "endless", "stall"}, "file" naming
a file whose bytes are the body; a path not listed answers 404) and appends the request (path with query, headers)
as one JSON line to the log file. It stops by itself after --lifetime seconds.
"""
import argparse
import http.server
import json
import ssl
import sys
import threading
import time

# A hostile answer never outlasts this, so the server's threads end by themselves.
HOSTILE_SECONDS = 30.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--lifetime", type=float, default=120.0)
    parser.add_argument("--https-port", type=int, default=0)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path,
                                      "headers": {k.lower(): v for k, v in self.headers.items()}})
                          + "\n")
            with open(args.routes, encoding="utf-8") as f:
                routes = json.load(f)
            route = routes.get(self.path.split("?", 1)[0], {"status": 404, "body": ""})
            if "file" in route:
                with open(route["file"], "rb") as f:
                    body = f.read()
            else:
                body = route.get("body", "").encode("utf-8")
            self.send_response(route.get("status", 200))
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            if route.get("endless"):
                self.send_endless(body)
                return
            if route.get("stall"):
                self.send_stalled(body, route["stall"])
                return
            if route.get("status", 200) != 204:
                # A truncated answer promises more bytes than it sends, then closes.
                length = len(body) + (100 if route.get("truncate") else 0)
                self.send_header("Content-Length", str(length))
            if route.get("truncate"):
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            if route.get("status", 200) != 204:
                self.wfile.write(body)

        def send_endless(self, body):
            """The body, over and over, until the client goes or the time is up."""
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.close_connection = True
            self.end_headers()
            chunk = (body or b"x") * max(1, 65536 // max(1, len(body)))
            deadline = time.monotonic() + HOSTILE_SECONDS
            try:
                while time.monotonic() < deadline:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            except OSError:
                pass

        def send_stalled(self, body, where):
            """Headers that promise the whole body, then nothing ("headers") or half of it
            ("body"), then silence."""
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.close_connection = True
            self.end_headers()
            try:
                if where == "body":
                    self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                time.sleep(HOSTILE_SECONDS)
            except OSError:
                pass

        def log_message(self, *_):
            pass

    https = http.server.ThreadingHTTPServer(("127.0.0.1", args.https_port), Handler)
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    https.socket = context.wrap_socket(https.socket, server_side=True)
    for server in (https, plain):
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(https.server_address[1], plain.server_address[1], flush=True)
    # Ends by itself, also when the test run never stops it.
    threading.Event().wait(args.lifetime)
    return 0


if __name__ == "__main__":
    sys.exit(main())
