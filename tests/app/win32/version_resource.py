#!/usr/bin/env python3
"""Reads the version resource of a Windows program (PE file) and checks what the file's
properties will show: the fixed file and product versions, and the strings of its
StringFileInfo block.

usage: version_resource.py PROGRAM.exe VERSION
Prints every value found; exits 1 when the versions are not VERSION, when a string that
the properties show is missing or empty, or when the copyright does not name the MIT
licence.
"""
import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


def sections(pe):
    (pe_offset,) = struct.unpack_from("<I", pe, 0x3C)
    if pe[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count, = struct.unpack_from("<H", pe, pe_offset + 6)
    optional_size, = struct.unpack_from("<H", pe, pe_offset + 20)
    table = pe_offset + 24 + optional_size
    for i in range(count):
        name, vsize, vaddr, rsize, raw = struct.unpack_from("<8sIIII", pe, table + 40 * i)
        yield name.rstrip(b"\0"), vaddr, max(vsize, rsize), raw


def version_block(pe):
    """The bytes of the first RT_VERSION resource."""
    for name, vaddr, size, raw in sections(pe):
        if name != b".rsrc":
            continue

        def entries(directory):
            named, ids = struct.unpack_from("<HH", pe, raw + directory + 12)
            for i in range(named + ids):
                ident, target = struct.unpack_from("<II", pe, raw + directory + 16 + 8 * i)
                yield ident, target

        def first_leaf(target):
            while target & 0x80000000:
                target = next(entries(target & 0x7FFFFFFF))[1]
            data_rva, data_size = struct.unpack_from("<II", pe, raw + target)
            start = raw + data_rva - vaddr
            return pe[start:start + data_size]

        for ident, target in entries(0):
            if ident == RT_VERSION:
                return first_leaf(target)
    raise ValueError("no version resource")


def parse_node(data, offset):
    """One VS_VERSIONINFO-style node: (key, value bytes, is text, children, end)."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if is_text else value_length
    value = data[position:position + value_bytes]
    position = (position + value_bytes + 3) & ~3
    children = []
    while position < end:
        child = parse_node(data, position)
        children.append(child)
        position = (child[4] + 3) & ~3
    return key, value, is_text, children, end


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        pe = f.read()
    expected = sys.argv[2]
    numbers = [int(part) for part in expected.split(".")] + [0, 0, 0]
    expected_ms = (numbers[0] << 16) | numbers[1]
    expected_ls = (numbers[2] << 16) | numbers[3]

    key, fixed, _, children, _ = parse_node(version_block(pe), 0)
    problems = []
    if key != "VS_VERSION_INFO":
        problems.append("root key is %r" % key)
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if signature != FIXED_SIGNATURE:
        problems.append("no VS_FIXEDFILEINFO")
    for what, ms, ls in (("file", file_ms, file_ls), ("product", product_ms, product_ls)):
        shown = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        print("fixed %s version: %s" % (what, shown))
        if (ms, ls) != (expected_ms, expected_ls):
            problems.append("fixed %s version %s, expected %s" % (what, shown, expected))

    strings = {}
    for child in children:
        if child[0] == "StringFileInfo":
            for table in child[3]:
                for entry in table[3]:
                    strings[entry[0]] = entry[1].decode("utf-16-le").rstrip("\0")
    for name, value in sorted(strings.items()):
        print("%s: %s" % (name, value))
    for name in ("CompanyName", "FileDescription", "FileVersion", "LegalCopyright",
                 "OriginalFilename", "ProductName", "ProductVersion"):
        if not strings.get(name):
            problems.append("%s missing or empty" % name)
    for name in ("FileVersion", "ProductVersion"):
        if strings.get(name) not in (None, "") and strings[name] != expected:
            problems.append("%s is %r, expected %r" % (name, strings[name], expected))
    if "MIT" not in strings.get("LegalCopyright", ""):
        problems.append("LegalCopyright does not name the MIT licence")

    for problem in problems:
        print("FAIL: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
