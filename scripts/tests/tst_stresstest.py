#!/usr/bin/env python3
"""The stress runner leaves nothing running behind it, however it ends; it starts each run as
ctest does and reports how each failed run ended.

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
    def run_case(self, program, runs, parallel, stop=None, ignored=()):
        """Runs the runner over `program`, itself started with the signals `ignored` ignored (as
        a shell's background job starts with SIGINT and SIGQUIT ignored); with `stop`, sends that
        signal once the busy loops and `parallel` runs are going. Returns the runner's exit
        status, what it left running, and its report."""
        mark = uuid.uuid4().hex
        with tempfile.TemporaryDirectory() as build:
            with open(os.path.join(build, 'CTestTestfile.cmake'), 'w') as f:
                f.write(f'add_test(probe {" ".join(program)})\n')
            env = dict(os.environ, **{MARK: mark})

            def ignore():
                for s in ignored:
                    signal.signal(s, signal.SIG_IGN)

            report = open(os.path.join(build, 'report'), 'w+')
            runner = subprocess.Popen(
                [sys.executable, RUNNER, build, '^probe$', str(runs), str(parallel),
                 os.path.join(build, 'out')],
                env=env, stdout=report, stderr=subprocess.DEVNULL, preexec_fn=ignore)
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
                report.seek(0)
                return status, left, report.read()
            finally:
                report.close()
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
                status, left, _ = self.run_case(['/bin/sh', '-c', '"sleep 600; :"'], 6, 2, stop)
                self.assertEqual(left, [], 'processes left running')
                self.assertEqual(status, expected)

    def test_reports_runs_that_end_on_their_own(self):
        # (the run's program, the runner's status, what its report says of the failed runs)
        cases = [
            (['/bin/true'], 0, None),
            (['/bin/false'], 1, 'exit 1'),
            (['/bin/sh', '-c', '"exit 134"'], 1, 'exit 134'),
            # A run that a signal ended: named by the signal, not by a shell's 128 + number.
            (['/bin/sh', '-c', '"ulimit -c 0; kill -ABRT $$"'], 1, 'killed by SIGABRT'),
            (['/bin/sh', '-c', '"kill -KILL $$"'], 1, 'killed by SIGKILL'),
        ]
        for program, expected, named in cases:
            with self.subTest(program=' '.join(program)):
                status, left, report = self.run_case(program, 4, 2)
                self.assertEqual(left, [], 'processes left running')
                self.assertEqual(status, expected)
                failed = [line for line in report.splitlines() if line.startswith('  run ')]
                self.assertEqual(len(failed), 0 if named is None else 4, report)
                for line in failed:
                    self.assertIn(f': {named} after ', line)

    def test_runs_get_the_signal_handling_ctest_gives(self):
        # Each run finds every signal at its default action and none blocked, as under ctest,
        # even where the runner itself ignores some.
        check = ('"grep -Eq \'^SigIgn:[[:space:]]*0+$\' /proc/self/status && '
                 'grep -Eq \'^SigBlk:[[:space:]]*0+$\' /proc/self/status"')
        status, left, report = self.run_case(
            ['/bin/sh', '-c', check], 4, 2, ignored=(signal.SIGINT, signal.SIGQUIT, signal.SIGUSR1))
        self.assertEqual(left, [], 'processes left running')
        self.assertEqual(status, 0, report)


if __name__ == '__main__':
    unittest.main()
