#!/usr/bin/env python3
"""Runs one registered test many times, several at once, beside a busy loop on every core.

A test that works in real time (the audio tests, the first layout, the executable) must give the
same result on a busy machine; this is how to show it before calling it done:

    scripts/stress-test.py build-tsan '^tst_levelmeters$' 48 8 /tmp/stress-levelmeters

Each run gets the command and environment that ctest gives the test (sanitizer options
included) and a home folder of its own, copied from the test's, so that parallel runs share no
settings, runtime or temporary files. Each run's output goes to OUTDIR/runNNN.log. The busy loops
end with the script, however it ends. Exits 1 when any run failed.
"""
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import time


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
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    build, regex, runs, parallel, out = sys.argv[1:]
    runs, parallel = int(runs), int(parallel)
    name, cmd, env, cwd, timeout = test_invocation(build, regex)
    os.makedirs(out, exist_ok=True)
    home = env.get('TARNWELL_TEST_HOME')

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
            try:
                rc = subprocess.run(cmd, cwd=cwd, env=e, stdout=f, stderr=subprocess.STDOUT,
                                    timeout=timeout).returncode
            except subprocess.TimeoutExpired:
                rc = 'timeout'
        return i, rc, time.time() - start

    busy = [subprocess.Popen(['sh', '-c', 'while :; do :; done'])
            for _ in range(os.cpu_count() or 1)]
    results = []
    try:
        with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
            results = list(pool.map(one, range(runs)))
    finally:
        for b in busy:
            b.kill()
        for b in busy:
            b.wait()
    failed = [r for r in results if r[1] != 0]
    times = [r[2] for r in results]
    print(f'{name}: {len(results)} runs, {parallel} at a time, beside {len(busy)} busy loops: '
          f'{len(failed)} failed; {min(times):.0f}-{max(times):.0f} s a run')
    for i, rc, dt in failed:
        print(f'  run {i}: exit {rc} after {dt:.0f} s, see {out}/run{i:03d}.log')
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
