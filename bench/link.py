"""A user's Internet link between a client and a local server: a TCP proxy
on loopback whose answers, over all its connections together, flow at most
at a given rate. (nginx's limit_rate cannot stand in for it: it limits each
request on its own and lets each start with a second's worth of data, so a
download in 512 KiB pieces would never be held back.) It can also break
the connection that is carrying data each time a given number of bytes
has passed, as a flaky line does."""

import socket
import struct
import threading
import time

BLOCK = 64 * 1024


class Bucket:
    """A token bucket shared by every connection; small, so that the link
    never bursts much above its rate."""

    def __init__(self, rate, burst=BLOCK):
        self.rate = rate
        self.burst = burst
        self.tokens = burst
        self.last = time.monotonic()
        self.lock = threading.Lock()

    def take(self, count):
        with self.lock:
            now = time.monotonic()
            self.tokens = min(self.burst, self.tokens + (now - self.last) * self.rate)
            self.last = now
            self.tokens -= count
            wait = -self.tokens / self.rate if self.tokens < 0 else 0
        if wait > 0:
            time.sleep(wait)


class Cutter:
    """Counts the bytes the server sends over all connections and says when
    the next `every` bytes have passed."""

    def __init__(self, every):
        self.every = every
        self.passed = 0
        self.cuts = 0
        self.lock = threading.Lock()

    def passes(self, count):
        with self.lock:
            self.passed += count
            if self.passed < (self.cuts + 1) * self.every:
                return False
            self.cuts += 1
            return True


class Link:
    def __init__(self, target_port, rate, cut_every=None):
        self.target_port = target_port
        self.bucket = Bucket(rate)
        self.cutter = Cutter(cut_every) if cut_every else None
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.target_port))
            for connection in (client, server):
                connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self.pump, args=(client, server, None, None), daemon=True).start()
            threading.Thread(target=self.pump, args=(server, client, self.bucket, self.cutter), daemon=True).start()

    @staticmethod
    def pump(source, target, bucket, cutter):
        try:
            while True:
                data = source.recv(BLOCK)
                if not data:
                    break
                if bucket:
                    bucket.take(len(data))
                target.sendall(data)
                if cutter and cutter.passes(len(data)):
                    # A reset, as a broken line gives, rather than an orderly
                    # end; the shutdown wakes the pump of the other direction,
                    # which would keep the socket from closing.
                    target.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    target.shutdown(socket.SHUT_RDWR)
                    target.close()
                    break
        except OSError:
            pass
        finally:
            for connection in (source, target):
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def close(self):
        self.listener.close()
