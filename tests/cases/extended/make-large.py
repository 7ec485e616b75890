#!/usr/bin/env python3
"""Writes the case folders under limits/: configurations too long to write by hand
(145 and 146 nodes, the last free byte of the structure buffer, the longest text
lines, text boxes and edit statements, lines longer than the 256 characters a read
delivers).  Run it from anywhere; it replaces limits/ as a whole.

The free space figures are worked out in the comments: the text area starts at
65440 and every stored text takes its length and 2 bytes; every node takes 450.
"""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
LIMITS = os.path.join(HERE, "limits")
MAIN = r"DEVICE=C:\MORAK\MORAK.SYS X:+ S:^"
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"

HEAD = ("MORAKCVT - converts MORAK boot configurations to the REM MENU syntax\n"
        "MORAK Version 0.85 - CONVERTER Version 1.0\n"
        "Written by the MORAK tools team.\n\n"
        "Free software: use it at your own risk; keep a copy of your CONFIG.SYS.\n\n"
        "Using CONFIG file: CONFIG.MOR\n"
        "length of CONFIG: {length}\n"
        "allocating cfg memory...done.\n"
        "preparing config image...done.\n"
        "END statement found.\n"
        "allocating structure buffers\n")


def put(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(text.encode("latin-1"))


def echoed(cvt):
    """Standard output of the writer: a progress line per sequence and the echo of
    every call, menu and entry line."""
    out = ""
    for line in cvt.split("\n"):
        if line.endswith(" SEQ"):
            number = "0" if line == "REM MENU Main SEQ" else line[len("REM MENU Menu"):-len("Seq SEQ")]
            out += f"Info: Menu {number} in process\n"
        elif line.startswith(("REM CALL ", "REM MENU Menu", "REM ENTRY ", "REM SUBMENU ")):
            out += f"Info: line={line}\n"
    return out


def case(name, about, lines, free=None, cvt=None, error=None, writer_failure=None):
    """A successful run leaves cvt as CONFIG.CVT; with writer_failure the writer
    stops with that output after echoing cvt's lines, and leaves no file; with error
    (number, message, line[, console text after the prompt's line]) the scan stops;
    the host console's lines end with a line feed alone."""
    folder = os.path.join(LIMITS, name)
    config = "".join(line + "\n" for line in lines)
    put(os.path.join(folder, "about"), about + "\n")
    put(os.path.join(folder, "input", "CONFIG.MOR"), config)
    stdout, console = HEAD.format(length=len(config)), ""
    if cvt is not None:
        cvt = ">> Here Insert Driver Call For New Morak.\n\n" + cvt + "REM MORAKEND\n"
        stdout += (f"free structure space: {free}\nImage successfully scanned.\n"
                   "press any key to continue...\n" + echoed(cvt))
        # The case runner keeps standard output apart from the console, which
        # therefore shows the key prompt and a failure's lines too.
        console = "press any key to continue...\n"
        if writer_failure is None:
            put(os.path.join(folder, "expected", "CONFIG.CVT"), cvt.replace("\n", "\r\n"))
        else:
            stdout += writer_failure
            console += writer_failure
    else:
        number, message, line, after = (error + ("",))[:4]
        console = f"Error #{number}: {message}\n"
        if line:
            console += f"in line {line} of CONFIG.\n"
        console += "press any key...\n" + after
    put(os.path.join(folder, "expected", "stdout"), stdout + "program shut down.\n")
    put(os.path.join(folder, "expected", "console"), console)
    succeeded = cvt is not None and writer_failure is None
    put(os.path.join(folder, "expected", "exit"), "0\n" if succeeded else "1\n")


def number(index):
    """The menu number of the node allocated index-th: its offset as a signed 16-bit value."""
    offset = 450 * index
    return offset - 65536 if offset >= 32768 else offset


def empty_members(letters):
    return [line for l in letters for line in (f"DEVICE=MOR.{l}", f"DEVICE=MOR.{l}_END")]


def sequence_block(head, members):
    calls = "".join(f"REM CALL Menu{number(m)}\n" for m in members)
    title = "REM MENU Main SEQ\n" if head == 0 else f"REM MENU Menu{number(head)}Seq SEQ\n"
    return title + calls + "REM MENUEND\n\n"


def empty_menu(index):
    return f"REM MENU Menu{number(index)} TIMEOUT=0 \nREM MENUEND\n\n"


shutil.rmtree(LIMITS, ignore_errors=True)

# ---- 145 nodes ------------------------------------------------------------------
# Root 0; member A (1) with five entries, each holding a submenu sequence of 26
# empty members (a head and 26 nodes: indices 2-28, 29-55, 56-82, 83-109,
# 110-136); members B to I (137-144).  From index 73 on (offset 32850) the
# numbers are negative; member I is -736.  Texts: five captions "^Group k" of 8
# characters as read (10 bytes each) and member I's caption.

GROUP_HEADS = [2 + 27 * k for k in range(5)]
MAIN_MEMBERS = [1] + list(range(137, 145))


def caption_of(length):
    """A caption of the given length as read, with five shift markers; and its folded form."""
    read = "^This ^is ^the ^last ^menu "
    folded = "This Is The Last Menu "
    pad = "-" * (length - len(read))
    return read + pad, folded + pad


def tree_lines(last_caption, extra_members=""):
    lines = [MAIN, "DEVICE=MOR.A", "DEVICE=MOR.MENU X:#2 Y:#2 W:#30 H:#7"]
    for k in range(1, 6):
        lines += [f'DEVICE=MOR.{k} "^Group {k}"'] + empty_members(LETTERS) + ["DEVICE=MOR.SEQ_END"]
    lines += ["DEVICE=MOR.MENU_END", "DEVICE=MOR.A_END"] + empty_members("BCDEFGH")
    lines += ["DEVICE=MOR.I", "DEVICE=MOR.MENU", f'DEVICE=MOR.1 "{last_caption}"',
              "DEVICE=MOR.MENU_END", "DEVICE=MOR.I_END"]
    lines += empty_members(extra_members) + ["DEVICE=MOR.SEQ_END", "DEVICE=MOR.END"]
    return lines


def tree_cvt(folded_caption):
    cvt = sequence_block(0, MAIN_MEMBERS)
    cvt += "REM MENU Menu450 POS=2,0,30,10 \n"
    for k, head in enumerate(GROUP_HEADS, 1):
        cvt += f'REM SUBMENU Menu{number(head)}Seq "Group {k}" {"DEFAULT " if k == 1 else ""}\n'
    cvt += "REM MENUEND\n\n"
    for head in GROUP_HEADS:
        members = range(head + 1, head + 27)
        cvt += sequence_block(head, members) + "".join(empty_menu(m) for m in members)
    cvt += "".join(empty_menu(m) for m in range(137, 144))
    cvt += f'REM MENU Menu{number(144)} \nREM ENTRY "{folded_caption}" DEFAULT \nREM MENUEND\n\n'
    return cvt


# 145 nodes: treeEnd 65250.  Texts 5 * 10 + (137 + 2) = 189: textEnd 65251, one byte free.
read, folded = caption_of(137)
case("nodes-145",
     "145 nodes convert; numbers from 32768 on are negative in call, menu, submenu and sequence "
     "lines; the last caption (137 characters as read, 132 folded) leaves exactly one byte free.",
     tree_lines(read), free="0001", cvt=tree_cvt(folded))

# A 146th node (member J, line 295) passes the text area: error 52 on its line.
case("node-146", "A 146th node: error 52 when member J is allocated.",
     tree_lines(read, "J"), error=(52, "error in tree/text-buffers - CONFIG might be too complex", 295))

# A caption of 138 characters as read (133 folded) makes textEnd 65250 = treeEnd: the
# areas touch, error 52 from storing the caption (line 292).
read, _ = caption_of(138)
case("text-meets-tree",
     "With 145 nodes a caption of 138 characters as read (133 folded) leaves no byte free: "
     "error 52 when it is stored.",
     tree_lines(read), error=(52, "error in tree/text-buffers - CONFIG might be too complex", 292))

# ---- text lines and boxes --------------------------------------------------------
BOX = [MAIN, "DEVICE=MOR.A", "DEVICE=MOR.TOP X:#1 Y:#1 W:#80 H:#3"]
TAIL = ["DEVICE=MOR.A_END", "DEVICE=MOR.SEQ_END", "DEVICE=MOR.END"]
ONE_MEMBER = sequence_block(0, [1]) + "REM MENU Menu450 TIMEOUT=0 \nREM MENUEND\n\n"


def digits(n):
    return ("0123456789" * 30)[:n]


# A text of 248 characters: the image line DMOR." + text + " has 255.  2 nodes: 900;
# the box text 248 + 2; 65440 - 900 - 250 = 64290.
case("text-line-248", "A box text line of 248 characters (an image line of 255) is taken whole.",
     BOX + [f'DEVICE=MOR."{digits(248)}"', "DEVICE=MOR.TOP_END"] + TAIL,
     free="FB22", cvt=ONE_MEMBER)

# 249 characters make an image line of exactly 256: the read after it delivers the
# empty rest of that line, an ordinary statement inside the box (line 5).
case("text-line-249",
     "A box text line of 249 characters fills the 256 characters of a read; the empty rest of "
     "the line is the next line, an ordinary statement in the box: error 15.",
     BOX + [f'DEVICE=MOR."{digits(249)}"', "DEVICE=MOR.TOP_END"] + TAIL,
     error=(15, 'MOR." or MOR.TOP_END expected', 5))

case("text-line-250",
     "A box text line of 250 characters arrives cut before its closing quote: error 38.",
     BOX + [f'DEVICE=MOR."{digits(250)}"', "DEVICE=MOR.TOP_END"] + TAIL,
     error=(38, 'text line exceeds limit (or closing quote " not found)', 4))


def box_lines(last):
    # The first line holds two shift markers: 232 characters as read, 230 folded.
    first = "^Full ^Box " + digits(221)
    return [f'DEVICE=MOR."{first}"'] + [f'DEVICE=MOR."{digits(230)}"'] * 7 + [f'DEVICE=MOR."{digits(last)}"']


# Eight folded lines of 230 and one of 191 with eight CR LF between them: 2047 characters.
# 2 nodes: 900; the text 2047 + 2; 65440 - 900 - 2049 = 62491.
case("text-box-2047", "A top box whose joined text is 2047 characters, counted after folding, is taken.",
     BOX + box_lines(191) + ["DEVICE=MOR.TOP_END"] + TAIL, free="F41B", cvt=ONE_MEMBER)

case("text-box-2048", "A top box whose joined text would be 2048 characters: error 105 on the line (12).",
     BOX + box_lines(192) + ["DEVICE=MOR.TOP_END"] + TAIL,
     error=(105, "text box exceeds 2047 characters", 12))

# ---- edit statements -------------------------------------------------------------
EDIT = [MAIN, "DEVICE=MOR.A", "DEVICE=MOR.EDIT X:#5 Y:#5 W:#60 H:#4", 'DEVICE=MOR.1 "^Driver"']

# DEVICE=C:\XXX... with a value of 248 characters rebuilds to DEVICE= + 248 = 255.
# 2 nodes: 900; caption Driver 6 + 2; statement 255 + 2; 65440 - 900 - 8 - 257 = 64275.
case("edit-statement-255", "An edit statement whose rebuilt form has 255 characters is taken.",
     EDIT + ["DEVICE=C:\\" + "X" * 245, "DEVICE=MOR.EDIT_END"] + TAIL, free="FB13", cvt=ONE_MEMBER)

case("edit-statement-256",
     "An edit statement whose rebuilt form would have 256 characters: error 106, with the "
     "line number of the caption before the peeked statement (4).",
     EDIT + ["DEVICE=C:\\" + "X" * 246, "DEVICE=MOR.EDIT_END"] + TAIL,
     error=(106, "edit statement exceeds 255 characters", 4))

# ---- lines longer than one read ---------------------------------------------------
MENU = [MAIN, "DEVICE=MOR.A", "DEVICE=MOR.MENU X:#10 Y:#5 W:#40 H:#8", 'DEVICE=MOR.1 "^Long"']
LONG_VALUE = "C:\\DRIVERS\\" + ("LONGNAME" * 40)[:288]  # 299 characters: an image line of 300

# The two reads of the long line are two ordinary statements of the entry; the range
# still covers the whole image line.  2 nodes: 900; ^LONG 5 + 2; 65440 - 907 = 64533.
case("long-entry-statement",
     "An entry statement of 300 characters is read in two parts and written whole.",
     MENU + ["DEVICE=" + LONG_VALUE, "FILES=30", "DEVICE=MOR.MENU_END"] + TAIL,
     free="FC15",
     cvt=sequence_block(0, [1]) + 'REM MENU Menu450 POS=10,3,48,14 \nREM ENTRY "Long" DEFAULT \n'
         f"DEVICE = {LONG_VALUE}\nFILES = 30\nREM MENUEND\n\n")

case("long-line-rest-end",
     "A statement whose 257th character begins _END: the rest of the line is refused as the "
     "_END statement, with the line number of the first part.",
     MENU + ["DEVICE=C:\\" + "X" * 252 + "_END.SYS", "DEVICE=MOR.MENU_END"] + TAIL,
     error=(57, "statement not expected", 5, "statement: _END (16).\n"))

# An entry line of exactly 256 characters: its empty rest is the entry's first
# ordinary statement, so the entry's range begins at that line's own line feed, a
# line whose first character is no statement code for the writer.
wide = 'DEVICE=MOR.1 "^Wide"'
wide += " " * (256 - (len(wide) - 6))  # DEVICE= becomes the one letter D in the image
case("entry-line-256",
     "An entry line of exactly 256 characters: the empty rest of the line starts the entry's "
     "statements, and the writer meets a line it cannot convert.",
     [MAIN, "DEVICE=MOR.A", "DEVICE=MOR.MENU X:#10 Y:#5 W:#40 H:#8", wide, "FILES=30",
      "DEVICE=MOR.MENU_END"] + TAIL,
     free="FC15",
     cvt=sequence_block(0, [1]) + 'REM MENU Menu450 POS=10,3,48,14 \nREM ENTRY "Wide" DEFAULT \n',
     writer_failure="Error: unknown statement found in line:\n\n")
