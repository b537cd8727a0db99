#!/usr/bin/env python3
"""zap.sh's origin: origin/origin.py (403 without Referer + User-Agent) plus

  /__zap/<file>   the bare page, hls.js, shaka.js (beside it) and /__zap/ping ({}), without the header check (same origin as the
                  fixtures, so the bare page needs no CORS), from --www and --hlsjs
  /__open/<path>  the fixture at <path> WITHOUT the header check (and with CORS, for a page that
                  takes it through a relay on another port): a web page cannot send an
                  https Referer to an http origin (Chromium cancels such a request), so the bare
                  page plays this way ("no proxy, no headers", as the earlier anchors did)
  --product-assets DIR: the product's player page without its server, for the "page-origin" case:
                  /external_player.html /player.css /player.js (copies zap.py took from a running
                  rivex-proxy), /session/* and /hls_probe (its answers, recorded the same way, the
                  probe's manifestUrl made /hls_manifest/v720.m3u8), /hls_manifest/<dir>.m3u8 (the
                  fixture playlist <dir>/index.m3u8 with its segments under /__open/); a page
                  opened with ?token=nospin gets player.css with the spinner's animation off
  a log line on stdout per request, when it arrives and when its body is sent:
                  "req <CLOCK_MONOTONIC s> <path> <status-or-'-'> <bytes>"

Usage: zap_origin.py --port P --dir FIXTURES --www DIR --hlsjs FILE --referer R --user-agent UA
"""
import argparse, os, sys, threading, time
from functools import partial

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, 'origin'))
import origin  # noqa: E402

OUT_LOCK = threading.Lock()


def emit(line):
    with OUT_LOCK:
        sys.stdout.write(line + '\n')
        sys.stdout.flush()


PRODUCT_FILES = {'/external_player.html': ('external_player.html', 'text/html; charset=utf-8'),
                 '/player.css': ('player.css', 'text/css; charset=utf-8'),
                 '/player.js': ('player.js', 'application/javascript; charset=utf-8'),
                 '/hls.js': ('hls.js', 'application/javascript; charset=utf-8'),
                 '/shaka.js': ('shaka.js', 'application/javascript; charset=utf-8'),
                 '/hls_probe': ('probe.json', 'application/json; charset=utf-8')}


class Handler(origin.Handler):
    www = hlsjs = product = None

    def do_GET(self):
        t, path = time.monotonic(), self.path
        emit(f'req {t:.6f} {path} > 0')
        self._zap_status, self._zap_sent = '-', 0
        route = self.path.split('?', 1)[0]
        if self.path.startswith('/__zap/'):
            self._serve_zap()
        elif self.product and (route in PRODUCT_FILES or route.startswith(('/session/', '/hls_manifest/'))):
            self._serve_product(route)
        elif self.path.startswith('/__open/'):
            # The bare page may take its stream from another port (a relay in front of this
            # origin): a web page reads it only with CORS.
            self._cors = True
            count = origin.count
            count('requests')
            self.path = self.path[len('/__open'):]
            self.slow = False
            origin.SimpleHTTPRequestHandler.do_GET(self)
        else:
            super().do_GET()
        emit(f'req {time.monotonic():.6f} {path} {self._zap_status} {getattr(self, "_zap_sent", 0)}')

    def end_headers(self):
        if getattr(self, '_cors', False):
            self.send_header('Access-Control-Allow-Origin', '*')
            self._cors = False
        super().end_headers()

    def send_response(self, code, message=None):
        self._zap_status = str(code)
        super().send_response(code, message)

    def copyfile(self, source, outputfile):
        pos = source.tell() if hasattr(source, 'tell') else 0
        super().copyfile(source, outputfile)
        try:
            self._zap_sent = os.fstat(source.fileno()).st_size - pos
        except OSError:
            pass

    def _send(self, body, ctype):
        self.send_response(200)
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Cache-Control', 'no-store')
        self.end_headers()
        self.wfile.write(body)
        self._zap_sent = len(body)

    def _serve_product(self, route):
        if route.startswith('/session/'):
            name, ctype = 'session.json', 'application/json; charset=utf-8'
        elif route.startswith('/hls_manifest/'):
            stem = route[len('/hls_manifest/'):].rsplit('.', 1)[0]
            path = os.path.join(self.directory, stem.replace('~', '/'), 'index.m3u8')
            if '..' in stem or not os.path.isfile(path):
                self.send_error(404)
                return
            base = '/__open/' + stem.replace('~', '/') + '/'
            with open(path) as f:
                lines = [l if l.startswith('#') or not l.strip() else base + l for l in f.read().splitlines()]
            self._send(('\n'.join(lines) + '\n').encode(), 'application/vnd.apple.mpegurl')
            return
        else:
            name, ctype = PRODUCT_FILES[route]
        try:
            with open(os.path.join(self.product, name), 'rb') as f:
                body = f.read()
        except OSError:
            self.send_error(404)
            return
        if name == 'player.css' and 'token=nospin' in (self.headers.get('Referer') or ''):
            body += b'\n/* zap ablation */ .spinner { animation: none !important; }\n'
        self._send(body, ctype)

    def _serve_zap(self):
        name = self.path.split('?', 1)[0][len('/__zap/'):]
        if name == 'ping':
            self._send(b'{}', 'application/json')
            return
        if name == 'hls.min.js':
            path, ctype = self.hlsjs, 'text/javascript'
        elif name == 'shaka.js':  # beside hls.js in node_modules
            path = os.path.join(os.path.dirname(self.hlsjs), '..', '..', 'shaka-player', 'dist',
                                'shaka-player.compiled.js')
            ctype = 'text/javascript'
        elif name in ('bare.html',):
            path, ctype = os.path.join(self.www, name), 'text/html; charset=utf-8'
        else:
            self.send_error(404)
            return
        with open(path, 'rb') as f:
            body = f.read()
        self._send(body, ctype)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--port', type=int, default=0)
    ap.add_argument('--dir', required=True)
    ap.add_argument('--www', required=True)
    ap.add_argument('--hlsjs', required=True)
    ap.add_argument('--referer', required=True)
    ap.add_argument('--user-agent', required=True)
    ap.add_argument('--product-assets')
    a = ap.parse_args()
    Handler.referer, Handler.user_agent = a.referer, a.user_agent
    Handler.www, Handler.hlsjs, Handler.product = a.www, a.hlsjs, a.product_assets
    server = origin.Server(('127.0.0.1', a.port), partial(Handler, directory=a.dir))
    emit(f'listening http://127.0.0.1:{server.server_address[1]}/')
    server.serve_forever()


if __name__ == '__main__':
    main()
