#!/usr/bin/env python3
"""A small HTTP server for PAC files, run inside the test network's server namespace.

    pac_server.py --config ROUTES.json --log REQUESTS.jsonl [--port 80]

ROUTES.json maps a path, or "LOCAL-ADDRESS PATH" for an answer that depends on which of the
server's addresses the client reached, to {"body": TEXT, "expires_in": SECONDS or null}. An
Expires header that many seconds ahead is sent when expires_in is a number. Every request
is appended to the log as one JSON line, so the suite can count them. Prints "ready" once
it listens; stops on SIGTERM.
"""

import argparse
import email.utils
import http.server
import json
import signal
import sys
import time


class PacHandler(http.server.BaseHTTPRequestHandler):
    server_version = "spe2e-pac/1"

    def do_GET(self):
        local = self.connection.getsockname()[0]
        route = self.server.routes.get(f"{local} {self.path}") or self.server.routes.get(self.path)
        status = 200 if route else 404
        self.record(local, status)
        if not route:
            self.send_error(404)
            return
        body = route["body"].encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
        self.send_header("Content-Length", str(len(body)))
        if route.get("expires_in") is not None:
            expires = time.time() + float(route["expires_in"])
            self.send_header("Expires", email.utils.formatdate(expires, usegmt=True))
        self.end_headers()
        self.wfile.write(body)

    def record(self, local, status):
        line = {
            "time": time.time(),
            "client": self.client_address[0],
            "local": local,
            "path": self.path,
            "host": self.headers.get("Host", ""),
            "status": status,
        }
        with open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(line) + "\n")

    def log_message(self, *args):
        pass  # the JSON log is the record


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--config", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port", type=int, default=80)
    args = parser.parse_args()
    with open(args.config, encoding="utf-8") as f:
        routes = json.load(f)
    server = http.server.HTTPServer(("0.0.0.0", args.port), PacHandler)
    server.routes = routes
    server.log_path = args.log
    server.timeout = 0.5
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready", flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
