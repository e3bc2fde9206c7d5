#!/usr/bin/env python3
"""A TIM host for the standby-pair drill (scripts/pair-drill).

It connects to whichever gateway answers (it tries the targets in turn, again and again), sends
[RS2_CONN_REQ], then vehicle events one at a time and waits for each one's [RS2_EV_ACK]. Without an
answer within --timeout seconds, or when the connection ends, it connects again and sends the same
event again, as the real host resends what got no reply. Whatever else arrives on the connection is
a dispatcher's order: it is recorded and answered with the reply that marks it delivered.

Event i (1..N) is [RS2_EV,<imei>,BOB,<ride>] with ride = --ride-base + i: each one stores one
TRANSACTIES row with that ride, so the rows can be counted per event afterwards. Vehicle v (1..V)
has the IMEI 3561000000 followed by v in five digits; the drill's wagens rows use the same.

On SIGUSR1 the next acknowledgement counts as lost on its way: the host keeps the link for
--timeout seconds, then connects again and sends that event again. The drill signals it just before
a fault, so the resend reaches whichever gateway is active after it, which must answer it without
storing the event a second time.

Once every event is acknowledged it keeps the link (a link test every 2 s) and answers orders
until --stop-file exists. It writes, in --out:
  records  one line per happening: "<time> ack <event> <target> <tries>", "<time> held <event>
           <target>" (an acknowledgement taken as lost), "<time> order <n> <imei>
           <target>", "<time> other <text>", "<time> connect <target>", "<time> lost <target> <why>"
  done     made when every event is acknowledged and every order 1..--orders was received
  summary.json  written at the end
Only the Python standard library; messages are Windows-1252 bytes, each followed by CR LF.
"""

import argparse
import json
import os
import re
import select
import signal
import socket
import sys
import time

ACK = "[RS2_EV_ACK]"
ORDER_NUMBER = re.compile(r"pair drill order (\d+)")


def imei_of(vehicle):
    return "3561000000%05d" % vehicle


class Lost(Exception):
    pass


class Host:
    def __init__(self, args):
        self.args = args
        self.targets = []
        for t in args.targets.split(","):
            addr, port = t.rsplit(":", 1)
            self.targets.append((addr, int(port)))
        self.next_target = 0
        self.sock = None
        self.target = None
        self.buf = b""
        self.records = open(os.path.join(args.out, "records"), "a", encoding="utf-8")
        self.acked = {}          # event -> tries
        self.orders = {}         # order number -> times received
        self.order_imei = {}     # order number -> IMEI of the first one received
        self.others = 0
        self.resends = 0
        self.connects = 0
        self.started = time.time()
        self.stopping = False
        self.lose_next_ack = False
        self.withheld = 0

    def record(self, *parts):
        self.records.write("%.3f %s\n" % (time.time(), " ".join(str(p) for p in parts)))
        self.records.flush()

    def log(self, text):
        sys.stderr.write("%s host: %s\n" % (time.strftime("%H:%M:%S"), text))
        sys.stderr.flush()

    def expired(self):
        return time.time() - self.started > self.args.deadline

    # --- the connection

    def drop(self, why):
        if self.sock is not None:
            self.record("lost", "%s:%d" % self.target, why.replace(" ", "_"))
            try:
                self.sock.close()
            except OSError:
                pass
        self.sock = None
        self.buf = b""

    def connect(self):
        """Tries the targets in turn until one accepts and answers [RS2_CONN_REQ]."""
        while not self.stopping and not self.expired():
            target = self.targets[self.next_target]
            self.next_target = (self.next_target + 1) % len(self.targets)
            try:
                s = socket.create_connection(target, timeout=self.args.connect_timeout)
            except OSError:
                time.sleep(0.1)
                continue
            s.setblocking(False)
            self.sock, self.target, self.buf = s, target, b""
            self.connects += 1
            self.record("connect", "%s:%d" % target)
            try:
                self.send("[RS2_CONN_REQ]")
                if self.pump(time.time() + self.args.timeout, "[RS2_CONN]"):
                    # The next failure tries the other gateway first.
                    self.next_target = (self.targets.index(target) + 1) % len(self.targets)
                    return True
                self.drop("no [RS2_CONN]")
            except Lost as e:
                self.drop(str(e))
        return False

    def send(self, text):
        data = (text + "\r\n").encode("cp1252")
        end = time.time() + self.args.timeout
        while data:
            if time.time() > end:
                raise Lost("write timeout")
            try:
                n = self.sock.send(data)
                data = data[n:]
            except BlockingIOError:
                select.select([], [self.sock], [], 0.1)
            except OSError as e:
                raise Lost("write: %s" % e.strerror)

    def pump(self, until, want=None):
        """Reads and handles messages until `until`; returns True as soon as `want` arrived."""
        seen = False
        while True:
            # Every message of a read is handled: an order may follow the reply we wait for.
            for message in self.cut():
                if self.handle(message) == want and want is not None:
                    seen = True
            if seen:
                return True
            left = until - time.time()
            if left <= 0:
                return False
            ready, _, _ = select.select([self.sock], [], [], min(left, 0.2))
            if not ready:
                continue
            try:
                data = self.sock.recv(65536)
            except BlockingIOError:
                continue
            except OSError as e:
                raise Lost("read: %s" % e.strerror)
            if not data:
                raise Lost("closed by the gateway")
            self.buf += data

    def cut(self):
        out = []
        while True:
            start = self.buf.find(b"[")
            if start < 0:
                self.buf = b""
                return out
            end = self.buf.find(b"]", start + 1)
            if end < 0:
                self.buf = self.buf[start:]
                return out
            out.append(self.buf[start:end + 1].decode("cp1252", errors="replace"))
            self.buf = self.buf[end + 1:]

    def handle(self, message):
        """Returns the message's kind for pump: the message itself for replies we wait for."""
        if message in (ACK, "[RS2_CONN]", "[RS2_CONN_ALIVE]"):
            return message
        if message.startswith("[RS2_VRY,"):
            # A chat order: [RS2_VRY,<imei>,DE2<text>\r\n]
            fields = message[1:-1].split(",", 2)
            match = ORDER_NUMBER.search(message)
            n = int(match.group(1)) if match else 0
            imei = fields[1] if len(fields) > 1 else ""
            self.orders[n] = self.orders.get(n, 0) + 1
            self.order_imei.setdefault(n, imei)
            self.record("order", n, imei, "%s:%d" % self.target)
            self.send("[RS2_VRY_ACK]")
            return "order"
        if message.startswith("[" + self.args.greeting):
            return "greeting"
        self.others += 1
        self.record("other", message.replace("\r", "\\r").replace("\n", "\\n").replace(" ", "_"))
        return "other"

    # --- the session

    def settle(self, seconds):
        """Keeps answering orders for a while; a lost link is connected again."""
        end = time.time() + seconds
        while time.time() < end and not self.stopping:
            if self.sock is None and not self.connect():
                return
            try:
                self.pump(end)
            except Lost as e:
                self.drop(str(e))

    def exchange(self, text, want):
        """Sends `text` until `want` comes back; returns the number of tries, 0 when stopped."""
        tries = 0
        while not self.stopping and not self.expired():
            if self.sock is None and not self.connect():
                break
            tries += 1
            try:
                self.send(text)
                if self.pump(time.time() + self.args.timeout, want):
                    return tries
                self.drop("no reply to %s" % text[:24])
            except Lost as e:
                self.drop(str(e))
        return 0

    def complete(self):
        return len(self.acked) == self.args.events and all(n in self.orders for n in range(1, self.args.orders + 1))

    def run(self):
        done_file = os.path.join(self.args.out, "done")
        for i in range(1, self.args.events + 1):
            vehicle = (i - 1) % self.args.vehicles + 1
            text = "[RS2_EV,%s,BOB,%d]" % (imei_of(vehicle), self.args.ride_base + i)
            tries = self.exchange(text, ACK)
            if tries and self.lose_next_ack and not self.stopping:
                self.lose_next_ack = False
                self.withheld += 1
                self.record("held", i, "%s:%d" % self.target)
                try:
                    self.pump(time.time() + self.args.timeout)
                except Lost:
                    pass
                self.drop("acknowledgement taken as lost")
                more = self.exchange(text, ACK)
                tries = tries + more if more else 0
            if tries == 0:
                break
            self.acked[i] = tries
            self.resends += tries - 1
            self.record("ack", i, "%s:%d" % self.target, tries)
            self.settle(self.args.interval)
        while not self.stopping and not self.expired() and not os.path.exists(self.args.stop_file):
            if self.complete() and not os.path.exists(done_file):
                open(done_file, "w").close()
                self.log("all events acknowledged, all orders received")
            # The link test also finds a link that went silent, e.g. a gateway cut off the network.
            if self.exchange("[RS2_CONN_TEST]", "[RS2_CONN_ALIVE]"):
                self.settle(2)
        self.drop("stopped")
        summary = {
            "events": self.args.events,
            "acknowledged": len(self.acked),
            "resends": self.resends,
            "withheld": self.withheld,
            "orders_expected": self.args.orders,
            "orders_received": sorted(self.orders),
            "orders_repeated": sum(c - 1 for c in self.orders.values()),
            "order_imei": {str(n): i for n, i in self.order_imei.items()},
            "other_messages": self.others,
            "connects": self.connects,
            "timed_out": self.expired(),
        }
        with open(os.path.join(self.args.out, "summary.json"), "w") as f:
            json.dump(summary, f, indent=1)
        return 0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--targets", required=True, help="ADDRESS:PORT[,ADDRESS:PORT...] of the gateways")
    p.add_argument("--events", type=int, default=1000)
    p.add_argument("--vehicles", type=int, default=200)
    p.add_argument("--ride-base", type=int, default=700000)
    p.add_argument("--orders", type=int, default=50, help="orders 1..N the dispatch will send")
    p.add_argument("--interval", type=float, default=0.2, help="seconds between events")
    p.add_argument("--timeout", type=float, default=3.0, help="seconds to wait for a reply")
    p.add_argument("--connect-timeout", type=float, default=1.0)
    p.add_argument("--deadline", type=float, default=480.0, help="seconds the whole session may take")
    p.add_argument("--greeting", default="CONNECT_", help="start of the gateway's greeting")
    p.add_argument("--out", required=True, help="directory for records, done and summary.json")
    p.add_argument("--stop-file", required=True)
    args = p.parse_args()
    os.makedirs(args.out, exist_ok=True)
    host = Host(args)

    def stop(*_):
        host.stopping = True
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGUSR1, lambda *_: setattr(host, "lose_next_ack", True))
    return host.run()


if __name__ == "__main__":
    sys.exit(main())
