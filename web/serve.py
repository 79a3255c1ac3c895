#!/usr/bin/env python3
"""Serves the built page on 127.0.0.1 with the headers it needs.

    python3 web/serve.py build/web [port]

Every response is cross-origin isolated (COOP and COEP), which gives the page's clock its fine
resolution for the frame-rate figures; the wasm goes out as application/wasm, which streaming
compilation requires; nothing is cached, so a rebuilt page is what the next load gets.
"""
import functools
import http.server
import os
import sys
import threading


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".data": "application/octet-stream",
    }

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        if getattr(self.server, "quiet", False):
            return
        super().log_message(format, *args)


def start(directory, port=0, quiet=True):
    """Starts a server for directory on 127.0.0.1 in a thread of its own; returns it."""
    handler = functools.partial(PageHandler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.quiet = quiet
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and not sys.argv[2].isdigit()):
        sys.exit("usage: serve.py DIRECTORY [PORT]")
    # A folder without the page would be served as a row of 404s behind a working address.
    if not os.path.isfile(os.path.join(sys.argv[1], "index.html")):
        sys.exit(f"plovik: no page in {sys.argv[1]}: build it first (./run.sh web --no-serve)")
    port = int(sys.argv[2]) if len(sys.argv) == 3 else 8000
    handler = functools.partial(PageHandler, directory=sys.argv[1])
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as e:
        # Taken by something else: any free port will do, the address says which.
        print(f"plovik: port {port}: {e.strerror}; taking a free one", flush=True)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    with server:
        host, port = server.server_address[:2]
        print(f"plovik: http://{host}:{port}/index.html", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
