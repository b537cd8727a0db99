#!/usr/bin/env python3
"""Zap-time bench: start -> first video frame on an X screen, and memory, of several players.

Side by side on the same HLS fixture, in one run (see README.md; zap.sh is the entry point).

Every process started here is started in its own session and killed by its process-group id
(the PID we started); every wait has a deadline.
"""
import argparse, base64, json, os, re, shutil, signal, socket, statistics, struct, subprocess
import sys, threading, time, urllib.parse, urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REFERER = 'https://player.example/watch?v=bench'
USER_AGENT = 'BenchUA/1.0 (hls-proxy-bench)'
MIB = 1024 * 1024


def mono():
    return time.monotonic()


def log(msg):
    print(msg, file=sys.stderr, flush=True)


# ---- processes ------------------------------------------------------------------------------

class Proc:
    """A started process group with time-stamped output lines (kept in memory and in a file)."""

    def __init__(self, name, argv, env, logdir, stdin=None):
        self.name, self.argv = name, argv
        self.lines = []            # (monotonic time, stream, text)
        self.cond = threading.Condition()
        self.logf = open(os.path.join(logdir, f'{name}.log'), 'w', errors='replace')
        self.logf.write('$ ' + ' '.join(argv) + '\n')
        self.t_spawn = mono()
        self.p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL if stdin is None else subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        if stdin is not None:  # a line the program reads first (the shell's player URL), then end of input
            self.p.stdin.write(stdin.encode())
            self.p.stdin.close()
        self.pid = self.p.pid
        self.threads = [threading.Thread(target=self._read, args=(s, tag), daemon=True)
                        for s, tag in ((self.p.stdout, 'out'), (self.p.stderr, 'err'))]
        for t in self.threads:
            t.start()

    def _read(self, stream, tag):
        buf = b''
        while True:
            chunk = stream.read1(65536) if hasattr(stream, 'read1') else stream.read(65536)
            if not chunk:
                break
            t = mono()
            buf += chunk
            *done, buf = re.split(rb'[\r\n]', buf)
            with self.cond:
                for raw in done:
                    if raw.strip():
                        text = raw.decode('utf-8', 'replace')
                        self.lines.append((t, tag, text))
                        self.logf.write(f'{t - self.t_spawn:9.3f} {tag} {text}\n')
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def wait_line(self, pattern, timeout):
        """First (time, match) of a line matching `pattern`, or (None, None) on timeout/exit."""
        rx = re.compile(pattern)
        deadline = mono() + timeout
        with self.cond:
            while True:
                for t, _, text in self.lines:
                    m = rx.search(text)
                    if m:
                        return t, m
                left = deadline - mono()
                if left <= 0 or (self.p.poll() is not None and not any(th.is_alive() for th in self.threads)):
                    return None, None
                self.cond.wait(min(left, 0.05))

    def find(self, pattern):
        rx = re.compile(pattern)
        with self.cond:
            return [(t, text) for t, _, text in self.lines if rx.search(text)]

    def stop(self, grace=3.0):
        """SIGTERM to the process group we started, SIGKILL after `grace` s, then reap."""
        if self.p.poll() is None:
            try:
                os.killpg(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.p.wait(grace)
            except subprocess.TimeoutExpired:
                pass
        try:  # members of the group that outlived the leader (renderers, helpers)
            os.killpg(self.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            self.p.wait(grace)
        except subprocess.TimeoutExpired:
            pass
        for t in self.threads:
            t.join(1.0)
        self.logf.close()


def children_map():
    kids = {}
    for d in os.listdir('/proc'):
        if d.isdigit():
            try:
                with open(f'/proc/{d}/stat') as f:
                    ppid = int(f.read().rsplit(')', 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            kids.setdefault(ppid, []).append(int(d))
    return kids


def tree(pid, kids=None):
    kids = kids if kids is not None else children_map()
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def proc_mem(pid):
    """VmHWM, VmRSS, PSS (MiB) and the command name of one process, or None if gone."""
    try:
        with open(f'/proc/{pid}/status') as f:
            status = f.read()
        with open(f'/proc/{pid}/smaps_rollup') as f:
            rollup = f.read()
    except OSError:
        return None
    def field(text, name):
        m = re.search(rf'^{name}:\s+(\d+) kB', text, re.M)
        return int(m.group(1)) / 1024 if m else 0.0
    name = re.search(r'^Name:\s+(.*)$', status, re.M).group(1)
    try:  # Chromium helpers: the --type= of the process (zygote, renderer, utility, ...)
        with open(f'/proc/{pid}/cmdline', 'rb') as f:
            m = re.search(rb'--type=([a-z-]+)', f.read())
        if m:
            name += ':' + m.group(1).decode()
    except OSError:
        pass
    return {'pid': pid, 'name': name, 'hwm': field(status, 'VmHWM'), 'rss': field(status, 'VmRSS'),
            'pss': field(rollup, 'Pss')}


def tree_mem(pid):
    procs = [m for m in (proc_mem(p) for p in tree(pid)) if m]
    return {'pss_sum': sum(m['pss'] for m in procs), 'procs': procs}


def cpu_ticks():
    """{pid: (comm, utime+stime ticks)} of every process."""
    out = {}
    for d in os.listdir('/proc'):
        if d.isdigit():
            try:
                with open(f'/proc/{d}/stat') as f:
                    s = f.read()
                comm = s[s.index('(') + 1:s.rindex(')')]
                fields = s.rsplit(')', 1)[1].split()
                out[int(d)] = (comm, int(fields[11]) + int(fields[12]))
            except (OSError, ValueError, IndexError):
                pass
    return out


def cpu_busy(window=1.0):
    """Fraction of all CPUs busy over `window` s (from /proc/stat)."""
    def read():
        with open('/proc/stat') as f:
            v = [int(x) for x in f.readline().split()[1:]]
        idle = v[3] + v[4]
        return sum(v) - idle, sum(v)
    b0, t0 = read()
    time.sleep(window)
    b1, t1 = read()
    return (b1 - b0) / max(1, t1 - t0)


def wait_idle(threshold, max_wait):
    """Waits (between runs, nothing of ours running) until the machine is below `threshold`
    busy; answers (busy fraction seen last, seconds waited)."""
    start = mono()
    while True:
        busy = cpu_busy(1.0)
        if busy < threshold or mono() - start > max_wait:
            return round(busy, 3), round(mono() - start, 1)


def compilers_running():
    names = []
    for name in ('cc1plus', 'ninja'):
        if subprocess.run(['pgrep', '-x', name], stdout=subprocess.DEVNULL).returncode == 0:
            names.append(name)
    return names


def wait_for_quiet(quiet_s, max_s):
    """Waits until neither cc1plus nor ninja ran for `quiet_s` s (polled every second)."""
    start = last_busy = mono()
    seen = set()
    while True:
        busy = compilers_running()
        now = mono()
        if busy:
            seen.update(busy)
            last_busy = now
        if now - last_busy >= quiet_s:
            return {'waited_s': round(now - start, 1), 'seen': sorted(seen), 'timed_out': False}
        if now - start > max_s:
            return {'waited_s': round(now - start, 1), 'seen': sorted(seen), 'timed_out': True}
        if int(now - start) % 60 == 0 and busy:
            log(f'  waiting for the compiler to finish ({", ".join(busy)} running, {now - start:.0f} s)')
        time.sleep(1)


# ---- Xvfb, origin, screen watcher -------------------------------------------------------------

def start_xvfb(logdir, geometry):
    for n in range(90, 200):
        if not os.path.exists(f'/tmp/.X11-unix/X{n}') and not os.path.exists(f'/tmp/.X{n}-lock'):
            break
    else:
        raise SystemExit('no free X display number')
    x = Proc('xvfb', ['Xvfb', f':{n}', '-screen', '0', geometry, '-nolisten', 'tcp', '-br', '-noreset'],
             dict(os.environ), logdir)
    deadline = mono() + 10
    while not os.path.exists(f'/tmp/.X11-unix/X{n}'):
        if mono() > deadline or x.p.poll() is not None:
            x.stop()
            raise SystemExit(f'Xvfb :{n} did not start (see {logdir}/xvfb.log)')
        time.sleep(0.05)
    return x, f':{n}'


class Origin:
    """zap_origin.py: fixtures with the header check, /__open/ without, /__zap/ page + hls.js."""

    def __init__(self, logdir, fixtures, hlsjs, product):
        self.proc = Proc('origin', [sys.executable, os.path.join(HERE, 'zap_origin.py'), '--port', '0',
                                    '--dir', fixtures, '--www', os.path.join(HERE, 'www'), '--hlsjs', hlsjs,
                                    '--product-assets', product,
                                    '--referer', REFERER, '--user-agent', USER_AGENT], dict(os.environ), logdir)
        t, m = self.proc.wait_line(r'^listening (http://\S+)', 15)
        if not m:
            self.proc.stop()
            raise SystemExit(f'origin did not start (see {logdir}/origin.log)')
        self.base = m.group(1).rstrip('/')

    def requests(self, t_from, t_to):
        """[(t, path, status, bytes)]: status '>' marks arrival, else the end of the answer."""
        out = []
        for t, text in self.proc.find(r'^req '):
            if t_from <= t <= t_to:
                _, ts, path, status, size = text.split(' ', 4)
                out.append((float(ts), path, status, int(size)))
        return out


class Relay:
    """bench/wan_relay in front of the origin: every connection set-up and every chunk, each way,
    `one_way_ms` later, as from an origin on a distant network."""

    def __init__(self, logdir, relay, origin_base, one_way_ms):
        port = origin_base.rsplit(':', 1)[1]
        self.proc = Proc('wan-relay', [relay, '--to', port, '--one-way-ms', str(one_way_ms)],
                         dict(os.environ), logdir)
        t, m = self.proc.wait_line(r'^port (\d+)', 10)
        if not m:
            self.proc.stop()
            raise SystemExit(f'wan_relay did not start (see {logdir}/wan-relay.log)')
        self.base = f'http://127.0.0.1:{m.group(1)}'


def watcher(env, args_, timeout=None):
    return subprocess.run([args_.zapwatch] + (['--wait-blank', str(timeout)] if timeout else []),
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=30)


# ---- DevTools (trace pass only): performance entries of the page, after the fact -------------

def devtools_eval(port, expression, timeout=5.0):
    with urllib.request.urlopen(f'http://127.0.0.1:{port}/json', timeout=timeout) as r:
        targets = json.load(r)
    page = next(t for t in targets if t.get('type') == 'page')
    url = page['webSocketDebuggerUrl']
    m = re.match(r'ws://([^/:]+):(\d+)(/.*)', url)
    host, wport, path = m.group(1), int(m.group(2)), m.group(3)
    s = socket.create_connection((host, wport), timeout=timeout)
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall((f'GET {path} HTTP/1.1\r\nHost: {host}:{wport}\r\nUpgrade: websocket\r\n'
               f'Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n').encode())
    head = b''
    while b'\r\n\r\n' not in head:
        chunk = s.recv(4096)
        if not chunk:
            raise OSError('devtools: handshake closed')
        head += chunk
    rest = head.split(b'\r\n\r\n', 1)[1]
    if b' 101 ' not in head.split(b'\r\n', 1)[0]:
        raise OSError('devtools: handshake refused')
    msg = json.dumps({'id': 1, 'method': 'Runtime.evaluate',
                      'params': {'expression': expression, 'returnByValue': True}}).encode()
    mask = os.urandom(4)
    hdr = bytes([0x81])
    n = len(msg)
    hdr += bytes([0x80 | n]) if n < 126 else (bytes([0x80 | 126]) + struct.pack('>H', n) if n < 65536
                                               else bytes([0x80 | 127]) + struct.pack('>Q', n))
    s.sendall(hdr + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(msg)))
    buf = rest
    def need(k):
        nonlocal buf
        while len(buf) < k:
            chunk = s.recv(65536)
            if not chunk:
                raise OSError('devtools: closed')
            buf += chunk
    payload = b''
    while True:
        need(2)
        b0, b1 = buf[0], buf[1]
        n, off = b1 & 0x7f, 2
        if n == 126:
            need(4); n = struct.unpack('>H', buf[2:4])[0]; off = 4
        elif n == 127:
            need(10); n = struct.unpack('>Q', buf[2:10])[0]; off = 10
        need(off + n)
        payload += buf[off:off + n]
        buf = buf[off + n:]
        if b0 & 0x80:
            reply = json.loads(payload)
            payload = b''
            if reply.get('id') == 1:
                s.close()
                return reply['result']['result'].get('value')


PERF_JS = r'''JSON.stringify({origin: performance.timeOrigin, now: performance.now(),
 nav: performance.getEntriesByType('navigation').map(e => ({req: e.requestStart, resp: e.responseStart,
   end: e.responseEnd, dcl: e.domContentLoadedEventEnd, load: e.loadEventEnd})),
 paint: performance.getEntriesByType('paint').map(e => ({name: e.name, t: e.startTime})),
 res: performance.getEntriesByType('resource').slice(0, 40).map(e => ({name: e.name, type: e.initiatorType,
   start: e.startTime, req: e.requestStart, resp: e.responseStart, end: e.responseEnd,
   size: e.encodedBodySize}))})'''


def summarize_perf(perf, t0):
    """Page timeline (ms from the run's t0) from the performance entries."""
    if not perf:
        return {}
    base = perf['mono_zero']  # the page's performance.now() zero on CLOCK_MONOTONIC
    rel = lambda ms: round((base + ms / 1000 - t0) * 1000)
    out = {'page_time_origin': rel(0)}
    if perf['nav']:
        n = perf['nav'][0]
        out.update(page_html_req=rel(n['req']), page_html_end=rel(n['end']), page_dcl=rel(n['dcl']),
                   page_load=rel(n['load']))
    for p in perf['paint']:
        out[p['name']] = rel(p['t'])
    seen = {}
    for r in perf['res']:
        name = r['name']
        path = re.sub(r'^https?://[^/]+', '', name)
        key = None
        if path.endswith('.js') or 'player.js' in path:
            key = 'script'
        elif path.endswith('.css'):
            key = 'css'
        elif path.startswith('/session/'):
            key = 'session'
        elif path.startswith('/hls_probe'):
            key = 'probe'
        elif '/hls_manifest/' in path or path.endswith('index.m3u8'):
            key = 'playlist'
        elif '/hls_media/' in path or re.search(r'seg_\d+\.(ts|png)', path):
            key = 'seg0' if 'seg0' not in seen else ('seg1' if 'seg1' not in seen else None)
        if key and key not in seen:
            seen[key] = True
            out[f'{key}_start'] = rel(r['start'])
            out[f'{key}_end'] = rel(r['end'])
            if key == 'script':
                out['script_bytes'] = r['size']
    return out


# ---- players ------------------------------------------------------------------------------

class Run:
    def __init__(self, player, rep, t0, workdir):
        self.player, self.rep, self.t0, self.workdir = player, rep, t0, workdir
        self.procs = []            # Proc, in start order
        self.marks = {}            # name -> monotonic time
        self.state_lines = []      # (t, json) from a state file
        self.notes = []
        self.mem_targets = []      # (label, Proc, 'hwm' | 'pss_tree')
        self.failed = None
        self._stop_state = threading.Event()

    def tail_state(self, path):
        def loop():
            pos = 0
            while not self._stop_state.is_set():
                try:
                    with open(path) as f:
                        f.seek(pos)
                        data = f.read()
                        pos = f.tell()
                except OSError:
                    data = ''
                t = mono()
                for line in data.splitlines():
                    if line.startswith('state: '):
                        try:
                            self.state_lines.append((t, json.loads(line[7:])))
                        except ValueError:
                            pass
                time.sleep(0.02)
        threading.Thread(target=loop, daemon=True).start()

    def stop(self):
        self._stop_state.set()
        for p in reversed(self.procs):
            p.stop()


def base_env(ctx):
    env = dict(os.environ)
    env.pop('WAYLAND_DISPLAY', None)
    env['DISPLAY'] = ctx.display
    return env


def webengine_env(ctx):
    env = base_env(ctx)
    env['QTWEBENGINE_DISABLE_SANDBOX'] = '1'
    return env


def launch_mpv(ctx, run, url, vo_args, headers=True):
    argv = ['mpv'] + vo_args + ([f'--referrer={REFERER}', f'--user-agent={USER_AGENT}'] if headers else []) + [url]
    p = Proc(f'{run.player}-{run.rep}-mpv', argv, base_env(ctx), ctx.logdir)
    run.procs.append(p)
    run.mem_targets.append(('mpv', p, 'hwm'))


def launch_vlc(ctx, run, url):
    env = base_env(ctx)
    env['HOME'] = ctx.vlc_home
    argv = ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups', 'vlc', '-I', 'dummy',
            '--no-video-title-show', f'--http-referrer={REFERER}', url, f':http-user-agent={USER_AGENT}']
    p = Proc(f'{run.player}-{run.rep}-vlc', argv, env, ctx.logdir)
    run.procs.append(p)
    run.mem_targets.append(('vlc', p, 'hwm'))


def launch_bare(ctx, run, src):
    env = webengine_env(ctx)
    env['ZAP_ECHO_CONSOLE'] = '1'
    state = os.path.join(run.workdir, 'state.txt')
    env['ZAP_REPORT_STATE'] = state
    if ctx.devtools_port:
        env['QTWEBENGINE_REMOTE_DEBUGGING'] = f'127.0.0.1:{ctx.devtools_port}'
    url = f'{ctx.origin.base}/__zap/bare.html?src={src}'
    p = Proc(f'{run.player}-{run.rep}-viewer', [ctx.args.bare_viewer, url], env, ctx.logdir)
    run.procs.append(p)
    run.tail_state(state)
    run.mem_targets.append(('webengine', p, 'pss_tree'))


def proxy_env(ctx):
    env = base_env(ctx)
    if getattr(ctx.args, 'proxy_libdir', None):  # the copied build-tree libraries
        env['LD_LIBRARY_PATH'] = ctx.args.proxy_libdir
    return env


def start_proxy(ctx, run, upstream, extra=()):
    env = proxy_env(ctx)
    env['XDG_STATE_HOME'] = os.path.join(run.workdir, 'state-home')  # the server's diagnostic log
    argv = [ctx.args.proxy, '--url', upstream, '--header', f'Referer: {REFERER}',
            '--header', f'User-Agent: {USER_AGENT}'] + list(extra)
    p = Proc(f'{run.player}-{run.rep}-proxy', argv, env, ctx.logdir)
    run.procs.append(p)
    run.mem_targets.append(('proxy', p, 'hwm'))
    return p


def launch_ours(ctx, run, upstream, probe=True):
    proxy = start_proxy(ctx, run, upstream, () if probe else ('--no-probe',))
    t, m = proxy.wait_line(r'^page (http://\S+)', 10)
    if not m:
        run.failed = 'rivex-proxy printed no page line'
        return
    run.marks['page_line'] = t
    launch_shell(ctx, run, m.group(1), second=True)


def launch_shell(ctx, run, page_url, second=False):
    """rivex-player-shell on `page_url` (second: it follows rivex-proxy)."""
    env = webengine_env(ctx)
    env['RIVEX_SHELL_ECHO_CONSOLE'] = '1'
    state = os.path.join(run.workdir, 'state.txt')
    env['RIVEX_SHELL_REPORT_STATE'] = state
    if ctx.devtools_port:
        env['QTWEBENGINE_REMOTE_DEBUGGING'] = f'127.0.0.1:{ctx.devtools_port}'
    shell = ctx.args.shell
    # The URL carries the session's token: the shell reads it from standard input, as from the app.
    p = Proc(f'{run.player}-{run.rep}-shell', [shell, os.path.dirname(shell)], env, ctx.logdir,
             stdin=page_url + '\n')
    if second:
        run.marks['spawn2'] = p.t_spawn
    run.procs.append(p)
    run.tail_state(state)
    run.mem_targets.insert(0, ('webengine', p, 'pss_tree'))


def launch_mpv_via_proxy(ctx, run, upstream, vo_args):
    proxy = start_proxy(ctx, run, upstream)
    t, m = proxy.wait_line(r'^playlist (http://\S+)', 10)
    if not m:
        run.failed = 'rivex-proxy printed no playlist URL'
        return
    run.marks['playlist_line'] = t
    t_page = proxy.wait_line(r'^page ', 0)[0]
    if t_page:
        run.marks['page_line'] = t_page
    argv = ['mpv'] + vo_args + [m.group(1)]
    p = Proc(f'{run.player}-{run.rep}-mpv', argv, base_env(ctx), ctx.logdir)
    run.marks['spawn2'] = p.t_spawn
    run.procs.append(p)
    run.mem_targets.insert(0, ('mpv', p, 'hwm'))


GPU_SW = ['--vo=gpu', '--gpu-sw']


def player_table(ctx):
    o = ctx.origin.base
    # The stream comes from the origin, or through the WAN relay in front of it; pages that stand
    # for local files (the bare page, hls.js) come from the origin directly.
    s = ctx.stream_base
    v720, wrapped = f'{s}/v720/index.m3u8', f'{s}/wrapped/v720/index.m3u8'
    opened = '/__open' if s == o else f'{s}/__open'
    return {
        # name: (label, launch(run), expect_video)
        'mpv': ('mpv, default output', lambda r: launch_mpv(ctx, r, v720, []), True),
        'mpv-gpu-sw': ('mpv --vo=gpu --gpu-sw', lambda r: launch_mpv(ctx, r, v720, GPU_SW), True),
        'vlc': ('VLC (nobody, -I dummy)', lambda r: launch_vlc(ctx, r, v720), True),
        'bare': ('bare WebEngine page + hls.js, no proxy', lambda r: launch_bare(ctx, r, f'{opened}/v720/index.m3u8'), True),
        'ours': ('OURS rivex-proxy + rivex-player-shell', lambda r: launch_ours(ctx, r, v720), True),
        'ours-noprobe': ('OURS, rivex-proxy --no-probe', lambda r: launch_ours(ctx, r, v720, probe=False), True),
        'ours-wrapped': ('OURS on wrapped/v720', lambda r: launch_ours(ctx, r, wrapped), True),
        # Ablations: the bare page plus one trait of our player page each (www/bare.html flags).
        'bare+spinner': ('bare + our loading spinner', lambda r: launch_bare(ctx, r, f'{opened}/v720/index.m3u8&spinner=1'), True),
        'bare+shaka': ('bare + shaka-player script', lambda r: launch_bare(ctx, r, f'{opened}/v720/index.m3u8&shaka=1'), True),
        'bare+rt2': ('bare + 2 fetches before hls.js', lambda r: launch_bare(ctx, r, f'{opened}/v720/index.m3u8&rt=2'), True),
        'bare+cfg': ('bare + our hls.js options', lambda r: launch_bare(ctx, r, f'{opened}/v720/index.m3u8&cfg=ours'), True),
        'bare+all': ('bare + spinner, shaka, 2 fetches, options',
                     lambda r: launch_bare(ctx, r, f'{opened}/v720/index.m3u8&spinner=1&shaka=1&rt=2&cfg=ours'), True),
        'bare-in-shell': ('bare page in rivex-player-shell, no proxy',
                          lambda r: launch_shell(ctx, r, f'{o}/__zap/bare.html?src={opened}/v720/index.m3u8'), True),
        'page-origin': ('our page in shell, no proxy (zap_origin)',
                        lambda r: launch_shell(ctx, r, f'{o}/external_player.html?token=zap'), True),
        'page-origin-nospin': ('our page, no proxy, spinner not animated',
                               lambda r: launch_shell(ctx, r, f'{o}/external_player.html?token=nospin'), True),
        'mpv-proxy': ('mpv gpu-sw via rivex-proxy playlist', lambda r: launch_mpv_via_proxy(ctx, r, v720, GPU_SW), True),
        'mpv-proxy-wrapped': ('mpv gpu-sw via rivex-proxy, wrapped', lambda r: launch_mpv_via_proxy(ctx, r, wrapped, GPU_SW), True),
        # Negative controls, one run each: expected to show no video.
        'mpv-wrapped': ('mpv gpu-sw on wrapped/v720 directly', lambda r: launch_mpv(ctx, r, wrapped, GPU_SW), False),
        'bare-wrapped': ('bare page + hls.js on wrapped/v720', lambda r: launch_bare(ctx, r, f'{opened}/wrapped/v720/index.m3u8'), True),
    }


# ---- one run ------------------------------------------------------------------------------

def one_run(ctx, name, rep, save_frame=False, timeout=None, trace=False):
    label, launch, expect = ctx.players[name]
    timeout = timeout or ctx.args.timeout
    env = base_env(ctx)
    busy, waited = wait_idle(ctx.args.idle_busy, ctx.args.idle_max_wait)
    if waited > 2:
        log(f'  waited {waited:.0f} s for the machine to calm down (busy {busy:.0%})')
    blank = watcher(env, ctx.args, timeout=8)
    if blank.returncode != 0:
        log(f'  warning: screen not blank before {name} #{rep}')
    workdir = os.path.join(ctx.workroot, f'{name}-{rep}')
    os.makedirs(workdir, exist_ok=True)
    frame = os.path.join(ctx.logdir, f'frame-{name}-{rep}.ppm')
    wargv = [ctx.args.zapwatch, '--timeout', str(timeout), '--interval-ms', str(ctx.args.interval_ms)]
    if save_frame:
        wargv += ['--save', frame]
    w = Proc(f'{name}-{rep}-zapwatch', wargv, env, ctx.logdir)
    tr, _ = w.wait_line(r'^ready ', 10)
    if tr is None:
        w.stop()
        raise SystemExit('zapwatch did not start')
    busy_before = compilers_running()
    ticks0 = cpu_ticks()
    t0 = mono()
    run = Run(name, rep, t0, workdir)
    result = {'type': 'rep', 'player': name, 'rep': rep, 'label': label, 'trace': trace,
              'busy_before': busy, 'idle_wait_s': waited}
    try:
        launch(run)
        tv, mv = w.wait_line(r'^(video|timeout) ', timeout + 5)
        tn = w.wait_line(r'^nonblank ', 0)[0]
        t_video = None
        if mv and mv.group(1) == 'video':
            t_video = float(w.find(r'^video ')[0][1].split()[1])
        if tn:
            run.marks['nonblank'] = float(w.find(r'^nonblank ')[0][1].split()[1])
        # Memory at ~mem_at s after the start (or right away if the run took longer).
        left = t0 + ctx.args.mem_at - mono()
        if left > 0:
            time.sleep(left)
        kids = children_map()
        mem = {}
        for tag, p, how in run.mem_targets:
            if p.p.poll() is not None:
                mem[tag] = {'exited': p.p.returncode}
                continue
            if how == 'hwm':
                mem[tag] = proc_mem(p.pid) or {}
            else:
                procs = [m for m in (proc_mem(q) for q in tree(p.pid, kids)) if m]
                # A process forked by the zygote keeps the zygote's command line: it is the renderer.
                parent = {c: q for q, cs in kids.items() for c in cs}
                names = {m['pid']: m['name'] for m in procs}
                for m in procs:
                    if m['name'].endswith(':zygote') and names.get(parent.get(m['pid']), '').endswith(':zygote'):
                        m['name'] = m['name'][:-len('zygote')] + 'renderer'
                mem[tag] = {'pss_sum': sum(m['pss'] for m in procs),
                            'procs': [{k: (round(v, 1) if isinstance(v, float) else v) for k, v in m.items()}
                                      for m in procs]}
        result['mem_t'] = round(mono() - t0, 2)
        # CPU used during the run by processes that are not ours (long enough to be seen twice).
        ticks1 = cpu_ticks()
        mine = set(ctx.own_pids) | {w.pid}
        for p in run.procs:
            mine.update(tree(p.pid, kids))
        hz = os.sysconf('SC_CLK_TCK')
        foreign = sorted(((round((tk - ticks0[pid][1]) / hz, 2), comm) for pid, (comm, tk) in ticks1.items()
                          if pid in ticks0 and pid not in mine and tk - ticks0[pid][1] >= 0.1 * hz), reverse=True)
        result['foreign_cpu_s'] = foreign[:5]
        perf = None
        if trace and ctx.devtools_port and t_video:
            try:
                t_a = mono()
                perf = json.loads(devtools_eval(ctx.devtools_port, PERF_JS))
                t_b = mono()
                # performance.now() was read between t_a and t_b: the page clock's zero on ours
                # (the wall-clock timeOrigin is not used; it disagreed with CLOCK_MONOTONIC).
                perf['mono_zero'] = t_b - perf['now'] / 1000 - (t_b - t_a) / 2
                perf['eval_rtt_ms'] = round((t_b - t_a) * 1000, 1)
            except Exception as e:  # a diagnostic only
                run.notes.append(f'devtools: {e}')
        result['mem'] = mem
        if run.failed:
            result['error'] = run.failed
        result['ok'] = t_video is not None
        result['zap_s'] = round(t_video - t0, 4) if t_video else None
        result['zapwatch'] = [text for _, text in w.find(r'.')]
        # timeline (ms after t0)
        ms = lambda t: round((t - t0) * 1000)
        tl = {k: ms(v) for k, v in run.marks.items()}
        if t_video:
            tl['video'] = ms(t_video)
        reqs = ctx.origin.requests(t0, mono())
        result['origin_requests'] = [(ms(t), path, st, n) for t, path, st, n in reqs]
        pl = [t for t, path, st, n in reqs if st == '>' and re.search(r'index\.m3u8|^/hls_manifest/', path)
              and not path.startswith('/__zap/')]
        for i, t in enumerate(pl[:3]):
            tl[f'origin_playlist{i + 1}'] = ms(t)
        for t, path, st, n in reqs:
            m = re.search(r'seg_(\d+)\.(ts|png)', path)
            if m and int(m.group(1)) <= 1:
                key = f'origin_seg{int(m.group(1))}_' + ('req' if st == '>' else 'done')
                tl.setdefault(key, ms(t))
            if st == '>':
                for key, rx in (('origin_page', r'^/__zap/bare\.html|^/external_player\.html'),
                                ('origin_script', r'^/__zap/hls\.min\.js|^/player\.js'),
                                ('origin_session', r'^/session/'), ('origin_probe', r'^/hls_probe')):
                    if re.search(rx, path):
                        tl.setdefault(key, ms(t))
        result['origin_403'] = sum(1 for _, _, st, _ in reqs if st == '403')
        for p in run.procs:
            for t, text in p.find(r'console: (zap: |rivex-player: )'):
                key = re.sub(r'^console: (zap: |rivex-player: )', '', text)
                key = re.sub(r' @\d+.*$| \(http.*$', '', key)[:40]
                tl.setdefault('console ' + key, ms(t))
        playing = next((t for t, s in run.state_lines if isinstance(s, dict) and (s.get('currentTime') or 0) > 0), None)
        if playing:
            tl['state_currentTime>0'] = ms(playing)
        if run.state_lines:
            result['last_state'] = run.state_lines[-1][1]
        if perf:
            result['page'] = summarize_perf(perf, t0)
            result['page_raw'] = perf
        result['timeline_ms'] = dict(sorted(tl.items(), key=lambda kv: kv[1]))
        if run.notes:
            result['notes'] = run.notes
        errs = []
        for p in run.procs:
            errs += [text for _, text in p.find(r'(?i)error|failed|not in allowed|refus|forbidden|403')][:8]
        result['log_excerpt'] = errs[:12]
    finally:
        run.stop()
        w.stop()
    if save_frame and os.path.exists(frame):  # the detected (or last) frame, as a small PNG
        png = frame[:-4] + '.png'
        if subprocess.run(['ffmpeg', '-hide_banner', '-loglevel', 'error', '-nostdin', '-y', '-i', frame,
                           '-vf', 'scale=640:-2', png], timeout=30).returncode == 0:
            os.remove(frame)
            result['frame'] = os.path.relpath(png, HERE)
    busy_after = compilers_running()
    if busy_before or busy_after:
        result['compiler_running'] = sorted(set(busy_before + busy_after))
    result['expect_video'] = expect
    return result


# ---- summary ------------------------------------------------------------------------------

def mem_summary(rep):
    """(headline MiB, text) of one rep's memory."""
    mem = rep.get('mem', {})
    parts, total = [], 0.0
    for tag, m in mem.items():
        if 'pss_sum' in m:
            parts.append(f"{tag} PSS {m['pss_sum']:.0f}")
            total += m['pss_sum']
        elif 'hwm' in m:
            parts.append(f"{tag} HWM {m['hwm']:.0f}")
            total += m['hwm']
    return total, ' + '.join(parts)


def summarize(reps, order, labels):
    rows = []
    for name in order:
        rs = [r for r in reps if r['player'] == name and not r.get('warmup') and not r.get('trace')]
        if not rs:
            continue
        ok = [r for r in rs if r['ok']]
        z = [r['zap_s'] for r in ok]
        nb = [r['timeline_ms']['nonblank'] / 1000 for r in ok if 'nonblank' in r.get('timeline_ms', {})]
        z2 = [(r['timeline_ms']['video'] - r['timeline_ms']['spawn2']) / 1000 for r in ok
              if 'spawn2' in r.get('timeline_ms', {})]
        mems = [mem_summary(r) for r in rs if r.get('mem')]
        tot = [m[0] for m in mems]
        parts = {}
        for r in rs:
            for tag, m in r.get('mem', {}).items():
                v = m.get('pss_sum', m.get('hwm'))
                if v is not None:
                    parts.setdefault(tag, []).append(v)
        kinds = {tag: ('PSS' if 'pss_sum' in m else 'HWM') for r in rs for tag, m in r.get('mem', {}).items()
                 if 'pss_sum' in m or 'hwm' in m}
        rows.append({
            'type': 'summary', 'player': name, 'label': labels[name], 'runs': len(rs), 'ok': len(ok),
            'zap_median_s': round(statistics.median(z), 3) if z else None,
            'zap_min_s': round(min(z), 3) if z else None, 'zap_max_s': round(max(z), 3) if z else None,
            'window_median_s': round(statistics.median(nb), 3) if nb else None,
            # from the start of the second process (the shell, or mpv after the proxy's playlist line)
            'zap_from_player_median_s': round(statistics.median(z2), 3) if z2 else None,
            'mem_median_mib': round(statistics.median(tot), 1) if tot else None,
            'mem_parts_median_mib': {f'{tag} {kinds[tag]}': round(statistics.median(v), 1) for tag, v in parts.items()},
            'origin_403': sum(r.get('origin_403', 0) for r in rs),
        })
    return rows


def print_table(rows, meta):
    print()
    print(f"zap run {meta['run']}  ({meta['screen']} Xvfb, poll {meta['interval_ms']} ms, "
          f"{meta['reps']} interleaved runs after 1 warm-up, memory at ~{meta['mem_at']} s)")
    if meta.get('wan_ms'):
        print(f"stream through the WAN relay: +{meta['wan_ms']} ms each way on every connection set-up and chunk "
              f"(the bare page and hls.js from the origin directly)")
    hdr = (f"{'player':<42} {'ok':>5} {'zap median':>10} {'min':>7} {'max':>7} {'window':>7} {'player':>7}"
           f"  memory MiB (median)")
    print(hdr)
    print('-' * (len(hdr) + 24))
    for r in rows:
        f = lambda v: f'{v:.3f}' if v is not None else '-'
        mem = ' + '.join(f'{k} {v:.0f}' for k, v in r['mem_parts_median_mib'].items())
        if len(r['mem_parts_median_mib']) > 1:
            mem += f" = {r['mem_median_mib']:.0f}"
        print(f"{r['label']:<42} {r['ok']:>2}/{r['runs']:<2} {f(r['zap_median_s']):>10} {f(r['zap_min_s']):>7} "
              f"{f(r['zap_max_s']):>7} {f(r['window_median_s']):>7} {f(r['zap_from_player_median_s']):>7}  {mem}")
    print('zap = start of the first process -> first screen poll showing video (s); window = first non-black'
          ' screen; player = zap counted from the start of the player process that follows rivex-proxy\'s line'
          ' (shell or mpv); HWM = VmHWM, PSS = sum over the process tree (WebEngine: browser + GPU/zygote/renderer).')


def timeline_table(reps, order):
    """Median timeline per player (ms after start): timed runs, then the DevTools-traced runs
    (their own events plus the page's resource-timing entries, "page:*")."""
    lines = []
    for name in order:
        for kind, rs in (('timed', [r for r in reps if r['player'] == name and r['ok'] and not r.get('warmup')
                                    and not r.get('trace') and not r.get('check')]),
                         ('traced', [r for r in reps if r['player'] == name and r['ok'] and r.get('trace')])):
            if not rs:
                continue
            keys = {}
            for r in rs:
                for k, v in r.get('timeline_ms', {}).items():
                    keys.setdefault(k, []).append(v)
                for k, v in r.get('page', {}).items():
                    if k != 'script_bytes':
                        keys.setdefault(f'page:{k}', []).append(v)
            med = sorted(((statistics.median(v), k, len(v)) for k, v in keys.items()), key=lambda x: x[0])
            lines.append(f'{name} [{kind}, n={len(rs)}]: ' + ', '.join(
                f'{k} {m:.0f}' + ('' if n == len(rs) else f' (n={n})') for m, k, n in med))
    return lines


# ---- main ---------------------------------------------------------------------------------

def capture_product_page(ctx, dest):
    """Copies the player page, its CSS and script bundle, and the session and probe answers from a
    rivex-proxy on the v720 fixture, for the "page-origin" case (served by zap_origin.py)."""
    os.makedirs(dest, exist_ok=True)
    p = Proc('capture-proxy', [ctx.args.proxy, '--no-probe', '--url', f'{ctx.origin.base}/v720/index.m3u8',
                               '--header', f'Referer: {REFERER}', '--header', f'User-Agent: {USER_AGENT}'],
             proxy_env(ctx), ctx.logdir)
    try:
        t, m = p.wait_line(r'^page (http://\S+)', 10)
        if not m:
            raise SystemExit('capture: rivex-proxy printed no page line')
        page = m.group(1)
        base, token = page.split('/external_player.html')[0], page.split('token=')[1]
        get = lambda path: urllib.request.urlopen(base + path, timeout=10).read()
        for name in ('player.css', 'player.js', 'hls.js', 'shaka.js'):
            try:
                body = get('/' + name)
            except urllib.error.HTTPError:
                continue  # a page whose libraries are part of player.js
            with open(os.path.join(dest, name), 'wb') as f:
                f.write(body)
        with open(os.path.join(dest, 'external_player.html'), 'wb') as f:
            f.write(get('/external_player.html?token=' + token))
        session = json.loads(get('/session/' + token))
        with open(os.path.join(dest, 'session.json'), 'w') as f:
            json.dump(session, f)
        q = urllib.parse.urlencode({'token': token, 'url': session['manifestUrl'],
                                    'headers': json.dumps(session['headers'])})
        probe = json.loads(get('/hls_probe?' + q))
        probe['manifestUrl'] = '/hls_manifest/v720.m3u8'
        with open(os.path.join(dest, 'probe.json'), 'w') as f:
            json.dump(probe, f)
        return {'player_js_bytes': os.path.getsize(os.path.join(dest, 'player.js')), 'probe': probe}
    finally:
        p.stop()


def snapshot_products(args, workroot):
    """Copies rivex-proxy (with the build-tree libraries it links) and rivex-player-shell into the
    run's folder, so that a rebuild by another job during the run cannot swap them; answers
    what was copied (path, mtime, sha256 prefix)."""
    import hashlib
    dest = os.path.join(workroot, 'bin')
    os.makedirs(dest, exist_ok=True)
    info = {}
    ldd = subprocess.run(['ldd', args.proxy], capture_output=True, text=True).stdout
    libs = [m.group(1) for m in re.finditer(r'=> (\S+) ', ldd) if m.group(1).startswith(args.products)]
    for path in [args.proxy, args.shell] + libs:
        target = os.path.join(dest, os.path.basename(path))
        shutil.copy2(path, target)
        with open(target, 'rb') as f:
            digest = hashlib.sha256(f.read()).hexdigest()[:16]
        info[path] = {'mtime': time.strftime('%Y-%m-%d %H:%M:%S', time.localtime(os.path.getmtime(path))),
                      'sha256': digest}
    args.proxy = os.path.join(dest, os.path.basename(args.proxy))
    args.shell = os.path.join(dest, os.path.basename(args.shell))
    args.proxy_libdir = dest
    return info


def find_file(root, name):
    for d, _, files in os.walk(root):
        if name in files:
            p = os.path.join(d, name)
            if os.access(p, os.X_OK):
                return p
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--players', default='mpv,mpv-gpu-sw,vlc,bare,bare-in-shell,page-origin,page-origin-nospin,'
                                         'ours,ours-wrapped,mpv-proxy,mpv-proxy-wrapped',
                    help='timed players, comma-separated: mpv mpv-gpu-sw vlc bare bare-in-shell page-origin '
                         'page-origin-nospin '
                         'ours ours-noprobe ours-wrapped mpv-proxy mpv-proxy-wrapped bare-wrapped mpv-wrapped; '
                         'ablations bare+spinner bare+shaka bare+rt2 bare+cfg bare+all')
    ap.add_argument('--checks', default='mpv-wrapped,bare-wrapped',
                    help='one-run checks (mpv-wrapped: no video expected)')
    ap.add_argument('--reps', type=int, default=7)
    ap.add_argument('--timeout', type=float, default=20, help='seconds to wait for video per run')
    ap.add_argument('--mem-at', type=float, default=5.0)
    ap.add_argument('--interval-ms', type=int, default=10)
    ap.add_argument('--trace', type=int, default=2, help='extra DevTools-traced runs of bare/ours (0: none)')
    ap.add_argument('--idle-busy', type=float, default=0.25,
                    help='before each run, wait until the machine is below this busy fraction (1 s sample)')
    ap.add_argument('--idle-max-wait', type=float, default=120)
    ap.add_argument('--quiet-s', type=float, default=30)
    ap.add_argument('--quiet-max-s', type=float, default=5400)
    ap.add_argument('--no-wait', action='store_true', help='do not wait for compilers to finish')
    ap.add_argument('--build-dir', default=os.environ.get('ZAP_BUILD_DIR', '/tmp/zap-build'))
    ap.add_argument('--proxy', default=os.environ.get('RIVEX_PROXY'))
    ap.add_argument('--shell', default=os.environ.get('RIVEX_SHELL'))
    ap.add_argument('--products', default=os.environ.get(
        'ZAP_PRODUCT_BUILD', os.path.join(os.environ.get('ZAP_PROJECT', os.getcwd()), 'build')))
    ap.add_argument('--hlsjs', default=os.environ.get(
        'ZAP_HLSJS', os.path.join(os.environ.get('ZAP_PROJECT', os.getcwd()),
                                  'assets/player/node_modules/hls.js/dist/hls.min.js')))
    ap.add_argument('--fixtures', default=os.environ.get('ZAP_FIXTURES', '/tmp/tarvo-zap-fixtures'))
    ap.add_argument('--screen', default='1280x720x24')
    ap.add_argument('--wan-ms', type=int, default=0,
                    help='put bench/wan_relay (from the products build) in front of the origin: every '
                         'stream request and chunk this many ms later each way (0: plain loopback)')
    ap.add_argument('--relay', default=os.environ.get('ZAP_WAN_RELAY'))
    args = ap.parse_args()
    args.zapwatch = os.path.join(args.build_dir, 'zapwatch')
    args.bare_viewer = os.path.join(args.build_dir, 'bare_viewer', 'zap-bare-viewer')
    args.proxy = args.proxy or find_file(args.products, 'rivex-proxy')
    args.shell = args.shell or find_file(args.products, 'rivex-player-shell')
    if args.wan_ms:
        args.relay = args.relay or find_file(args.products, 'wan_relay')
        if not args.relay:
            raise SystemExit(f'wan_relay not found under {args.products}; build the benches, or pass --relay')
    timed = [p for p in args.players.split(',') if p]
    checks = [p for p in args.checks.split(',') if p]
    needs_ours = any(p.startswith(('ours', 'mpv-proxy', 'page-origin', 'bare-in-shell')) for p in timed + checks)
    needs_page = any(p.startswith('page-origin') for p in timed + checks)
    for what, path in (('zapwatch', args.zapwatch), ('zap-bare-viewer', args.bare_viewer),
                       ('hls.js', args.hlsjs)) + ((('rivex-proxy', args.proxy), ('rivex-player-shell', args.shell))
                                                  if needs_ours else ()):
        if not path or not os.path.exists(path):
            raise SystemExit(f'{what} not found ({path}); run zap.sh, or pass its path')
    if not os.path.exists(os.path.join(args.fixtures, 'v720', 'index.m3u8')):
        raise SystemExit(f'fixtures missing in {args.fixtures} (bench/zap/origin/make-fixtures.sh)')

    run_id = time.strftime('%Y%m%d-%H%M%S')
    logdir = os.path.join(HERE, 'results', 'logs', run_id)
    os.makedirs(logdir, exist_ok=True)
    workroot = f'/tmp/zap-{run_id}'
    os.makedirs(workroot, exist_ok=True)

    quiet = {'skipped': True}
    if not args.no_wait:
        log('waiting until no cc1plus/ninja ran for %.0f s ...' % args.quiet_s)
        quiet = wait_for_quiet(args.quiet_s, args.quiet_max_s)
        log(f'  quiet after {quiet["waited_s"]} s' + (' (gave up waiting!)' if quiet['timed_out'] else ''))
    products = snapshot_products(args, workroot) if needs_ours else {}

    class Ctx:
        pass
    ctx = Ctx()
    ctx.args, ctx.logdir, ctx.workroot = args, logdir, workroot
    ctx.devtools_port = None
    ctx.vlc_home = os.path.join(workroot, 'vlc-home')
    os.makedirs(ctx.vlc_home, exist_ok=True)
    shutil.chown(ctx.vlc_home, 'nobody', 'nogroup')
    os.chmod(workroot, 0o755)

    xvfb, ctx.display = start_xvfb(logdir, args.screen)
    started = [xvfb]
    ctx.own_pids = [os.getpid(), xvfb.pid]
    out_path = os.path.join(HERE, 'results', f'{run_id}.jsonl')
    reps = []
    try:
        product = os.path.join(workroot, 'product-page')
        ctx.origin = Origin(logdir, os.path.abspath(args.fixtures), args.hlsjs, product)
        started.append(ctx.origin.proc)
        ctx.own_pids.append(ctx.origin.proc.pid)
        ctx.stream_base = ctx.origin.base
        if args.wan_ms:
            relay = Relay(logdir, args.relay, ctx.origin.base, args.wan_ms)
            started.append(relay.proc)
            ctx.own_pids.append(relay.proc.pid)
            ctx.stream_base = relay.base
        ctx.players = player_table(ctx)
        labels = {k: v[0] for k, v in ctx.players.items()}
        for p in timed + checks:
            if p not in ctx.players:
                raise SystemExit(f'unknown player {p}; known: {", ".join(ctx.players)}')
        captured = capture_product_page(ctx, product) if needs_page else None
        versions = {
            'mpv': subprocess.run(['mpv', '--version'], capture_output=True, text=True).stdout.split('\n')[0],
            'vlc': subprocess.run(['dpkg-query', '-W', '-f=${Version}', 'vlc-bin'], capture_output=True, text=True).stdout,
            'qt_webengine': subprocess.run(['dpkg-query', '-W', '-f=${Version}', 'libqt6webenginecore6'],
                                           capture_output=True, text=True).stdout,
            'hls.js': json.load(open(os.path.join(os.path.dirname(os.path.dirname(args.hlsjs)), 'package.json')))['version'],
        }
        meta = {'type': 'meta', 'run': run_id, 'players': timed, 'checks': checks, 'reps': args.reps,
                'interval_ms': args.interval_ms, 'mem_at': args.mem_at, 'screen': args.screen,
                'display': ctx.display, 'products': products, 'versions': versions,
                'cpus': os.cpu_count(), 'quiet_wait': quiet, 'wan_ms': args.wan_ms, 'product_page': captured, 'loadavg_start': open('/proc/loadavg').read().split()[:3]}
        log(f"run {run_id}: display {ctx.display}, origin {ctx.origin.base}, logs {logdir}")
        ticks_start, t_start = cpu_ticks(), mono()

        def record(r):
            reps.append(r)
            with open(out_path, 'a') as f:
                f.write(json.dumps(r) + '\n')
            z = f"{r['zap_s']:.3f} s" if r['zap_s'] else 'no video'
            flag = ' [warm-up]' if r.get('warmup') else (' [trace]' if r.get('trace') else '')
            fc = ', '.join(f'{c} {v}s' for v, c in r.get('foreign_cpu_s', []))
            log(f"  {r['player']:<18} #{r['rep']}{flag}: {z}" + (f"  [others: {fc}]" if fc else '') +
                (f"  ({r['error']})" if r.get('error') else '') +
                (f"  compiler running: {r['compiler_running']}" if r.get('compiler_running') else ''))

        with open(out_path, 'w') as f:
            f.write(json.dumps(meta) + '\n')
        log('warm-up round')
        for name in timed:
            r = one_run(ctx, name, 0, save_frame=True)
            r['warmup'] = True
            record(r)
        for rep in range(1, args.reps + 1):
            log(f'round {rep}/{args.reps}')
            k = (rep - 1) % len(timed)
            for name in timed[k:] + timed[:k]:  # rotated so that no player always goes first
                record(one_run(ctx, name, rep, save_frame=(rep == 1)))
        for name in checks:
            log(f'check {name}')
            r = one_run(ctx, name, 1, save_frame=True, timeout=10)
            r['check'] = True
            record(r)
        if args.trace:
            ctx.devtools_port = free_port()
            for rep in range(1, args.trace + 1):
                for name in [p for p in timed if p.startswith(('bare', 'ours', 'page-origin'))]:
                    r = one_run(ctx, name, 100 + rep, trace=True)
                    record(r)
        ticks_end, t_end = cpu_ticks(), mono()
        ours = {os.getpid(), xvfb.pid, ctx.origin.proc.pid}
        others = []
        for pid, (comm, ticks) in ticks_end.items():
            if pid in ours or pid not in ticks_start:
                continue
            d = (ticks - ticks_start[pid][1]) / os.sysconf('SC_CLK_TCK')
            if d >= 0.5:
                others.append((round(d, 1), pid, comm))
        others.sort(reverse=True)
        rows = summarize(reps, timed + checks, labels)
        costs = [float(m.group(1)) for r in reps for line in r.get('zapwatch', [])
                 for m in [re.search(r'mean_us=(\d+)', line)] if m]
        tail = {'type': 'environment', 'timed_phase_s': round(t_end - t_start, 1),
                'poll_cost_us_median': statistics.median(costs) if costs else None,
                'other_cpu_s': others[:10], 'loadavg_end': open('/proc/loadavg').read().split()[:3],
                'compiler_runs': sorted({f"{r['player']}#{r['rep']}" for r in reps if r.get('compiler_running')}),
                'busy_before_median': statistics.median([r['busy_before'] for r in reps]) if reps else None,
                'busy_before_max': max([r['busy_before'] for r in reps]) if reps else None,
                'idle_wait_total_s': round(sum(r['idle_wait_s'] for r in reps), 1),
                'runs_with_foreign_cpu': [f"{r['player']}#{r['rep']}: " + ', '.join(f'{c} {v}s' for v, c in r['foreign_cpu_s'])
                                          for r in reps if r.get('foreign_cpu_s')]}
        with open(out_path, 'a') as f:
            for row in rows:
                f.write(json.dumps(row) + '\n')
            f.write(json.dumps(tail) + '\n')
        report = open(os.path.join(HERE, 'results', f'{run_id}.txt'), 'w')  # the printed report, kept
        class Tee:
            def write(self, text):
                sys.__stdout__.write(text)
                report.write(text)
            def flush(self):
                sys.__stdout__.flush()
                report.flush()
        sys.stdout = Tee()
        print_table(rows, meta)
        print_goals(rows)
        print('\nmedian timeline (ms after start; origin_* = request seen by the origin, console = page log line'
              ' arrival; page:* = resource-timing entries of the page, from the DevTools-traced runs only):')
        for line in timeline_table(reps, timed):
            print('  ' + line)
        for r in reps:
            if r.get('check'):
                print(f"\ncheck {r['player']}: {'VIDEO SHOWN' if r['ok'] else 'no video (as expected)' if not r['expect_video'] else 'NO VIDEO'}"
                      + (f"; log: {' | '.join(r['log_excerpt'][:3])}" if not r['expect_video'] or not r['ok'] else ''))
        print(f"\nscreen poll cost (grab + analysis, median of per-run means): {tail['poll_cost_us_median']} us")
        print(f"machine busy in the 1 s before each run: median {tail['busy_before_median']:.0%}, max "
              f"{tail['busy_before_max']:.0%}; waited {tail['idle_wait_total_s']} s in all for it to calm down")
        print(f"other processes with >=0.5 s CPU during the {tail['timed_phase_s']} s timed phase: "
              f"{tail['other_cpu_s'] or 'none'}; compiler seen in runs: {tail['compiler_runs'] or 'none'}")
        if tail['runs_with_foreign_cpu']:
            print('runs during which other processes used >= 0.1 s CPU:')
            for line in tail['runs_with_foreign_cpu']:
                print('  ' + line)
        print(f'results: {os.path.relpath(out_path, os.getcwd())} (and .txt), logs and first frames: '
              f'{os.path.relpath(logdir, os.getcwd())}')
        sys.stdout = sys.__stdout__
        report.close()
    finally:
        for p in reversed(started):
            p.stop()
        shutil.rmtree(workroot, ignore_errors=True)


def print_goals(rows):
    """Our path against the bare page of the same run: zap time <= 1.1 x, memory <= bare + 30 MiB."""
    by = {row.get('player'): row for row in rows}
    bare, ours = by.get('bare'), by.get('ours')
    if not bare or not ours or not bare.get('zap_median_s') or not ours.get('zap_median_s'):
        return
    ratio = ours['zap_median_s'] / bare['zap_median_s']
    print(f"\ngoal zap ours/bare <= 1.10: {'met' if ratio <= 1.10 else 'missed'} "
          f"({ours['zap_median_s']:.3f} s / {bare['zap_median_s']:.3f} s = {ratio:.2f})")
    if bare.get('mem_median_mib') and ours.get('mem_median_mib'):
        extra = ours['mem_median_mib'] - bare['mem_median_mib']
        print(f"goal memory ours <= bare + 30 MiB: {'met' if extra <= 30 else 'missed'} "
              f"({ours['mem_median_mib']:.0f} MiB against {bare['mem_median_mib']:.0f} MiB, {extra:+.0f} MiB)")


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


if __name__ == '__main__':
    main()
