"""The enciphering direction of the crash reporter's TEA-family cipher in CBC
mode (the reporter itself only deciphers): 32 cycles over 8-byte blocks with
big-endian halves, its own round function, a key of four big-endian words
from the MD5 digest of the password, a fixed initial chaining value, and a
tail shorter than a block XORed with the enciphered chaining value."""

import hashlib
import struct

DELTA = 0x9E3779B9
MASK = 0xFFFFFFFF
INITIAL_VECTOR = bytes([0x52, 0x76, 0x4C, 0x6E, 0x36, 0x30, 0x31, 0x32])


class TEACipher:
    def __init__(self, password: bytes):
        self.key = struct.unpack('>4I', hashlib.md5(password).digest())

    @staticmethod
    def _round(word, total, a, b):
        return (((word << 4) & MASK) + (word ^ a) + ((word >> 5) ^ total) + b) & MASK

    def encipher_block(self, block: bytes) -> bytes:
        y, z = struct.unpack('>II', block)
        k = self.key
        total = 0
        for _ in range(32):
            total = (total + DELTA) & MASK
            y = (y + self._round(z, total, k[0], k[1])) & MASK
            z = (z + self._round(y, total, k[2], k[3])) & MASK
        return struct.pack('>II', y, z)

    def encrypt(self, plain: bytes) -> bytes:
        out = bytearray()
        chain = INITIAL_VECTOR
        whole = len(plain) // 8 * 8
        for i in range(0, whole, 8):
            chain = self.encipher_block(bytes(p ^ c for p, c in zip(plain[i:i + 8], chain)))
            out += chain
        stream = self.encipher_block(chain)
        out += bytes(p ^ s for p, s in zip(plain[whole:], stream))
        return bytes(out)
