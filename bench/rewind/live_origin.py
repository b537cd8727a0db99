#!/usr/bin/env python3
"""A live HLS origin for the rewind bench and for trying the player by hand.

Loops the zap fixture's 2 s segments (bench/zap/origin/make-fixtures.sh, v720) as an endless
live stream: the list slides a window of --window segments on as time passes (--speed times as
fast as real time), with #EXT-X-DISCONTINUITY where the loop starts over (timestamps go back).
--backlog segments are there at the start; --event keeps every segment in the list (an EVENT
list, a match under way). Prints "origin <port>" once listening.

  GET /live.m3u8      the list
  GET /seg/<n>.ts     segment n (404 once it left the window long enough, as CDNs do)
"""
import argparse, http.server, os, socketserver, sys, threading, time

SEGMENT_SECONDS = 2.0


class Live:
    def __init__(self, fixtures, window, backlog, speed, event):
        self.files = sorted(f for f in os.listdir(fixtures) if f.startswith('seg_') and f.endswith('.ts'))
        if not self.files:
            sys.exit(f'live_origin: no segments in {fixtures}: run bench/zap/origin/make-fixtures.sh')
        self.bytes = [open(os.path.join(fixtures, f), 'rb').read() for f in self.files]
        self.window, self.backlog, self.speed, self.event = window, backlog, speed, event
        self.t0 = time.monotonic()

    def newest(self):
        return self.backlog + int((time.monotonic() - self.t0) * self.speed / SEGMENT_SECONDS)

    def playlist(self):
        last = self.newest()
        first = 0 if self.event else max(0, last - self.window + 1)
        lines = ['#EXTM3U', '#EXT-X-VERSION:3', '#EXT-X-TARGETDURATION:2', f'#EXT-X-MEDIA-SEQUENCE:{first}']
        if self.event:
            lines.append('#EXT-X-PLAYLIST-TYPE:EVENT')
        for n in range(first, last + 1):
            if n > 0 and n % len(self.files) == 0:
                lines.append('#EXT-X-DISCONTINUITY')
            lines += ['#EXTINF:2.000,', f'seg/{n}.ts']
        return ('\n'.join(lines) + '\n').encode()

    def segment(self, n):
        last = self.newest()
        if n > last or (not self.event and n < last - 3 * self.window):
            return None
        return self.bytes[n % len(self.files)]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    live = None

    def log_message(self, *args):
        pass

    def send(self, status, body, kind):
        self.send_response(status)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Access-Control-Allow-Origin', '*')
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)

    def do_GET(self):
        path = self.path.split('?', 1)[0]
        if path == '/live.m3u8':
            self.send(200, self.live.playlist(), 'application/vnd.apple.mpegurl')
            return
        if path.startswith('/seg/') and path.endswith('.ts'):
            try:
                body = self.live.segment(int(path[5:-3]))
            except ValueError:
                body = None
            if body is not None:
                self.send(200, body, 'video/mp2t')
                return
        self.send(404, b'not found', 'text/plain')

    do_HEAD = do_GET


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--port', type=int, default=0)
    parser.add_argument('--fixtures', default=os.path.join(os.environ.get('ZAP_FIXTURES', '/tmp/tarvo-zap-fixtures'), 'v720'))
    parser.add_argument('--window', type=int, default=6)
    parser.add_argument('--backlog', type=int, default=20)
    parser.add_argument('--speed', type=float, default=1.0)
    parser.add_argument('--event', action='store_true')
    args = parser.parse_args()
    Handler.live = Live(args.fixtures, args.window, args.backlog, args.speed, args.event)
    server = Server(('127.0.0.1', args.port), Handler)
    print(f'origin {server.server_address[1]}', flush=True)
    server.serve_forever()


if __name__ == '__main__':
    main()
