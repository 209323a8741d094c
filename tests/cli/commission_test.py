#!/usr/bin/env python3
"""The README's commissioning script, taken from the README as it stands and
run as a user runs it, with the simulator playing three modules connected
one after another: each at its own address, rate and model, each to be
found, given the next address and 19200 baud, and read back.

    commission_test.py README.md     (TORV, TORV_SIM)
"""

import os
import re
import select
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from clitest import Sim, TORV, environment  # noqa: E402

README = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..', 'README.md')
MARK = '<!-- the commissioning script'

# The modules as they come off the shelf (address, rate, model), and what
# each is to become: the addresses from FIRST up, 19200 baud.
MODULES = [(3, 9600, 2), (7, 38400, 1), (12, 57600, 2)]
FIRST = 20


def readme_script():
    with open(README, encoding='utf-8') as f:
        text = f.read()
    at = text.index(MARK)
    m = re.compile(r'```sh\n(.*?)```', re.S).search(text, at)
    return m.group(1)


class ReadmeScript(unittest.TestCase):
    def test_three_modules_in_a_row(self):
        script = readme_script()
        self.assertLessEqual(len([l for l in script.splitlines() if l.strip() and not l.lstrip().startswith('#')]),
                             12, script)
        sim = Sim()
        work = tempfile.TemporaryDirectory(prefix='torv-commission-')
        try:
            path = os.path.join(work.name, 'commission.sh')
            with open(path, 'w') as f:
                f.write(script)
            env = environment()
            env['PATH'] = os.path.dirname(os.path.abspath(TORV)) + os.pathsep + env.get('PATH', '')
            # The script's own knob: a shorter search, so that the test does
            # not probe all 247 addresses at every rate.
            env['SEARCH'] = '--to 15 --delay 100'
            p = subprocess.Popen(['sh', path, sim.name, str(FIRST)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=env)
            out = b''
            for n, (addr, rate, model) in enumerate(MODULES, 1):
                prompt = ('Connect module %d' % n).encode()
                deadline = time.monotonic() + 120
                while prompt not in out:
                    left = deadline - time.monotonic()
                    self.assertGreater(left, 0, out.decode())
                    if select.select([p.stdout], [], [], left)[0]:
                        chunk = os.read(p.stdout.fileno(), 4096)
                        if not chunk:
                            self.fail('the script ended early: %s %s' % (out.decode(), p.stderr.read().decode()))
                        out += chunk
                if n > 1:
                    self.assertCommissioned(sim, n - 1)
                # The next module on the line.
                sim.cmd('set addr %d' % addr)
                sim.cmd('set baud %d' % rate)
                sim.cmd('set model %d' % model)
                p.stdin.write(b'\n')
                p.stdin.flush()
            rest, err = p.communicate(timeout=120)
            out += rest
            self.assertEqual(p.returncode, 0, (out + err).decode())
            self.assertCommissioned(sim, len(MODULES))
            text = out.decode()
            self.assertEqual(text.count('ТОРВ-2И(EX)'), 2, text)
            self.assertEqual(text.count('ТОРВ-1И(EX)'), 1, text)
        finally:
            sim.close()
            work.cleanup()

    def assertCommissioned(self, sim, n):
        state = sim.state()
        self.assertEqual((state['addr'], state['rate']), (str(FIRST + n - 1), '19200'), state)
        # The last exchanges with it: the read that checked its new rate,
        # then the script's own read, both at the new address and 19200.
        log = sim.log()
        self.assertEqual([(e['rx'][:4], e['baud'], e['result']) for e in log[-2:]],
                         [('%02X03' % (FIRST + n - 1), '19200', 'reply')] * 2)


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]], verbosity=2)
