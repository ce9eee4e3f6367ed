#!/usr/bin/env python3
"""The stress runner leaves nothing running behind it, however it ends.

Each case runs scripts/stress-test.py for real against a build folder of its own whose one test is
a plain program, lets it start its busy loops and its runs, ends it (a signal, or its own end) and
then lists every process still carrying the case's mark in its environment: the mark reaches the
busy loops, the runs and whatever they start, since each inherits the script's environment.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'stress-test.py')
MARK = 'TARNWELL_STRESS_MARK'
# Generous: the machine may be busy with other tests; every wait below ends on a condition.
PATIENCE = 120.0


def marked_processes(mark, exclude=()):
    found = []
    needle = f'{MARK}={mark}'.encode() + b'\0'
    for entry in os.listdir('/proc'):
        if not entry.isdigit() or int(entry) in exclude:
            continue
        try:
            with open(f'/proc/{entry}/environ', 'rb') as f:
                if needle in f.read():
                    with open(f'/proc/{entry}/cmdline', 'rb') as c:
                        found.append((int(entry), c.read().replace(b'\0', b' ').decode()))
        except OSError:
            continue  # gone meanwhile, or a zombie
    return found


def wait_for(condition, what):
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f'gave up waiting for {what}')


class StressRunnerEnds(unittest.TestCase):
    def run_case(self, program, runs, parallel, stop=None):
        """Runs the runner over `program`; with `stop`, sends that signal once the busy loops and
        `parallel` runs are going. Returns the runner's exit status and what it left running."""
        mark = uuid.uuid4().hex
        with tempfile.TemporaryDirectory() as build:
            with open(os.path.join(build, 'CTestTestfile.cmake'), 'w') as f:
                f.write(f'add_test(probe {" ".join(program)})\n')
            env = dict(os.environ, **{MARK: mark})
            runner = subprocess.Popen(
                [sys.executable, RUNNER, build, '^probe$', str(runs), str(parallel),
                 os.path.join(build, 'out')],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                if stop is not None:
                    loops = os.cpu_count() or 1

                    def started():
                        procs = marked_processes(mark, exclude={runner.pid})
                        busy = sum('while :; do :; done' in cmd for _, cmd in procs)
                        probes = sum(cmd.startswith(program[0]) for _, cmd in procs)
                        return busy == loops and probes == parallel

                    wait_for(started, 'the busy loops and runs to start')
                    runner.send_signal(stop)
                status = runner.wait(timeout=PATIENCE)
                # Children killed at the runner's end may take a moment to go.
                left = []
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline:
                    left = marked_processes(mark)
                    if not left:
                        break
                    time.sleep(0.05)
                return status, left
            finally:
                if runner.poll() is None:
                    runner.kill()
                    runner.wait()
                for pid, _ in marked_processes(mark):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass

    def test_ends_everything_it_started(self):
        # (signal, the runner's exit status); None: the runs end on their own.
        cases = [
            (signal.SIGTERM, 128 + signal.SIGTERM),
            (signal.SIGHUP, 128 + signal.SIGHUP),
            (signal.SIGINT, 128 + signal.SIGINT),
            (signal.SIGKILL, -signal.SIGKILL),
        ]
        for stop, expected in cases:
            with self.subTest(signal=stop.name):
                # A run that starts a program of its own, which must go with it.
                status, left = self.run_case(['/bin/sh', '-c', '"sleep 600; :"'], 6, 2, stop)
                self.assertEqual(left, [], 'processes left running')
                self.assertEqual(status, expected)

    def test_reports_runs_that_end_on_their_own(self):
        for program, expected in [(['/bin/true'], 0), (['/bin/false'], 1)]:
            with self.subTest(program=program[0]):
                status, left = self.run_case(program, 4, 2)
                self.assertEqual(left, [], 'processes left running')
                self.assertEqual(status, expected)


if __name__ == '__main__':
    unittest.main()
