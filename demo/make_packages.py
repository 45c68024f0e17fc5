#!/usr/bin/env python3
"""Builds the demo download server's package tree.

    make_packages.py <output folder> <Lorvantes.exe> <uninstall.exe> <Maindb.db>

The tree holds, under the paths the installer asks for, the packages of a
few editions (the installer picks them by the words in AppName and by
AppEName):

    AppName with "保过"   //2014BRELT_install/Ortil/setup.zip
    AppName with "冲刺"   //2014BRELT_install/OrtilCCB/setup.zip (Darmo.exe)
    other AppName         //2014BRELT_install/Ortilwzb/setup.zip
    AppEName BRELT_XP     /2014BRELT_install/BRELT_XP1/{Data,TestFlash}/...
    AppEName BRELTCCB_2014  /2014BRELT_install/BRELTCCB_2014/... and
                          //BRELTFlash/2014/exe.ico
    AppEName BADZIP       a damaged TestFlash.zip
    AppEName BADDB        a Maindb.db that is no database
    AppEName SLOW         a TestFlash.zip of a few megabytes (the server
                          sends this edition's files slowly)
    every edition         //2014BRELT_install/uninstall/uninstall.exe

Everything is made here, deterministically; nothing is taken from elsewhere.
"""
import os
import random
import shutil
import struct
import sys
import zipfile

STAMP = (2014, 3, 1, 9, 0, 0)

PRODUCT_FILES = ["CopyFIle.exe", "DiskID32.dll", "ExamTime.ini", "Flash.exe", "help.chm", "Lorvantes.rvl",
                 "VoiceTip.mp3", "MIDAS.DLL"]


def placeholder(name):
    return ("Aldenfor demo package: stand-in for %s\r\n" % name).encode("ascii")


def write_zip(path, entries):
    """entries: (name in the archive, bytes); folders end with '/'."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, STAMP)
            info.create_system = 0  # MS-DOS attributes, as Windows archivers write them
            if name.endswith("/"):
                info.external_attr = 0x10
                archive.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                info.external_attr = 0x20
                archive.writestr(info, data)


def icon():
    """A 32 x 32 icon: an orange disc on a transparent ground."""
    size = 32
    pixels = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):
        row_mask = 0
        for x in range(size):
            inside = (x - 15.5) ** 2 + (y - 15.5) ** 2 <= 14.5 ** 2
            pixels += bytes((36, 153, 247, 255)) if inside else bytes(4)
            row_mask = (row_mask << 1) | (0 if inside else 1)
        mask += row_mask.to_bytes(4, "big")
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 22) + image


def setup_zip(program_name, program):
    entries = [(name, placeholder(name)) for name in PRODUCT_FILES]
    entries.append((program_name, program))
    entries += [("Images/", b""), ("Images/title.txt", placeholder("Images/title")),
                ("Menu/", b""), ("Menu/Menu.ini", b"[Menu]\r\nItems=0\r\n")]
    return entries


def flash_zip(name):
    return [("TestFlash/", b""), ("TestFlash/%s.swf" % name, placeholder("TestFlash/%s.swf" % name))]


def edition(root, folder, database, test_flash):
    base = os.path.join(root, "2014BRELT_install", folder)
    os.makedirs(os.path.join(base, "Data"), exist_ok=True)
    with open(os.path.join(base, "Data", "Maindb.db"), "wb") as out:
        out.write(database)
    flash = os.path.join(base, "TestFlash")
    if test_flash is None:
        write_zip(os.path.join(flash, "TestFlash.zip"), flash_zip("Test01"))
    else:
        os.makedirs(flash, exist_ok=True)
        with open(os.path.join(flash, "TestFlash.zip"), "wb") as out:
            out.write(test_flash)
    write_zip(os.path.join(flash, "TestFlash2.zip"), flash_zip("Test02"))


def main(output, product_path, uninstall_path, database_path):
    with open(product_path, "rb") as source:
        product = source.read()
    with open(database_path, "rb") as source:
        database = source.read()
    if os.path.isdir(output):
        shutil.rmtree(output)
    install = os.path.join(output, "2014BRELT_install")
    write_zip(os.path.join(install, "Ortil", "setup.zip"), setup_zip("Lorvantes.exe", product))
    write_zip(os.path.join(install, "Ortilwzb", "setup.zip"), setup_zip("Lorvantes.exe", product))
    write_zip(os.path.join(install, "OrtilCCB", "setup.zip"), setup_zip("Darmo.exe", product))
    os.makedirs(os.path.join(install, "uninstall"))
    shutil.copyfile(uninstall_path, os.path.join(install, "uninstall", "uninstall.exe"))
    os.makedirs(os.path.join(output, "BRELTFlash", "2014"))
    with open(os.path.join(output, "BRELTFlash", "2014", "exe.ico"), "wb") as out:
        out.write(icon())

    edition(output, "BRELT_XP1", database, None)
    edition(output, "BRELTCCB_2014", database, None)
    edition(output, "BADDB", b"this is no database\r\n" * 64, None)
    good = os.path.join(install, "BRELT_XP1", "TestFlash", "TestFlash.zip")
    with open(good, "rb") as source:
        damaged = bytearray(source.read())
    damaged[len(damaged) // 2:] = bytes(len(damaged) - len(damaged) // 2)
    edition(output, "BADZIP", database, bytes(damaged))
    noise = random.Random(2014).randbytes(3 * 1024 * 1024)
    slow = os.path.join(output, "slow.zip")
    with zipfile.ZipFile(slow, "w", zipfile.ZIP_STORED) as archive:
        info = zipfile.ZipInfo("TestFlash/Large.swf", STAMP)
        info.create_system = 0
        info.external_attr = 0x20
        archive.writestr(info, noise)
    with open(slow, "rb") as source:
        edition(output, "SLOW", database, source.read())
    os.remove(slow)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
