#!/usr/bin/env python3
"""Rewind bench: going back in a live match, and what keeping it costs.

Runs in one go, against bench/rewind/live_origin.py (the zap fixture looped as a live stream):

1. Back 30 s against zap. The real player window (rivex-player-shell) on rivex-proxy with the
   rewind cache, under Xvfb. Zap = the page's "first picture moving after N ms" (from the page's
   start); back 30 s = after 10 s of playback, the J key, then the page's "moving at the new
   position after N ms". --reps fresh windows; the ratio of the medians (goal <= 1.0: the bytes
   are local).
2. The cache against its cap. A 20-minute live stream played --speed times as fast, a player
   polling the list only (every segment is then the background's), the proxy's cache folder
   sampled every 50 ms. Goal: never above the cap.
3. CPU time of the background fetch: the proxy's user + system time in phase 2 per minute of
   stream.

Needs the zap fixtures (bench/zap/origin/make-fixtures.sh) and a build (rivex-proxy,
rivex-player-shell). Prints one table.
"""
import argparse, os, re, shutil, signal, statistics, subprocess, sys, tempfile, threading, time, urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def start(cmd, env=None, stdin=None, log=None):
    out = open(log, 'w') if log else subprocess.DEVNULL
    p = subprocess.Popen(cmd, env=env, stdin=subprocess.PIPE if stdin else None, stdout=subprocess.PIPE,
                         stderr=out, text=True, start_new_session=True)
    if stdin:
        p.stdin.write(stdin)
        p.stdin.close()
    return p


def first_line(p, pattern, timeout=20):
    found = {}

    def read():
        for line in p.stdout:
            m = re.match(pattern, line)
            if m:
                found['m'] = m
                return
    t = threading.Thread(target=read, daemon=True)
    t.start()
    t.join(timeout)
    return found.get('m')


def stop(*procs):
    for p in procs:
        if p and p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
    for p in procs:
        if p:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)


def origin(args, *extra):
    p = start([sys.executable, os.path.join(HERE, 'live_origin.py'), '--fixtures', args.fixtures] + list(extra))
    m = first_line(p, r'^origin (\d+)')
    if not m:
        sys.exit('rewind_bench: the origin did not start')
    return p, int(m.group(1))


def proxy(args, port, cache, *extra):
    p = start([args.proxy, '--url', f'http://127.0.0.1:{port}/live.m3u8', '--title', 'Home v Away',
               '--rewind-cache', cache] + list(extra))
    page = first_line(p, r'^page (\S+)')
    playlist = first_line(p, r'^playlist (\S+)')
    if not page or not playlist:
        sys.exit('rewind_bench: rivex-proxy printed no page or playlist line')
    return p, page.group(1), playlist.group(1)


def seek_run(args, display, rep, workdir):
    o, port = origin(args, '--window', '20', '--backlog', '30')
    cache = os.path.join(workdir, f'cache{rep}')
    px, page, _ = proxy(args, port, cache)
    env = dict(os.environ, DISPLAY=display, RIVEX_SHELL_ECHO_CONSOLE='1', QTWEBENGINE_DISABLE_SANDBOX='1')
    log = os.path.join(workdir, f'shell{rep}.log')
    shell = subprocess.Popen([args.shell, os.path.dirname(args.shell)], env=env, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=open(log, 'w'), text=True, start_new_session=True)
    shell.stdin.write(page + '\n')
    shell.stdin.close()

    def wait_log(pattern, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with open(log) as f:
                m = re.search(pattern, f.read())
            if m:
                return m
            time.sleep(0.05)
        return None
    zap = wait_log(r'first picture moving after (\d+) ms', 30)
    back = None
    if zap:
        time.sleep(10)
        wid = subprocess.run(['xdotool', 'search', '--name', 'Home v Away'], env=env, capture_output=True,
                             text=True).stdout.split()
        if wid:
            subprocess.run(['xdotool', 'windowfocus', wid[-1]], env=env, capture_output=True)
            time.sleep(0.3)
        subprocess.run(['xdotool', 'key', 'j'], env=env, capture_output=True)
        back = wait_log(r'moving at the new position after (\d+) ms \((-?[\d.]+) s\)', 15)
    stop(shell, px, o)
    return (int(zap.group(1)) if zap else None,
            int(back.group(1)) if back else None,
            float(back.group(2)) if back else None)


def folder_bytes(path):
    total = 0
    for dirpath, _, files in os.walk(path):
        for name in files:
            if not name.endswith('.lock'):
                try:
                    total += os.path.getsize(os.path.join(dirpath, name))
                except OSError:
                    pass
    return total


def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def cap_run(args, workdir):
    o, port = origin(args, '--window', '6', '--backlog', '6', '--speed', str(args.speed))
    cache = os.path.join(workdir, 'cap')
    cap = args.cap_mb * 1024 * 1024
    px, _, playlist = proxy(args, port, cache, '--rewind-max-mb', str(args.cap_mb))
    stream_seconds = args.minutes * 60
    wall = stream_seconds / args.speed
    cpu0 = cpu_seconds(px.pid)
    largest, samples, polls = 0, 0, 0
    t0 = time.monotonic()
    next_poll = t0
    while time.monotonic() - t0 < wall:
        now = time.monotonic()
        if now >= next_poll:
            # A player at the live edge asks for the list once per segment duration.
            urllib.request.urlopen(playlist, timeout=10).read()
            polls += 1
            next_poll = now + 2.0 / args.speed
        largest = max(largest, folder_bytes(cache))
        samples += 1
        time.sleep(0.05)
    time.sleep(2)  # the background's last segments
    largest = max(largest, folder_bytes(cache))
    cpu = cpu_seconds(px.pid) - cpu0
    kept = folder_bytes(cache)
    stop(px, o)
    return {'cap': cap, 'largest': largest, 'kept': kept, 'samples': samples, 'polls': polls,
            'cpu': cpu, 'minutes': args.minutes}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    build = os.environ.get('ZAP_BUILD_DIR', os.path.join(ROOT, 'build'))
    ap.add_argument('--proxy', default=os.path.join(build, 'tools/rivex_proxy/rivex-proxy'))
    ap.add_argument('--shell', default=os.path.join(build, 'player_shell/rivex-player-shell'))
    ap.add_argument('--fixtures', default=os.path.join(os.environ.get('ZAP_FIXTURES', '/tmp/tarvo-zap-fixtures'), 'v720'))
    ap.add_argument('--reps', type=int, default=5)
    ap.add_argument('--minutes', type=float, default=20)
    ap.add_argument('--speed', type=float, default=20)
    ap.add_argument('--cap-mb', type=int, default=150)
    args = ap.parse_args()
    if not os.path.isdir(args.fixtures):
        subprocess.run([os.path.join(ROOT, 'bench/zap/origin/make-fixtures.sh')], check=True)
    workdir = tempfile.mkdtemp(prefix='rewind-bench-')
    xvfb = subprocess.Popen(['Xvfb', ':73', '-screen', '0', '1280x720x24'], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    time.sleep(1)
    try:
        runs = [seek_run(args, ':73', rep, workdir) for rep in range(args.reps)]
    finally:
        xvfb.terminate()
    cap = cap_run(args, workdir)

    zaps = [z for z, _, _ in runs if z is not None]
    backs = [b for _, b, _ in runs if b is not None]
    print(f'rewind bench, {args.reps} windows; logs in {workdir}')
    for i, (z, b, by) in enumerate(runs):
        print(f'  run {i}: zap {z} ms, back {by} s: moving after {b} ms')
    if zaps and backs:
        ratio = statistics.median(backs) / statistics.median(zaps)
        print(f'back 30 s: median {statistics.median(backs):.0f} ms; zap: median {statistics.median(zaps):.0f} ms; '
              f'ratio {ratio:.2f} (goal <= 1.0: {"met" if ratio <= 1.0 else "MISSED"})')
    else:
        print('back 30 s: no measurement (see the shell logs)')
    mb = 1024 * 1024
    print(f'cache over {cap["minutes"]:.0f} min of stream at {args.speed:g}x: largest {cap["largest"] / mb:.1f} MB, '
          f'cap {cap["cap"] / mb:.1f} MB, {cap["samples"]} samples, kept at the end {cap["kept"] / mb:.1f} MB '
          f'(goal: never above the cap: {"met" if cap["largest"] <= cap["cap"] else "MISSED"})')
    print(f'background fetch CPU: {cap["cpu"]:.2f} s for {cap["minutes"]:.0f} min of stream = '
          f'{cap["cpu"] / cap["minutes"] * 1000:.0f} ms per minute of stream ({cap["polls"]} list requests)')
    shutil.rmtree(os.path.join(workdir, 'cap'), ignore_errors=True)


if __name__ == '__main__':
    main()
