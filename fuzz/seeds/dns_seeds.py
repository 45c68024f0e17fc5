#!/usr/bin/python3
"""Writes the DNS reply seeds: the answers of the tests' DNS stub
(tests/servers/mail_peers.py) to an MX query for aldenfor.test, each behind
the query's identifier and domain, as the dns_reply target reads them.

    dns_seeds.py <corpus folder>
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../tests/servers'))
from mail_peers import DnsStub, encode_name  # noqa: E402

IDENTIFIER = 0x1234
DOMAIN = 'aldenfor.test'


def main(corpus):
    query = struct.pack('>HHHHHH', IDENTIFIER, 0x0100, 1, 0, 0, 0) + encode_name(DOMAIN) + struct.pack('>HH', 15, 1)
    folder = os.path.join(corpus, 'dns_reply')
    os.makedirs(folder, exist_ok=True)
    stub = DnsStub.__new__(DnsStub)
    for mode in ('mx', 'not-mx', 'truncated', 'loop', 'nxdomain'):
        reply = stub.answer(query, mode, 'mx.aldenfor.test')
        with open(os.path.join(folder, mode), 'wb') as f:
            f.write(struct.pack('<HB', IDENTIFIER, len(DOMAIN)) + DOMAIN.encode() + reply)


if __name__ == '__main__':
    main(*sys.argv[1:])
