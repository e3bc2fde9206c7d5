#!/usr/bin/env python3
"""Watches the listeners of the standby-pair drill from outside, and judges what it saw.

  pair-drill-sampler.py sample --out FILE [--period 0.1] NAME:NETNS:PORT NAME:NETNS:PORT
      Every period, asks `ss -Hltn` in each gateway's network namespace ("-": this one) whether
      the gateway's listener is on, until SIGTERM. A round asks the first, the second, and the
      first again; one line per round: "<time> <first> <second> <first again>" (1 on, 0 off). Both are counted on only when the first was on before and after the second
      was seen on, so a hand-over between two questions is not taken for an overlap.

  pair-drill-sampler.py report --samples FILE --faults FILE [--limit 15] [--stop-limit 5]
      FILE of faults: one line each, "<time> <kind> <victim> <successor>" (names as given to
      sample). Prints every sample with both listeners on, and per fault the seconds until the
      successor's listener was on (its takeover) and until the victim's was off; exits 1 when
      both were ever on or a takeover took longer than --limit (a graceful "stop": --stop-limit)
      or never came.
      The last line is "faults: <kind> <seconds>s, ..." for the drill's summary.
"""

import argparse
import signal
import subprocess
import sys
import time


def listening(netns, port):
    cmd = ["ss", "-Hltn", "sport = :%d" % port]
    if netns != "-":
        cmd = ["ip", "netns", "exec", netns] + cmd
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False).stdout
    return 1 if out.strip() else 0


def sample(args):
    gateways = []
    for spec in args.gateways:
        name, netns, port = spec.split(":")
        gateways.append((name, netns, int(port)))
    if len(gateways) != 2:
        sys.exit("sample: two gateways")
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
    with open(args.out, "w") as out:
        out.write("# " + " ".join(g[0] for g in gateways) + "\n")
        next_round = time.time()
        while not stopping:
            t = time.time()
            states = [listening(g[1], g[2]) for g in gateways]
            states.append(listening(gateways[0][1], gateways[0][2]))
            out.write("%.3f %s\n" % (t, " ".join(map(str, states))))
            out.flush()
            next_round += args.period
            time.sleep(max(0.0, next_round - time.time()))
    return 0


def read_samples(path):
    names, rows = [], []
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                names = line[1:].split()
                continue
            parts = line.split()
            if len(parts) < 2:
                continue  # a line cut short by the stop
            t = float(parts[0])
            s = [int(x) for x in parts[1:]]
            if len(names) == 2 and len(s) == 3:
                # The first's state after the second was asked; on for both only when sure.
                rows.append((t, {names[0]: s[2], names[1]: s[1]}, s[0] == 1 and s[1] == 1 and s[2] == 1))
    return names, rows


def report(args):
    names, rows = read_samples(args.samples)
    failed = False
    overlaps = [t for t, _, both in rows if both]
    if overlaps:
        failed = True
        print("FAIL both listeners on in %d samples, from %s to %s" % (
            len(overlaps), time.strftime("%H:%M:%S", time.localtime(overlaps[0])),
            time.strftime("%H:%M:%S", time.localtime(overlaps[-1]))))
    else:
        print("ok   never both listeners on (%d samples)" % len(rows))
    summary = []
    with open(args.faults) as f:
        faults = [line.split() for line in f if line.strip()]
    for tf, kind, victim, successor in ((float(x[0]), x[1], x[2], x[3]) for x in faults):
        after = [(t, s) for t, s, _ in rows if t >= tf]
        off = next((t - tf for t, s in after if s.get(victim) == 0), None)
        on = next((t - tf for t, s in after if s.get(successor) == 1), None)
        limit = args.stop_limit if kind == "stop" else args.limit
        shown = "-" if on is None else "%.1fs" % on
        summary.append("%s %s" % (kind, shown))
        where = "%s -> %s" % (victim, successor)
        off_text = "never" if off is None else "%.1fs" % off
        if on is None:
            failed = True
            print("FAIL %-8s %s: no takeover (victim's listener off after %s)" % (kind, where, off_text))
        elif on > limit:
            failed = True
            print("FAIL %-8s %s: takeover took %.1fs, more than %gs" % (kind, where, on, limit))
        else:
            print("ok   %-8s %s: takeover after %.1fs (victim's listener off after %s)" % (kind, where, on, off_text))
    print("faults: " + (", ".join(summary) if summary else "none"))
    return 1 if failed else 0


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="command", required=True)
    s = sub.add_parser("sample")
    s.add_argument("--out", required=True)
    s.add_argument("--period", type=float, default=0.1)
    s.add_argument("gateways", nargs="+")
    r = sub.add_parser("report")
    r.add_argument("--samples", required=True)
    r.add_argument("--faults", required=True)
    r.add_argument("--limit", type=float, default=15.0)
    r.add_argument("--stop-limit", type=float, default=5.0)
    args = p.parse_args()
    return sample(args) if args.command == "sample" else report(args)


if __name__ == "__main__":
    sys.exit(main())
