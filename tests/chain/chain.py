"""CHAIN.COM's file read back: the memory chain as a batch saw it (tests/chain/chain.cpp).

    walk = chain.read(boot.files["P0.CH"])
    walk.link      1 or 0: upper memory linked when CHAIN started; None: DOS has none
    walk.whole     True when the walk ended at the last block ('Z'), the link put back
    walk.blocks    [Block(segment, signature, owner, size, name, parent, env)], in order;
                   parent and env only for a program's own block, else None
    walk.text      the file as it came, for a failure's message
"""
import collections

Block = collections.namedtuple("Block", "segment signature owner size name parent env")


class Walk:
    def __init__(self, link, whole, blocks, text):
        self.link, self.whole, self.blocks, self.text = link, whole, blocks, text

    def programs(self):
        """The programs' own blocks."""
        return [block for block in self.blocks if block.parent is not None]


def read(data):
    text = (data or b"").decode("latin-1").replace("\r\n", "\n")
    link, whole, blocks = None, False, []
    for line in text.split("\n"):
        words = line.split()
        if not words:
            continue
        if words[0] == "link" and len(words) == 2:
            link = None if words[1] == "-" else int(words[1])
        elif words[0] == "mcb" and len(words) >= 7:
            name = words[8] if len(words) > 8 else ""
            blocks.append(Block(int(words[1], 16), words[2], int(words[4], 16), int(words[6], 16), name, None, None))
        elif words[0] == "psp" and blocks and len(words) == 5:
            blocks[-1] = blocks[-1]._replace(parent=int(words[2], 16), env=int(words[4], 16))
        elif words[0] == "end":
            whole = True
        elif words[0] in ("broken", "link"):
            whole = False
            break
    return Walk(link, whole and bool(blocks) and blocks[-1].signature == "Z", blocks, text)
