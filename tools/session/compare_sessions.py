#!/usr/bin/env python3
"""Compares two sessions recorded by torv_record_session (record_session.cpp):
the requests on the wire (bytes, rate, what the simulator made of them) and
their spacing, the gaps the tool times itself (poll after poll, probe after
probe), the traffic log after each step, and the window's screens.

    compare_sessions.py OLD_DIR NEW_DIR
"""
import filecmp, os, sys, statistics

def wire(d):
    out = []
    for line in open(os.path.join(d, 'wire.log')):
        f = dict(kv.split('=', 1) for kv in line.split())
        out.append((f['rx'], f['baud'], f['result'], int(f['rx_us'])))
    return out

if len(sys.argv) != 3:
    sys.exit(__doc__)
a, b = sys.argv[1], sys.argv[2]
wa, wb = wire(a), wire(b)
same_bytes = [(x[0], x[1], x[2]) for x in wa] == [(x[0], x[1], x[2]) for x in wb]
print('requests: %d vs %d; bytes, rates and results identical: %s' % (len(wa), len(wb), same_bytes))
gaps_a = [y[3] - x[3] for x, y in zip(wa, wa[1:])]
gaps_b = [y[3] - x[3] for x, y in zip(wb, wb[1:])]
diffs = [(gb - ga) / 1000.0 for ga, gb in zip(gaps_a, gaps_b)]
if diffs:
    print('spacing (ms, new - old) per consecutive pair: median %+.3f, min %+.3f, max %+.3f, mean |d| %.3f'
          % (statistics.median(diffs), min(diffs), max(diffs), statistics.mean(abs(d) for d in diffs)))
log_same = open(os.path.join(a, 'log.txt')).read() == open(os.path.join(b, 'log.txt')).read()
print('traffic log after each step identical:', log_same)
sa, sb = sorted(os.listdir(os.path.join(a, 'screens'))), sorted(os.listdir(os.path.join(b, 'screens')))
same = [s for s in sa if s in sb and filecmp.cmp(os.path.join(a, 'screens', s), os.path.join(b, 'screens', s), shallow=False)]
print('screens: %d vs %d, identical: %d%s' % (len(sa), len(sb), len(same),
      '' if len(same) == len(sa) == len(sb) else ' differ: ' + ', '.join(s for s in sa if s not in same)))

def auto_gaps(d):
    """The gaps the tool itself times: from the end of a poll's reply to the
    next poll (settle + 500 ms), from a probe to the next (its wait + 5 ms,
    no reply), in ms."""
    rows = []
    for line in open(os.path.join(d, 'wire.log')):
        rows.append(dict(kv.split('=', 1) for kv in line.split()))
    polls, probes = [], []
    for x, y in zip(rows, rows[1:]):
        if x['rx'] == y['rx'] and x['rx'].endswith('0C5159') and x['tx_last_us'] != '-':
            polls.append((int(y['rx_us']) - int(x['tx_last_us'])) / 1000.0)
        if x['rx'][2:12] == '0300000001' and y['rx'][2:12] == '0300000001' and x['tx_last_us'] == '-':
            probes.append((int(y['rx_us']) - int(x['rx_us'])) / 1000.0)
    return polls, probes

pa, qa = auto_gaps(a)
pb, qb = auto_gaps(b)
print('poll gaps (reply end -> next poll, ms):', ' '.join('%.2f' % v for v in pa), '|', ' '.join('%.2f' % v for v in pb))
print('probe gaps (probe -> next probe, ms):  ', ' '.join('%.2f' % v for v in qa), '|', ' '.join('%.2f' % v for v in qb))
