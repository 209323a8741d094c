#!/usr/bin/env python3
"""The command line's commands run as a user runs them, against the module
simulator on a pseudo-terminal, through the program's real serial layer.

    cli_test.py [CLASS]       (ctest runs one class per test; TORV, TORV_SIM)
"""

import csv
import fcntl
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from clitest import (ISO_TIME, Sim, TORV, children, environment, port_is_free, torv,  # noqa: E402
                     wait_for)

READ_9600 = 'F7030000000C5159'


class CliCase(unittest.TestCase):
    sim_args = ()

    def setUp(self):
        self.sim = Sim(*self.sim_args)

    def tearDown(self):
        self.sim.close()

    def run_torv(self, *args, **kw):
        return torv(*args, '--port', self.sim.name, **kw)

    def json_of(self, r):
        lines = r.out.splitlines()
        self.assertEqual(len(lines), 1, r)
        return json.loads(lines[0])


class CliRead(CliCase):
    sim_args = ('--loop2', 'alarm:125', '--logic', '1')

    def test_read_prints_the_grids_rows_and_sends_the_windows_request(self):
        r = self.run_torv('read')
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.err, '')
        rows = r.out.splitlines()
        self.assertEqual(rows[0].split(), ['ТИП', 'ТОРВ-2И(EX)'])
        self.assertTrue(rows[0].startswith('  ТИП  '), rows[0])
        self.assertIn('    ТРЕВОГА :  L = 0125м', rows[3])
        self.assertTrue(rows[3].startswith('  ШС2 :  СТАТУС'), rows[3])
        self.assertTrue(rows[4].startswith('  ШС1 :  ПОГОННОЕ R') and rows[4].endswith('    0.598'), rows[4])
        self.assertTrue(rows[5].endswith('    0.161'), rows[5])
        self.assertIn('ЛОГИКА РАБОТЫ ВЫХОДОВ "ПЦН-НОРМА" В РЕЖИМЕ <ТРЕВОГА>', rows[7])
        self.assertTrue(rows[8].endswith('ЗАМКНУТО') and 'РАЗОМКНУТО' not in rows[8], rows[8])
        self.assertTrue(rows[9].endswith('РАЗОМКНУТО'), rows[9])
        log = self.sim.wait_log(1)
        self.assertEqual([(e['rx'], e['baud'], e['result']) for e in log], [(READ_9600, '9600', 'reply')])

    def test_json_is_one_object_with_the_schema(self):
        r = self.run_torv('read', '--json', '-v')
        self.assertEqual(r.rc, 0, r)
        o = self.json_of(r)
        self.assertRegex(o['time'], ISO_TIME)
        self.assertEqual((o['command'], o['port'], o['address'], o['baud'], o['verdict']),
                         ('read', self.sim.name, 247, 9600, 'ok'))
        self.assertEqual((o['model'], o['device_type'], o['mode']), ('ТОРВ-2И(EX)', 3, 'latching'))
        self.assertEqual(o['loops'], [
            {'loop': 1, 'status': 'normal', 'status_code': 4, 'alarm_distance_m': None,
             'resistance_ohm_per_m': 0.598, 'logic': 'closed'},
            {'loop': 2, 'status': 'alarm', 'status_code': 2, 'alarm_distance_m': 125,
             'resistance_ohm_per_m': 0.161, 'logic': 'open'}])
        self.assertEqual(o['log'][0], 'TX : F7 03 00 00 00 0C 51 59 ')
        self.assertEqual(o['log'][-1], '   : ОК.')
        # -v: the log as the window shows it, on standard error only.
        self.assertEqual(r.err.splitlines(), o['log'])

    def test_a_one_loop_module_at_another_address_and_rate(self):
        self.sim.cmd('set model 1')
        self.sim.cmd('set addr 12')
        self.sim.cmd('set baud 57600')
        self.sim.cmd('set alarm 1 40')
        r = self.run_torv('read', '--address', '12', '--baud', '57600')
        self.assertEqual(r.rc, 0, r)
        rows = r.out.splitlines()
        self.assertEqual(rows[0].split(), ['ТИП', 'ТОРВ-1И(EX)'])
        self.assertTrue(rows[2].startswith('  ШС1 :  СТАТУС') and rows[2].endswith('    ТРЕВОГА :  L = 0040м'),
                        rows[2])
        self.assertTrue(rows[3].startswith('  ШС1 :  ПОГОННОЕ R'), rows[3])
        self.assertNotIn('ШС2', r.out)
        o = self.json_of(self.run_torv('read', '--address', '12', '--baud', '57600', '--json'))
        self.assertEqual([l['loop'] for l in o['loops']], [1])
        self.assertEqual(o['loops'][0]['alarm_distance_m'], 40)
        self.assertEqual([(e['rx'][:2], e['baud']) for e in self.sim.wait_log(2)], [('0C', '57600')] * 2)

    def test_a_device_path_is_a_port_too(self):
        r = torv('read', '--port', self.sim.path, '--json')
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(self.json_of(r)['port'], self.sim.path)


class CliFailures(CliCase):
    """Each way an exchange fails: its verdict, the exit status, the reason."""

    def test_each_kind_of_reply_gets_its_verdict_and_status(self):
        cases = [
            ('no-reply', 3, 'timeout', 'TIME OUT.'),
            ('bad-crc', 3, 'crc', 'CRC ERROR.'),
            ('truncated', 3, 'crc', 'CRC ERROR.'),
            ('wrong-count', 3, 'length', 'НЕВЕРНАЯ ДЛИНА ОТВЕТА.'),
            ('unknown-type', 3, 'id', 'НЕВЕРНЫЙ ID УСТРОЙСТВА.'),
            ('exception', 1, 'exception', 'ОШИБКА.'),
        ]
        for fault, status, verdict, line in cases:
            with self.subTest(fault=fault):
                self.sim.cmd('fault next %s' % fault)
                r = self.run_torv('read', '--json')
                self.assertEqual(r.rc, status, r)
                o = self.json_of(r)
                self.assertEqual(o['verdict'], verdict)
                self.assertEqual(o['log'][-1], '   : ' + line)
                self.assertEqual((o['model'], o['loops']), (None, []))
                self.assertEqual(r.err, 'torv: %s: %s\n' % (self.sim.name, line))
                # The text form prints nothing on standard output.
                self.sim.cmd('fault next %s' % fault)
                t = self.run_torv('read')
                self.assertEqual((t.rc, t.out), (status, ''), t)

    def test_a_write_without_reply_or_with_an_exception(self):
        self.sim.cmd('fault next no-reply')
        r = self.run_torv('set-address', '12')
        self.assertEqual(r.rc, 3, r)
        self.assertIn('TIME OUT.', r.err)
        # No reply, no check: the module took the address (the request did
        # reach it), the tool reports what it saw.
        self.assertEqual(len(self.sim.wait_log(1)), 1)
        self.sim.cmd('set addr 247')
        self.sim.cmd('fault next exception')
        r = self.run_torv('reset-alarm', '--json')
        self.assertEqual(r.rc, 1, r)
        self.assertEqual(self.json_of(r)['verdict'], 'exception')

    def test_a_port_that_cannot_be_opened_is_status_four_with_its_reason(self):
        holder = os.open(self.sim.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)  # as pyserial's exclusive open
            r = self.run_torv('read', '--json')
            self.assertEqual(r.rc, 4, r)
            o = self.json_of(r)
            self.assertEqual(o['verdict'], 'port')
            self.assertIn('   : ОШИБКА ОТКРЫТИЯ ПОРТА ' + self.sim.name, o['log'])
            self.assertIn('   : ПОРТ ЗАНЯТ ДРУГОЙ ПРОГРАММОЙ.', o['log'])
            self.assertIn('ПОРТ ЗАНЯТ ДРУГОЙ ПРОГРАММОЙ.', r.err)
            # Polling goes on past a port another program holds: each poll
            # is refused with its reason, 500 ms after the one before.
            p = self.run_torv('poll', '--count', '2', '--json')
            self.assertEqual(p.rc, 4, p)
            polls = [json.loads(line) for line in p.out.splitlines()]
            self.assertEqual([o.get('verdict') for o in polls], ['port', 'port', None])
            self.assertEqual((polls[-1]['counters']['port'], polls[-1]['counters']['requests']), (2, 2))
        finally:
            os.close(holder)
        self.assertEqual(self.sim.log(), [])
        self.assertEqual(self.run_torv('read').rc, 0)

    def test_ports_that_are_not_serial_devices_or_not_listed_are_refused(self):
        fd, plain = tempfile.mkstemp(prefix='torv-cli-')
        os.close(fd)
        try:
            cases = [
                ('/dev/null', 'not a serial line'),
                ('/dev/tty', 'not a serial line'),
                (plain, 'neither a device under /dev'),
                ('/dev/torv-no-such-port', 'No such file or directory'),
                ('torv-not-listed', "is neither in the port list"),
                ('null', "is neither in the port list"),
            ]
            for port, why in cases:
                with self.subTest(port=port):
                    r = torv('read', '--port', port)
                    self.assertEqual(r.rc, 4, r)
                    self.assertEqual(r.out, '')
                    self.assertIn(why, r.err)
                    self.assertTrue(r.err.startswith('torv: '), r.err)
        finally:
            os.unlink(plain)
        self.assertEqual(self.sim.log(), [])


class CliBadInput(CliCase):
    def test_bad_input_is_refused_with_status_two_and_nothing_sent(self):
        lines = [
            (['read', '--address', '0'], "option '--address' takes a slave address 1..247, not '0'"),
            (['read', '--address', '248'], "not '248'"),
            (['read', '--address', 'abc'], "not 'abc'"),
            (['read', '--baud', '12345'], "option '--baud' takes one of 1200 2400 4800 9600 14400 19200 38400 57600"),
            (['frobnicate'], "unknown command 'frobnicate'"),
            (['read', '--frobnicate'], "unknown option '--frobnicate'"),
            (['read', '--address'], "option '--address' needs N"),
            (['set-address'], 'set-address needs NEW'),
            (['set-address', '0'], "set-address takes a slave address 1..247, not '0'"),
            (['set-baud', '12345'], "set-baud takes one of"),
            (['set-resistance', '1', '0.160'], "set-resistance takes ohms per metre 0.161..0.999"),
            (['set-resistance', '1', '1.000'], "not '1.000'"),
            (['set-resistance', '3', '0.5'], "set-resistance takes the loop, 1 or 2"),
            (['set-logic', '1', 'shut'], "set-logic takes closed or open"),
            (['poll', '--count', 'x'], "option '--count' takes a number of readings from 1"),
            (['search', '--delay', '120'], "option '--delay' takes one of 100 150 200 250 300 350"),
            (['search', '--from', '9', '--to', '3'], "option '--from' (9) is above '--to' (3)"),
            (['read', '--count', '3'], "option '--count' is not one of 'read'"),
        ]
        for args, message in lines:
            with self.subTest(args=args):
                r = torv('--port', self.sim.name, *args)
                self.assertEqual(r.rc, 2, r)
                self.assertEqual(r.out, '')
                self.assertTrue(r.err.startswith('torv: '), r.err)
                self.assertIn(message, r.err)
                self.assertTrue(r.err.endswith("Try 'torv --help' for more information.\n"), r.err)
        # Nothing reached the module: the only request it ever logs is this read's.
        self.assertEqual(self.run_torv('read').rc, 0)
        self.assertEqual([e['rx'] for e in self.sim.wait_log(1)], [READ_9600])

    def test_help_lists_every_command_and_the_exit_statuses(self):
        r = torv('--help')
        self.assertEqual(r.rc, 0, r)
        for form in ('torv read [common options]', 'torv poll [--count N] [--interval MS]',
                     'torv search [--from A] [--to A] [--delay MS] [--all-rates]', 'torv set-address NEW',
                     'torv set-baud RATE [--no-follow]', 'torv set-resistance LOOP OHM_PER_M',
                     'torv set-logic LOOP closed|open', 'torv reset-alarm'):
            self.assertIn(form, r.out)
        exit_status = r.out[r.out.index('\nExit status:\n'):]
        for status in ('0', '1', '2', '3', '4', '130'):
            self.assertRegex(exit_status, r'\n  %s ' % status)
        self.assertIn('with --all-rates', r.out)


class CliPoll(CliCase):
    def test_poll_prints_each_reading_and_the_counters(self):
        self.sim.cmd('fault next no-reply')
        r = self.run_torv('poll', '--count', '3', '--interval', '100', '--json')
        self.assertEqual(r.rc, 3, r)  # its worst exchange
        objects = [json.loads(line) for line in r.out.splitlines()]
        self.assertEqual([o.get('verdict') for o in objects], ['timeout', 'ok', 'ok', None])
        self.assertEqual(objects[-1]['counters'], {
            'requests': 3, 'replies': 2, 'ok': 2, 'exception': 0, 'timeout': 1, 'crc': 0, 'length': 0, 'id': 0,
            'invalid': 0, 'port': 0, 'stale': 0, 'echo': 0})
        for o in objects:
            self.assertRegex(o['time'], ISO_TIME)
        log = self.sim.wait_log(3)
        self.assertEqual([e['rx'] for e in log], [READ_9600] * 3)
        # Each poll waits the interval after the exchange before it has ended
        # (a time-out of 350 ms for the first), not from its start (which
        # would give about 350 ms). The simulator's stamps are taken by a
        # process of its own and may each lag by a few milliseconds on a
        # loaded machine (seen: 448.2 ms under the address sanitizer on two
        # cores), hence the 25 ms allowed below the sum.
        gaps = [(int(b['rx_us']) - int(a['rx_us'])) / 1000 for a, b in zip(log, log[1:])]
        self.assertGreater(gaps[0], 350 + 100 - 25, gaps)
        self.assertGreater(gaps[1], 100 - 25, gaps)

    def test_text_readings_then_the_counters(self):
        r = self.run_torv('poll', '--count', '2')
        self.assertEqual(r.rc, 0, r)
        lines = r.out.splitlines()
        first = [l for l in lines if l.endswith('  ОК.')]
        self.assertEqual(len(first), 2, r.out)
        self.assertRegex(first[0].split('  ')[0], ISO_TIME)
        self.assertEqual(lines[-1], 'requests 2, replies 2: ok 2, exception 0, timeout 0, crc 0, length 0, id 0, '
                                    'invalid 0, port 0; stale bytes skipped in 0, echo learnt in 0')

    def _poll_then(self, sig, inside):
        p = subprocess.Popen(['bash', '-c', '"$0" poll --port "$1" --json; echo "status=$?" >&2', TORV,
                              self.sim.name], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment())
        try:
            if inside:
                # A request that gets no reply: the tool waits its 350 ms.
                self.sim.cmd('fault next no-reply')
                wait_for(lambda: any(e['fault'] == 'no-reply' for e in self.sim.log()), 20, 'unanswered request')
            else:
                wait_for(lambda: len(self.sim.log()) >= 2, 20, 'two polls')
            tool = children(p.pid)
            self.assertEqual(len(tool), 1)
            os.kill(tool[0], sig)
            out, err = p.communicate(timeout=20)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        return out.decode(), err.decode()

    def test_ctrl_c_mid_poll_releases_the_port_and_ends_with_130(self):
        for inside in (False, True):
            with self.subTest(inside_an_exchange=inside):
                out, err = self._poll_then(signal.SIGINT, inside)
                self.assertTrue(err.endswith('status=130\n'), err)
                objects = [json.loads(line) for line in out.splitlines()]
                self.assertIn('counters', objects[-1])
                self.assertTrue(port_is_free(self.sim.path))
                self.assertEqual(self.run_torv('read').rc, 0)

    def test_a_reader_that_goes_away_ends_the_poll(self):
        p = subprocess.Popen([TORV, 'poll', '--port', self.sim.name, '--interval', '50', '--json'],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=environment())
        try:
            self.assertEqual(json.loads(p.stdout.readline())['verdict'], 'ok')
            p.stdout.close()  # as `| head -1` does
            self.assertEqual(p.wait(timeout=20), 141)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.assertTrue(port_is_free(self.sim.path))

    def test_sigterm_ends_it_the_same_way(self):
        out, err = self._poll_then(signal.SIGTERM, False)
        self.assertTrue(err.endswith('status=143\n'), err)
        self.assertTrue(port_is_free(self.sim.path))


class CliSearch(CliCase):
    def test_search_prints_address_rate_and_model(self):
        self.sim.cmd('set addr 12')
        r = self.run_torv('search', '--to', '20', '--delay', '100')
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.out, '12 9600 ТОРВ-2И(EX)\n')
        probes = [e['rx'][:2] for e in self.sim.wait_log(12)]
        self.assertEqual(probes, ['%02X' % a for a in range(1, 13)])
        self.sim.cmd('set model 1')
        o = self.json_of(self.run_torv('search', '--from', '10', '--to', '20', '--json'))
        self.assertEqual((o['verdict'], o['address'], o['baud'], o['model'], o['device_type']),
                         ('found', 12, 9600, 'ТОРВ-1И(EX)', 4))

    def test_a_search_that_finds_nothing_is_status_one(self):
        r = self.run_torv('search', '--from', '1', '--to', '4', '--delay', '100')
        self.assertEqual(r.rc, 1, r)
        self.assertEqual(r.out, '')
        self.assertIn('ПРИБОР <ТОРВ-1И(2И)> НЕ ОБНАРУЖЕН... (addresses 1..4 at 9600 baud)', r.err)
        o = self.json_of(self.run_torv('search', '--from', '1', '--to', '2', '--delay', '100', '--json'))
        self.assertEqual((o['verdict'], o['address'], o['rates']), ('not-found', None, [9600]))

    def test_all_rates_finds_a_module_at_38400(self):
        self.sim.cmd('set addr 3')
        self.sim.cmd('set baud 38400')
        r = self.run_torv('search', '--to', '5', '--delay', '100', '--all-rates', '--json')
        self.assertEqual(r.rc, 0, r)
        o = self.json_of(r)
        self.assertEqual((o['address'], o['baud'], o['model']), (3, 38400, 'ТОРВ-2И(EX)'))
        log = self.sim.wait_log(5 + 5 + 3)
        # The given rate first, then the others from 57600 down.
        self.assertEqual([e['baud'] for e in log], ['9600'] * 5 + ['57600'] * 5 + ['38400'] * 3)
        self.assertEqual([e['result'] for e in log[:10]], ['wrong-rate'] * 10)
        self.assertEqual(log[-1]['result'], 'reply')
        # Each unanswered probe waited its delay before the next went out
        # (with the 25 ms the simulator's stamps may lag, as above: without
        # the wait the probes come about 9 ms apart).
        for a, b in zip(log[:4], log[1:5]):
            self.assertGreater(int(b['rx_us']) - int(a['rx_us']), (100 - 25) * 1000)


class CliWrites(CliCase):
    def test_set_address_follows_the_module_and_checks_there(self):
        r = self.run_torv('set-address', '12', '--json')
        self.assertEqual(r.rc, 0, r)
        o = self.json_of(r)
        self.assertEqual((o['command'], o['address'], o['new_address'], o['verdict']), ('set-address', 247, 12, 'ok'))
        self.assertEqual((o['verify']['address'], o['verify']['verdict']), (12, 'ok'))
        self.assertEqual(self.sim.state()['addr'], '12')
        self.assertEqual([e['rx'][:4] for e in self.sim.wait_log(2)], ['F706', '0C03'])

    def test_set_baud_follows_unless_told_not_to(self):
        r = self.run_torv('set-baud', '19200')
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.out.splitlines()[0], 'ОК.')
        self.assertIn('ТОРВ-2И(EX)', r.out)
        self.assertEqual(self.sim.state()['rate'], '19200')
        log = self.sim.wait_log(2)
        self.assertEqual([(e['rx'], e['baud']) for e in log], [('F70600020006BC9E', '9600'), (READ_9600, '19200')])
        r = torv('set-baud', '9600', '--no-follow', '--baud', '19200', '--port', self.sim.name, '--json')
        self.assertEqual(r.rc, 0, r)
        self.assertIsNone(self.json_of(r)['verify'])
        self.assertEqual(self.sim.state()['rate'], '9600')
        self.assertEqual(len(self.sim.wait_log(3)), 3)  # no read after it
        self.assertEqual(self.run_torv('read').rc, 0)

    def test_resistance_logic_and_alarm_reset(self):
        r = self.run_torv('set-resistance', '2', '0.5')
        self.assertEqual((r.rc, r.out), (0, 'ОК.\n'), r)
        self.assertEqual(float(self.sim.state()['res2']), 0.5)
        # ШС2's output stands closed; setting ШС1's keeps it so, as the
        # window's buttons would.
        self.sim.cmd('set logic 2')
        r = self.run_torv('set-logic', '1', 'closed', '-v')
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(self.sim.state()['logic'], '3')
        self.assertIn('TX : F7 06 00 0B 03 00 EC 6E ', r.err.splitlines())
        r = self.run_torv('set-logic', '2', 'open')
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(self.sim.state()['logic'], '1')
        # A latched alarm stays after its cause has gone, until the reset.
        self.sim.cmd('set latch on')
        self.sim.cmd('set alarm 1 40')
        self.sim.cmd('clear 1')
        self.assertEqual(self.sim.state()['loop1'], 'alarm')
        r = self.run_torv('reset-alarm')
        self.assertEqual((r.rc, r.out), (0, 'ОК.\n'), r)
        self.assertEqual(self.sim.state()['loop1'], 'normal')

    def test_set_logic_on_a_one_loop_module(self):
        self.sim.cmd('set model 1')
        r = self.run_torv('set-logic', '1', 'closed')
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(self.sim.state()['logic'], '1')


class CliLineRules(CliCase):
    """The rules of a real line hold for the command line as for the window:
    behind an adapter that echoes what the PC sends, a reply counts only
    for its own request."""

    def test_an_echoing_adapter_gives_the_same_verdicts(self):
        self.sim.cmd('set echo on')
        o = self.json_of(self.run_torv('read', '--json'))
        self.assertEqual(o['verdict'], 'ok')
        self.assertIn('   : АДАПТЕР ВОЗВРАЩАЕТ ПЕРЕДАННОЕ; ЭХО ОТБРАСЫВАЕТСЯ.', o['log'])
        r = self.run_torv('set-address', '12')
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(self.sim.state()['addr'], '12')
        polls = [json.loads(line) for line in self.run_torv('poll', '--count', '2', '--address', '12', '--json',
                                                            '--interval', '50').out.splitlines()]
        self.assertEqual([o.get('verdict') for o in polls], ['ok', 'ok', None])
        self.assertEqual(polls[-1]['counters']['echo'], 1)  # learnt once per port choice
        # With no module behind the adapter, its echo is no reply. (A read's
        # and a probe's echo tell themselves by their bytes; a lone write's
        # copy is told by its timing, which the engine's own tests hold.)
        self.sim.cmd('set module off')
        o = self.json_of(self.run_torv('read', '--address', '12', '--json'))
        self.assertEqual(o['verdict'], 'timeout', o)
        r = self.run_torv('search', '--to', '3', '--delay', '100')
        self.assertEqual((r.rc, r.out), (1, ''), r)


class CliJournal(CliCase):
    """--journal with the commands: the same journal as the window's."""

    HEADER = ['seq', 'time', 'mono_ms', 'port', 'baud', 'request', 'reply', 'verdict', 'duration_ms', 'note']

    def setUp(self):
        super().setUp()
        self.dir = tempfile.TemporaryDirectory(prefix='torv-journal-')
        self.path = os.path.join(self.dir.name, 'bus.csv')

    def tearDown(self):
        self.dir.cleanup()
        super().tearDown()

    def rows(self):
        with open(self.path, newline='', encoding='utf-8') as f:
            rows = list(csv.reader(f))
        self.assertEqual(rows[0], self.HEADER)
        return rows[1:]

    def test_every_exchange_of_a_poll_is_a_line_numbered_on_across_runs(self):
        self.sim.cmd('fault next no-reply')
        r = self.run_torv('poll', '--count', '3', '--interval', '50', '--journal', self.path)
        self.assertEqual(r.rc, 3, r)
        rows = self.rows()
        self.assertEqual([row[7] for row in rows], ['timeout', 'ok', 'ok'])
        log = self.sim.wait_log(3)
        for row, entry in zip(rows, log):
            self.assertRegex(row[1], ISO_TIME)
            self.assertEqual(row[3], self.sim.name)
            self.assertEqual(row[4], '9600')
            self.assertEqual(row[5].replace(' ', ''), entry['rx'])
            self.assertEqual(row[6].replace(' ', ''), entry['tx'] if entry['fault'] == 'none' else '')
        self.assertEqual(rows[0][9], 'TIME OUT.')
        self.assertEqual(rows[1][9], 'ОК.')
        self.assertGreaterEqual(float(rows[0][8]), 350)
        # Another command on the same file: no second header, the numbers go on.
        r = self.run_torv('read', '--journal', self.path)
        self.assertEqual(r.rc, 0, r)
        rows = self.rows()
        self.assertEqual([int(row[0]) for row in rows], [1, 2, 3, 4])
        self.assertEqual(rows[3][7], 'ok')

    def test_a_file_that_cannot_be_used_stops_the_command_before_anything_is_sent(self):
        for path, reason in ((self.dir.name, 'it is a folder'),
                             (os.path.join(self.dir.name, 'no', 'bus.csv'), 'No such file or directory')):
            with self.subTest(path=path):
                r = self.run_torv('read', '--journal', path)
                self.assertEqual(r.rc, 2, r)
                self.assertTrue(r.err.startswith('torv: journal: '), r)
                self.assertIn(reason, r.err)
                self.assertEqual(r.out, '')
        self.assertEqual(self.sim.log(), [], 'nothing was sent')

    def test_a_poll_journalling_to_the_file_keeps_a_second_command_off_it(self):
        p = subprocess.Popen([TORV, 'poll', '--port', self.sim.name, '--interval', '50', '--journal', self.path],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment())
        try:
            wait_for(lambda: os.path.exists(self.path) and len(self.rows()) >= 2, 20, 'two lines in the journal')
            r = torv('read', '--port', self.sim.name, '--journal', self.path)
            self.assertEqual(r.rc, 2, r)
            self.assertIn('another running program journals to it (torv (process %d))' % p.pid, r.err)
            os.kill(p.pid, signal.SIGINT)
            self.assertEqual(p.wait(timeout=20), -signal.SIGINT)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        with open(self.path, 'rb') as f:
            self.assertTrue(f.read().endswith(b'\n'), 'whole lines only')
        rows = self.rows()
        self.assertEqual([int(row[0]) for row in rows], list(range(1, len(rows) + 1)))
        self.assertEqual(self.run_torv('read', '--journal', self.path).rc, 0, 'the file is free again')


if __name__ == '__main__':
    names = sys.argv[1:]
    suite = unittest.TestSuite()
    loader = unittest.TestLoader()
    module = sys.modules[__name__]
    for name in names or [n for n in dir(module) if n.startswith('Cli') and n != 'CliCase']:
        suite.addTests(loader.loadTestsFromTestCase(getattr(module, name)))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
