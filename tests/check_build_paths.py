#!/usr/bin/python3
"""Fails when a program of the build holds the absolute path of the source
folder or of the build folder: the shipped installer, the test programs and
every other executable and DLL under the build folder (the DWARF copies
too, the Wine prefix aside). Each file's bytes are searched for either path
as UTF-8 and UTF-16 text, with "/" and with "\\" between names (Wine's
"Z:\\..." form), and so is the RVDATA resource of each module that has one,
whose options stream is compressed and whose unit names are compressed and
enciphered: those are read and deciphered first. The build names files
relative to the repository root (cmake/Reproducible.cmake) and the test
programs find the build folder when they run (tests/support/BuildFiles.h),
so that one commit builds the same programs in any folder and crash reports
name files as the repository does.

  check_build_paths.py SOURCE_FOLDER BUILD_FOLDER
"""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../tools/rvdata'))
from pe_image import PEImage  # noqa: E402
from rvdata import MAGIC  # noqa: E402
from tea_cipher import DELTA, INITIAL_VECTOR, MASK, TEACipher  # noqa: E402

RT_RCDATA = 10
HEADER = struct.Struct('<IHdBB')
UNIT = struct.Struct('<IIII')  # code offset and size, first line, size of the line records


def decipher_block(cipher, block):
    y, z = struct.unpack('>II', block)
    k = cipher.key
    total = (DELTA * 32) & MASK
    for _ in range(32):
        z = (z - cipher._round(y, total, k[2], k[3])) & MASK
        y = (y - cipher._round(z, total, k[0], k[1])) & MASK
        total = (total - DELTA) & MASK
    return struct.pack('>II', y, z)


def decrypt(cipher, data):
    """The inverse of TEACipher.encrypt: CBC over whole blocks, the tail
    XORed with the enciphered last chaining value."""
    out = bytearray()
    chain = INITIAL_VECTOR
    whole = len(data) // 8 * 8
    for i in range(0, whole, 8):
        block = data[i:i + 8]
        out += bytes(p ^ c for p, c in zip(decipher_block(cipher, block), chain))
        chain = block
    stream = cipher.encipher_block(chain)
    out += bytes(c ^ s for c, s in zip(data[whole:], stream))
    return bytes(out)


# The modules of this build whose debug data has a password of its own
# (tests/crashreport/capture/CMakeLists.txt); every other one has the empty
# password.
PASSWORDS = {'secret_plugin.dll': b'plugin-secret'}


def rvdata_texts(data, password=b''):
    """The options stream and the deciphered unit names of an RVDATA
    resource enciphered with `password`, which the check word proves."""
    offset = HEADER.size
    directory_size = struct.unpack_from('<I', data, offset)[0]
    offset += 4 + directory_size
    options_size = struct.unpack_from('<I', data, offset)[0]
    options = zlib.decompress(data[offset + 4:offset + 4 + options_size])
    offset += 4 + options_size
    cipher = TEACipher(password)
    if data[offset:offset + 4] != cipher.encrypt(struct.pack('<I', MAGIC)):
        raise ValueError('its names are enciphered with another password than the one this check knows')
    debug = zlib.decompress(data[offset + 4:])
    debug = debug[4:4 + struct.unpack_from('<I', debug)[0]]
    texts = [options]
    count = struct.unpack_from('<I', debug)[0]
    offset = 4
    for _ in range(count):
        length = debug[offset]
        texts.append(decrypt(cipher, debug[offset + 1:offset + 1 + length]))
        offset += 1 + length
        records = UNIT.unpack_from(debug, offset)[3]
        offset += UNIT.size + records
    if offset != len(debug):
        raise ValueError('its debug data does not end where its last unit does')
    return texts


def forms(folder):
    """(text, bytes) of each form in which a program could hold `folder`."""
    texts = {folder, folder.replace('/', '\\')}
    return [(text, text.encode(encoding)) for text in sorted(texts) for encoding in ('utf-8', 'utf-16-le')]


def programs(build):
    prefix = os.path.join(build, 'wineprefix')
    for folder, subfolders, files in os.walk(build):
        if folder == prefix:
            subfolders.clear()
            continue
        for name in sorted(files):
            if name.lower().endswith(('.exe', '.dll')):
                yield os.path.join(folder, name)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    source, build = (os.path.realpath(path) for path in sys.argv[1:])
    needles = forms(source) + forms(build)
    failures = []
    checked = modules = 0
    for path in programs(build):
        shown = os.path.relpath(path, build)
        try:
            image = PEImage(path)
        except (ValueError, struct.error, OSError):
            continue  # a test archive named .exe, or a file other tests are writing
        checked += 1
        contents = [image.data]
        rvdata = image.resource(RT_RCDATA, 'RVDATA')
        if rvdata is not None:
            modules += 1
            try:
                contents += rvdata_texts(rvdata, PASSWORDS.get(os.path.basename(path).lower(), b''))
            except (ValueError, struct.error, zlib.error, IndexError) as error:
                failures.append(f'{shown}: its RVDATA cannot be read: {error}')
        found = [text for text, needle in needles if any(needle in content for content in contents)]
        if found:
            failures.append(f'{shown}: holds {found[0]}')
    for failure in failures:
        print('FAIL: ' + failure)
    if checked == 0 or modules == 0:
        print(f'FAIL: {checked} programs, {modules} with RVDATA found under {build}')
        return 1
    if failures:
        return 1
    print(f'no path of {source} or {build} in {checked} programs ({modules} with RVDATA)')
    return 0


if __name__ == '__main__':
    sys.exit(main())
