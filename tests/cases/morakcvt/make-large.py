#!/usr/bin/env python3
"""Writes the input files of the cases whose point is their size.

Run once from anywhere; the files are committed, the expected outputs beside
them are written by hand.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def put(case, data):
    folder = os.path.join(HERE, case, "input")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "CONFIG.MOR"), "wb") as f:
        f.write(data.encode("ascii"))


def filled(padding, last):
    """A small menu, then 64 long DOS lines behind its end statement.

    Lines 1 to 5: main line, a REM line of `padding` characters, one entry with
    FILES=30, MOR.END. Lines 6 to 68: DOS= lines of 1023 characters. Line 69: a
    DOS= line of `last` characters. Every image line is the file line less the
    keyword and its "=" (DOS= becomes H: three bytes fewer), a REM line is two
    bytes, so the image holds 24 + 2 + 19 + 4 + 9 + 63 * 1021 + (last - 2)
    bytes before its closing line feed and NUL.
    """
    lines = ["DEVICE=C:\\MORAK\\MORAK.SYS S:^", "REM " + "x" * (padding - 4),
             'DEVICE=MOR.ENTRY "^Full"', "FILES=30", "DEVICE=MOR.END"]
    lines += ["DOS=HIGH," + "U" * 1014] * 63
    lines.append("DOS=HIGH," + "U" * (last - 9))
    return "".join(line + "\n" for line in lines)


exact = filled(43, 899)       # 65535 bytes; image 65278 + line feed + NUL = 65280
assert len(exact) == 65535
put("image/size-65535-read", exact)

over = filled(42, 900)        # 65535 bytes; line 69 would need one byte more
assert len(over) == 65535
put("image/image-overflow", over)

too_long = filled(44, 899)    # 65536 bytes
assert len(too_long) == 65536
put("image/size-65536-refused", too_long)

menu = 'DEVICE=C:\\MORAK\\MORAK.SYS\nDEVICE=MOR.ENTRY "Dos"\nFILES=30\nDEVICE=MOR.END\n'
many = "\n" * 32767 + menu    # the menu begins in line 32768
assert len(many) == 32840
put("image/many-lines", many)
