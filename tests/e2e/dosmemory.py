"""Small DOS conventional-memory images for MORAKINF runs on the host.

An image holds memory from linear address 0: the interrupt vector table
(vector 2Eh at 00B8h), the far pointer that function 52h returns at 04F0h
(offset word, then segment word), the running program's own PSP segment
(function 62h) at 04F4h, the memory control block that leads on into upper
memory, when there is upper memory, at 04F6h, and whatever blocks a test
lays out:
memory control blocks, program segment prefixes and environment blocks.

    memory = Memory()
    chain = Chain(memory)                 # the list of lists names its first MCB
    shell = chain.program()               # an "M" block owned by its own PSP
    env = chain.environment(shell, [b"PATH=C:\\DOS"], paragraphs=8)
    memory.set_psp(shell, parent=shell, environment=env)
    chain.close()                         # the chain ends with a free "Z" block
    memory.set_shell_vector(shell)
    image = memory.image()
"""
import struct

PARAGRAPH = 16
SHELL_VECTOR = 0x2E * 4
LIST_POINTER = 0x04F0
OWN_PSP = 0x04F4
UPPER_MEMORY_BRIDGE = 0x04F6
PSP_START = b"\xCD\x20"
PSP_PARENT = 0x16
PSP_ENVIRONMENT = 0x2C
COMMAND_PATH = b"C:\\COMMAND.COM"


def environment_bytes(variables, count=1, path=COMMAND_PATH):
    """The contents of an environment block: each NAME=value with its NUL,
    the NUL that ends the list, the 16-bit count and the NUL-ended path."""
    return b"".join(v + b"\0" for v in variables) + b"\0" + struct.pack("<H", count) + path + b"\0"


class Memory:
    def __init__(self, paragraphs=0x1000):
        self.data = bytearray(paragraphs * PARAGRAPH)

    def put(self, linear, data):
        if linear + len(data) > len(self.data):
            raise ValueError(f"{linear + len(data):#x} lies beyond the image")
        self.data[linear:linear + len(data)] = data

    def put_word(self, linear, value):
        self.put(linear, struct.pack("<H", value))

    def word(self, linear):
        return struct.unpack_from("<H", self.data, linear)[0]

    def set_list_of_lists(self, segment, offset, first_mcb):
        """Function 52h returns segment:offset; the word before it names the first MCB."""
        self.put_word(LIST_POINTER, offset)
        self.put_word(LIST_POINTER + 2, segment)
        self.put_word(segment * PARAGRAPH + offset - 2, first_mcb)

    def set_own_psp(self, segment):
        """The running program's own PSP, which function 62h returns."""
        self.put_word(OWN_PSP, segment)

    def set_upper_memory_bridge(self, mcb):
        """The memory control block at the top of conventional memory that
        leads on into upper memory: "M" while upper memory is linked (function
        58h), "Z" while it is not."""
        self.put_word(UPPER_MEMORY_BRIDGE, mcb)

    def set_shell_vector(self, segment, offset=0x0100):
        self.put_word(SHELL_VECTOR, offset)
        self.put_word(SHELL_VECTOR + 2, segment)

    def set_mcb(self, segment, signature, owner, size):
        self.put(segment * PARAGRAPH, signature + struct.pack("<HH", owner, size))

    def set_owner(self, block, owner):
        """The owner of the block whose data starts at segment block."""
        self.put_word((block - 1) * PARAGRAPH + 1, owner)

    def set_psp(self, segment, parent, environment):
        """A program segment prefix: INT 20h at 0, the parent, the environment."""
        self.put(segment * PARAGRAPH, PSP_START)
        self.put_word(segment * PARAGRAPH + PSP_PARENT, parent)
        self.put_word(segment * PARAGRAPH + PSP_ENVIRONMENT, environment)

    def set_environment(self, segment, contents):
        """Writes contents at the start of the block, which must hold them."""
        size = self.block_size(segment)
        if len(contents) > size:
            raise ValueError(f"{len(contents)} bytes do not fit a block of {size}")
        self.put(segment * PARAGRAPH, contents)

    def loose_environment(self, segment, contents, paragraphs, signature=b"M", owner=0):
        """An environment block with its MCB in the paragraph before it, outside any chain."""
        self.set_mcb(segment - 1, signature, owner, paragraphs)
        self.set_environment(segment, contents)
        return segment

    def block_size(self, segment):
        """The size in bytes of the block at segment, from its MCB."""
        return self.word((segment - 1) * PARAGRAPH + 3) * PARAGRAPH

    def environment_at(self, segment, length):
        return bytes(self.data[segment * PARAGRAPH:segment * PARAGRAPH + length])

    def image(self):
        return bytes(self.data)


def one_shell(environment_contents):
    """A small memory with one command interpreter, its own parent, found through
    vector 2Eh and the memory chain, and its 256-byte environment holding the
    contents; the image's bytes."""
    psp, env_mcb, env, env_paragraphs = 0x0101, 0x012F, 0x0130, 0x10
    last = env + env_paragraphs
    memory = Memory(last + 2)
    memory.set_shell_vector(psp, offset=0)
    memory.set_list_of_lists(0x0050, 0x0012, 0x0100)
    memory.set_mcb(0x0100, b"M", psp, env_mcb - 0x0100 - 1)
    memory.set_mcb(env_mcb, b"M", psp, env_paragraphs)
    memory.set_mcb(last, b"Z", 0, 1)
    memory.set_psp(psp, parent=psp, environment=env)
    memory.put(env * PARAGRAPH, environment_contents)
    return memory.image()


class Chain:
    """Memory control blocks laid one after the other from segment first on;
    the list of lists at list_segment:0020h names the first one."""

    def __init__(self, memory, first=0x0100, list_segment=0x0050):
        self.memory = memory
        self.first = first
        self.next = first
        self.last = None
        memory.set_list_of_lists(list_segment, 0x0020, first)

    def block(self, paragraphs, owner=0, signature=b"M"):
        """A block of the chain; its data segment (its MCB is the paragraph before)."""
        mcb = self.next
        self.memory.set_mcb(mcb, signature, owner, paragraphs)
        self.last = mcb
        self.next = mcb + paragraphs + 1
        return mcb + 1

    def program(self, paragraphs=16, signature=b"M"):
        """A program's own block: owned by the PSP that starts it. The PSP's
        parent and environment fields are 0 until set_psp fills them."""
        return self.block(paragraphs, owner=self.next + 1, signature=signature)

    def environment(self, owner, variables, paragraphs, count=1, path=COMMAND_PATH):
        segment = self.block(paragraphs, owner=owner)
        self.memory.set_environment(segment, environment_bytes(variables, count, path))
        return segment

    def close(self, paragraphs=None):
        """Ends the chain with a free "Z" block, by default up to the image's end."""
        if paragraphs is None:
            paragraphs = len(self.memory.data) // PARAGRAPH - self.next - 1
        return self.block(paragraphs, owner=0, signature=b"Z")
