#!/usr/bin/env python3
"""The bash completion of torv (data/completion/torv.bash) in a real bash:
what it offers at each place, and that it offers every command and option
that --help lists.

    completion_test.py COMPLETION     (TORV)
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from clitest import TORV, Sim, environment  # noqa: E402

COMPLETION = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), '..', '..', 'data', 'completion', 'torv.bash')


def offered(*words):
    """What the completion offers for the line `torv WORDS`, the last word
    being the one under the cursor."""
    line = [os.path.abspath(TORV)] + list(words)
    script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _torv; '
              'printf "%s\\n" "${COMPREPLY[@]}"')
    r = subprocess.run(['bash', '--norc', '-c', script, 'bash', COMPLETION] + line, capture_output=True, text=True,
                       timeout=60, env=environment(), check=True)
    return [w for w in r.stdout.split('\n') if w]


def help_text():
    return subprocess.run([TORV, '--help'], capture_output=True, text=True, timeout=60, check=True).stdout


class Completion(unittest.TestCase):
    def test_each_place_offers_its_words(self):
        self.assertEqual(offered('se'), ['search', 'set-address', 'set-baud', 'set-resistance', 'set-logic'])
        self.assertEqual(offered('poll', '--c'), ['--count'])
        self.assertEqual(offered('search', '--a'), ['--all-rates'])  # no --address for a search
        self.assertEqual(offered('read', '--port', 'x', '--baud', '38'), ['38400'])
        self.assertEqual(offered('set-baud', '19'), ['19200'])
        self.assertEqual(offered('set-logic', '1', ''), ['closed', 'open'])
        self.assertEqual(offered('set-resistance', ''), ['1', '2'])
        self.assertEqual(offered('search', '--delay', '1'), ['100', '150'])
        self.assertEqual(offered('read', '--address', ''), [])
        self.assertEqual(offered('read', '--port', '/dev/nul'), ['/dev/null'])
        self.assertEqual(offered('poll', '--journal', '/dev/nul'), ['/dev/null'])  # a file name
        self.assertEqual(offered('--jo'), ['--journal'])

    def test_the_ports_come_from_the_list(self):
        sim = Sim()
        try:
            self.assertIn(sim.name, offered('read', '--port', sim.name[:4]))
        finally:
            sim.close()

    def test_every_command_and_option_of_the_help_is_offered(self):
        text = help_text()
        usage = re.findall(r'^(?:Usage: |       )torv (\S+)', text, re.M)
        commands = [w for w in usage if not w.startswith('-') and not w.startswith('[')]
        self.assertEqual(len(commands), 8, usage)
        top = offered('')
        for c in commands:
            self.assertIn(c, top)
        options = text[text.index('\nOptions:\n'):text.index('\n\n', text.index('\nOptions:\n') + 1)]
        flags = re.findall(r'(?:^  |, )(-[-\w]+)', options, re.M)
        self.assertIn('--json', flags)
        for flag in flags:
            where = offered('read', '') + top
            self.assertIn(flag, where)
        block = text[text.index('\nCommands:\n'):text.index('\nOptions:\n')]
        command = None
        for line in block.splitlines():
            m = re.match(r'^  (\S+)', line)
            if m and not m.group(1).startswith('-'):
                command = m.group(1)
            for flag in re.findall(r'^    (-[-\w]+)|, (-[-\w]+)', line):
                flag = flag[0] or flag[1]
                self.assertIn(flag, offered(command, '--'), (command, flag))


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]], verbosity=2)
