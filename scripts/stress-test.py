#!/usr/bin/env python3
"""Runs one registered test many times, several at once, beside a busy loop on every core.

A test that works in real time (the audio tests, the first layout, the executable) must give the
same result on a busy machine; this is how to show it before calling it done:

    scripts/stress-test.py build-tsan '^tst_levelmeters$' 48 8 /tmp/stress-levelmeters

Each run gets the command and environment that ctest gives the test (sanitizer options
included), ctest's signal handling (every signal at its default action, none blocked) and a home
folder of its own, copied from the test's, so that parallel runs share no settings, runtime or
temporary files. Each run's output goes to OUTDIR/runNNN.log. Exits 1 when any run failed; a run
that a signal ended is reported by that signal's name.

The busy loops and the runs end with the script, however it ends: SIGTERM, SIGHUP and SIGINT (what
`timeout`, a closed terminal and Ctrl+C send) end the runs in progress and the loops before the
script exits with 128 + the signal's number. Even a script killed outright takes them with it
rather than leaving them to keep the machine busy: every busy loop is started under
`setpriv --pdeathsig KILL`, and every run is led by a process of its own started under
`setpriv --pdeathsig TERM`, which on that signal kills the run's whole process group.
"""
import concurrent.futures
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import threading
import time

# Each child is signalled by the kernel when the thread that started it ends, which for the busy
# loops is the script's main thread and for a run the worker thread waiting for it. A run is led
# by this script itself (lead_run below), so that the programs a test starts go too.
DIE_WITH_SCRIPT = ['setpriv', '--pdeathsig', 'KILL', '--']
LEAD_RUN = '--lead-run'
RUN_DIES_WITH_SCRIPT = ['setpriv', '--pdeathsig', 'TERM', '--', sys.executable,
                        os.path.abspath(__file__), LEAD_RUN, '--']


def lead_run(cmd):
    """Leads one run, as the leader of its process group: starts the test as ctest starts it,
    kills the whole group when the script's end sends SIGTERM, and otherwise ends as the test
    ended, by the same signal when a signal ended it."""

    def end_group(_signum, _frame):
        os.killpg(0, signal.SIGKILL)

    def as_ctest_starts_it():
        # The leader's own dispositions (a shell's background job ignores SIGINT and SIGQUIT,
        # Python ignores SIGPIPE) and mask are not the test's.
        for s in signal.valid_signals():
            if s not in (signal.SIGKILL, signal.SIGSTOP):
                try:
                    signal.signal(s, signal.SIG_DFL)
                except (OSError, ValueError):
                    pass
        signal.pthread_sigmask(signal.SIG_SETMASK, [])

    signal.signal(signal.SIGTERM, end_group)
    test = subprocess.Popen(cmd, preexec_fn=as_ctest_starts_it)
    status = test.wait()
    if status < 0:
        # Ended by a signal: end by it too, without a core file of our own.
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        if -status not in (signal.SIGKILL, signal.SIGSTOP):
            signal.signal(-status, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, [-status])
        os.kill(os.getpid(), -status)
        return 128 - status
    return status


def describe(status):
    """A run's outcome as the report names it."""
    if status == 'timeout':
        return 'timed out'
    if isinstance(status, int) and status < 0:
        try:
            return f'killed by {signal.Signals(-status).name}'
        except ValueError:
            return f'killed by signal {-status}'
    return f'exit {status}'


class Stopped(Exception):
    """A signal asked the script to end."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def on_signal(signum, _frame):
    raise Stopped(signum)


class Children:
    """The runs in progress, each the leader of a process group of its own, so that a stop ends
    whatever a run started too."""

    def __init__(self):
        self._lock = threading.Lock()
        self._running = set()
        self.stopping = False

    def start(self, cmd, **kwargs):
        with self._lock:
            if self.stopping:
                return None
            p = subprocess.Popen(RUN_DIES_WITH_SCRIPT + cmd, start_new_session=True, **kwargs)
            self._running.add(p)
            return p

    def done(self, p):
        with self._lock:
            self._running.discard(p)

    @staticmethod
    def kill_group(p):
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def stop_all(self):
        with self._lock:
            self.stopping = True
            running = list(self._running)
        for p in running:
            self.kill_group(p)


def test_invocation(build, regex):
    info = json.loads(
        subprocess.check_output(['ctest', '--show-only=json-v1', '-R', regex], cwd=build))
    tests = info['tests']
    if len(tests) != 1:
        sys.exit(f'{regex} names {len(tests)} tests: {[t["name"] for t in tests]}')
    t = tests[0]
    env = dict(os.environ)
    cwd = build
    timeout = 600
    for p in t.get('properties', []):
        if p['name'] == 'ENVIRONMENT':
            for kv in p['value']:
                k, v = kv.split('=', 1)
                env[k] = v
        elif p['name'] == 'WORKING_DIRECTORY':
            cwd = p['value']
        elif p['name'] == 'TIMEOUT':
            timeout = p['value']
    for p in t.get('properties', []):
        if p['name'] == 'ENVIRONMENT_MODIFICATION':
            for m in p['value']:
                k, rest = m.split('=', 1)
                op, val = rest.split(':', 1)
                if op == 'string_append':
                    env[k] = env.get(k, '') + val
                elif op in ('reset', 'set'):
                    env[k] = val
                else:
                    sys.exit(f'unhandled environment modification {m}')
    return t['name'], t['command'], env, cwd, timeout


def main():
    if len(sys.argv) > 2 and sys.argv[1] == LEAD_RUN and sys.argv[2] == '--':
        sys.exit(lead_run(sys.argv[3:]))
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    build, regex, runs, parallel, out = sys.argv[1:]
    runs, parallel = int(runs), int(parallel)
    name, cmd, env, cwd, timeout = test_invocation(build, regex)
    os.makedirs(out, exist_ok=True)
    home = env.get('TARNWELL_TEST_HOME')
    children = Children()

    def one(i):
        start = time.time()
        e = dict(env)
        if home:
            mine = f'{out}/home{i:03d}'
            shutil.rmtree(mine, ignore_errors=True)
            shutil.copytree(home, mine, symlinks=True)
            if os.path.isdir(f'{mine}/runtime'):
                os.chmod(f'{mine}/runtime', 0o700)
            for k, v in env.items():
                if v.startswith(home):
                    e[k] = mine + v[len(home):]
        with open(f'{out}/run{i:03d}.log', 'w') as f:
            p = children.start(cmd, cwd=cwd, env=e, stdout=f, stderr=subprocess.STDOUT)
            if p is None:
                return i, 'stopped', time.time() - start
            try:
                rc = p.wait(timeout=float(timeout))
            except subprocess.TimeoutExpired:
                children.kill_group(p)
                p.wait()
                rc = 'timeout'
            children.done(p)
        return i, rc, time.time() - start

    for s in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(s, on_signal)
    busy = []
    results = []
    pool = concurrent.futures.ThreadPoolExecutor(parallel)
    try:
        for _ in range(os.cpu_count() or 1):
            busy.append(subprocess.Popen(DIE_WITH_SCRIPT + ['sh', '-c', 'while :; do :; done']))
        results = list(pool.map(one, range(runs)))
    except Stopped as stop:
        print(f'{name}: stopped by signal {stop.signum}', file=sys.stderr)
        sys.exit(128 + stop.signum)
    finally:
        # A second signal during the clean-up must not cut it short.
        for s in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            signal.signal(s, signal.SIG_IGN)
        children.stop_all()
        for b in busy:
            b.kill()
        for b in busy:
            b.wait()
        pool.shutdown(wait=True, cancel_futures=True)
    failed = [r for r in results if r[1] != 0]
    times = [r[2] for r in results]
    print(f'{name}: {len(results)} runs, {parallel} at a time, beside {len(busy)} busy loops: '
          f'{len(failed)} failed; {min(times):.0f}-{max(times):.0f} s a run')
    for i, rc, dt in failed:
        print(f'  run {i}: {describe(rc)} after {dt:.0f} s, see {out}/run{i:03d}.log')
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
