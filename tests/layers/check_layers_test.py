#!/usr/bin/env python3
"""check_layers.py on small trees made for each rule: a tree that keeps the
rules passes, and each kind of break makes it fail with that rule named.

    check_layers_test.py   (run by ctest; finds check_layers.py beside it)
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_layers.py')

# A tree that keeps every rule: the seam at the engine's root, the layers in
# order, a widget, the window over both, the operating-system layer.
GOOD = {
    'engine/front_end.h': '#pragma once\n#include <QString>\n',
    'engine/link/log.h': '#pragma once\n#include "engine/front_end.h"\n#include "os/port.h"\n',
    'engine/link/log.cpp': '#include "engine/link/log.h"\n#include <QtCore/QStringList>\n',
    'engine/device/decode.h': '#pragma once\n#include "engine/link/log.h"\n',
    'engine/device/decode.cpp': '#include "engine/device/decode.h"\n#include <cstdint>\n',
    'engine/control/modes.cpp': '#include "engine/device/decode.h"\n#include "engine/link/log.h"\n',
    'widgets/memo.h': '#pragma once\n#include <QWidget>\n#include "os/port.h"\n',
    'ui/form.h': '#pragma once\n#include "widgets/memo.h"\n#include "engine/front_end.h"\n',
    'ui/form.cpp': '#include "ui/form.h"\n#include "engine/control/modes.h"\n',
    'engine/control/modes.h': '#pragma once\n',
    'engine/device/registers.h': '#pragma once\n',
    'engine/control/gate.h': '#pragma once\n',
    'ui/look.h': '#pragma once\n',
    'os/port.h': '#pragma once\n',
    'app/main.cpp': '#include "ui/form.h"\n#include "cli/run.h"\n',
    'cli/run.h': '#pragma once\n#include "engine/front_end.h"\n#include <QString>\n',
}


def make_tree(base, files):
    for rel, text in files.items():
        path = os.path.join(base, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)


class CheckLayers(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.qt = os.path.join(self.dir.name, 'qtcore')
        make_tree(self.qt, {'QString': '', 'QStringList': ''})

    def tearDown(self):
        self.dir.cleanup()

    def run_on(self, files):
        src = os.path.join(self.dir.name, 'src')
        make_tree(src, files)
        r = subprocess.run([sys.executable, CHECKER, src, '--qt-core', self.qt],
                           capture_output=True, text=True, timeout=60)
        return r.returncode, r.stdout

    def assertBreaks(self, changes, rule, where):
        files = dict(GOOD)
        files.update(changes)
        code, out = self.run_on(files)
        self.assertEqual(code, 1, out)
        self.assertIn('%s: %s: ' % (where, rule), out)
        # Only that rule is broken.
        summary = out.strip().splitlines()[-1]
        for other in ('engine-ui', 'engine-qt', 'engine-twin', 'engine-layers', 'widgets-up', 'cli-window',
                      'loop'):
            self.assertIn('%s %d' % (other, 1 if other == rule else 0), summary, out)

    def test_a_tree_that_keeps_the_rules_passes(self):
        code, out = self.run_on(GOOD)
        self.assertEqual(code, 0, out)
        self.assertIn('16 files; breaks: engine-ui 0', out)

    def test_engine_including_the_window_fails(self):
        self.assertBreaks({'engine/control/modes.cpp': '#include "ui/look.h"\n'},
                          'engine-ui', 'engine/control/modes.cpp:1')

    def test_engine_including_a_widget_fails(self):
        self.assertBreaks({'engine/device/decode.cpp': '#include <cstdint>\n#include "widgets/memo.h"\n'},
                          'engine-ui', 'engine/device/decode.cpp:2')

    def test_engine_including_a_gui_header_fails(self):
        self.assertBreaks({'engine/link/log.h': '#pragma once\n#include <QColor>\n'},
                          'engine-qt', 'engine/link/log.h:2')
        self.assertBreaks({'engine/link/log.h': '#pragma once\n#include <QtWidgets/QLabel>\n'},
                          'engine-qt', 'engine/link/log.h:2')

    def test_engine_including_a_system_twin_fails(self):
        self.assertBreaks({'engine/link/log.cpp': '#include "os/linux/serial.h"\n',
                           'os/linux/serial.h': '#pragma once\n'},
                          'engine-twin', 'engine/link/log.cpp:1')

    def test_a_lower_engine_layer_including_a_higher_one_fails(self):
        self.assertBreaks({'engine/link/log.cpp': '#include "engine/device/registers.h"\n'},
                          'engine-layers', 'engine/link/log.cpp:1')
        self.assertBreaks({'engine/front_end.h': '#pragma once\n#include "engine/control/gate.h"\n'},
                          'engine-layers', 'engine/front_end.h:2')

    def test_a_widget_including_the_engine_fails(self):
        self.assertBreaks({'widgets/memo.cpp': '#include "widgets/memo.h"\n#include "engine/link/log.h"\n'},
                          'widgets-up', 'widgets/memo.cpp:2')

    def test_engine_including_the_command_line_fails(self):
        self.assertBreaks({'engine/control/modes.cpp': '#include "cli/run.h"\n'},
                          'engine-ui', 'engine/control/modes.cpp:1')

    def test_the_command_line_including_the_window_or_a_gui_header_fails(self):
        self.assertBreaks({'cli/run.cpp': '#include "cli/run.h"\n#include "ui/look.h"\n'},
                          'cli-window', 'cli/run.cpp:2')
        self.assertBreaks({'cli/run.cpp': '#include "widgets/memo.h"\n'}, 'cli-window', 'cli/run.cpp:1')
        self.assertBreaks({'cli/run.cpp': '#include <QGuiApplication>\n'}, 'cli-window', 'cli/run.cpp:1')

    def test_two_files_including_each_other_fail(self):
        # The shape of a formatter that routes: log.cpp includes the
        # sender's header, the sender includes the log's.
        code, out = self.run_on(dict(GOOD, **{
            'engine/link/send.h': '#pragma once\n',
            'engine/link/send.cpp': '#include "engine/link/send.h"\n#include "engine/link/log.h"\n',
            'engine/link/log.cpp': '#include "engine/link/log.h"\n#include "engine/link/send.h"\n',
        }))
        self.assertEqual(code, 1, out)
        self.assertIn('engine/link/log: loop: files include each other: '
                      'engine/link/log.cpp:2 includes "engine/link/send.h"; '
                      'engine/link/send.cpp:2 includes "engine/link/log.h"', out)
        self.assertIn('loop 1', out.strip().splitlines()[-1])

    def test_a_longer_loop_through_headers_fails_once(self):
        code, out = self.run_on(dict(GOOD, **{
            'os/a.h': '#pragma once\n#include "os/b.h"\n',
            'os/b.h': '#pragma once\n#include "c.h"\n',  # beside the includer
            'os/c.h': '#pragma once\n#include "os/a.h"\n',
        }))
        self.assertEqual(code, 1, out)
        self.assertIn('os/a: loop: files include each other: os/a.h:2 includes "os/b.h"; '
                      'os/b.h:2 includes "c.h"; os/c.h:2 includes "os/a.h"', out)
        self.assertIn('loop 1', out.strip().splitlines()[-1])

    def test_a_source_including_its_own_header_is_no_loop(self):
        code, out = self.run_on(dict(GOOD, **{'os/port.cpp': '#include "os/port.h"\n'}))
        self.assertEqual(code, 0, out)

    def test_report_prints_the_figures_without_failing(self):
        src = os.path.join(self.dir.name, 'src')
        make_tree(src, dict(GOOD, **{'engine/link/log.cpp': '#include "widgets/memo.h"\n'}))
        r = subprocess.run([sys.executable, CHECKER, src, '--qt-core', self.qt, '--report'],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn('engine-ui 1', r.stdout)

    def test_a_wrong_qt_folder_is_refused(self):
        src = os.path.join(self.dir.name, 'src')
        make_tree(src, GOOD)
        r = subprocess.run([sys.executable, CHECKER, src, '--qt-core', src],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 2, r.stdout)


if __name__ == '__main__':
    unittest.main(verbosity=2)
