#!/usr/bin/env python3
"""Builds the stand-in sensor image DGZ9 3-98.txt (TI-Text).

The updater checks its carried image by the length of the image text and the
sum of its character codes, and the sensor's firmware checks itself by the sum
of its 16-bit words. This script makes a stand-in that passes all three:

  * segment 1, 0x8000-0xF9FF: pseudo-random "code" (a fixed xorshift32 seed,
    so every run writes the same file), its last bytes 0xFF (unused flash) or
    0x00 (a zeroed table), whichever the character sum needs;
  * segment 2, 0xFE00-0xFFDF: an identification string, more "code", then a
    fill word at 0xFFDC and the check word at 0xFFDE;
  * vectors, 0xFFE0-0xFFFE: reset (0xFFFE) at 0x8000, all others at 0x8002.

The two segments give 31712 bytes, written in the image text as two "@%05X"
headers and 63424 hex digits: 63436 characters. The padding bytes at the
end of segment 1 bring the character sum close to 3691577, the fill word
makes it exact, and the check word makes the word sum 0 modulo 0x10000.

Run:  python3 firmware/make_standin.py  (writes firmware/DGZ9 3-98.txt)
"""

import os
import sys

TEXT_LENGTH = 63436
TEXT_SUM = 3691577

MAIN_START, MAIN_END = 0x8000, 0xFA00        # erased by the loader's flash walk
TOP_START, TOP_END = 0xFE00, 0xFFE0          # between the loader area and the vectors
FILL_WORD_AT = 0xFFDC
CHECK_WORD_AT = 0xFFDE
RESET_VECTOR = 0x8000
OTHER_VECTORS = 0x8002
IDENT = b"Zorvane DGZ9 3.98 stand-in firmware\0"
SEED = 0x2C9E5A17
BYTES_PER_LINE = 16


def xorshift32(state):
    while True:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        yield state & 0xFF


def word_chars(word):
    return sum(ord(c) for c in "%04X" % word)


def image_text(segments):
    """The updater's image text: "@%05X" and the words, high digits first."""
    out = []
    for start, data in segments:
        out.append("@%05X" % start)
        for i in range(0, len(data), 2):
            out.append("%02X%02X" % (data[i + 1], data[i]))
    return "".join(out)


def word_sum(segments):
    total = 0
    for _, data in segments:
        for i in range(0, len(data), 2):
            total += data[i] | (data[i + 1] << 8)
    return total & 0xFFFF


def build():
    rnd = xorshift32(SEED)
    main = bytearray(next(rnd) for _ in range(MAIN_END - MAIN_START))
    top = bytearray(next(rnd) for _ in range(TOP_END - TOP_START))
    top[: len(IDENT)] = IDENT
    fill_off = FILL_WORD_AT - TOP_START
    check_off = CHECK_WORD_AT - TOP_START

    def set_word(buf, off, w):
        buf[off] = w & 0xFF
        buf[off + 1] = w >> 8

    segments = [(MAIN_START, main), (TOP_START, top)]

    def needed():
        # character sum the fill and check words still have to bring
        set_word(top, fill_off, 0)
        set_word(top, check_off, 0)
        text = image_text(segments)
        return TEXT_SUM - sum(ord(c) for c in text) + 2 * word_chars(0)

    def solve():
        want = needed()
        base = word_sum(segments)  # fill and check words are 0 here
        for fill in range(0x10000):
            check = (-(base + fill)) & 0xFFFF
            if word_chars(fill) + word_chars(check) == want:
                return fill, check
        return None

    # Two words bring 4*48*2 = 384 to 4*70*2 = 560 characters, but only some
    # sums in the middle of that range have a pair whose words also sum to the
    # check. The end of the code is unused flash (0xFF, which raises the
    # character sum) or a zeroed table (0x00, which lowers it): one more such
    # byte at a time until the fill and check words can do the rest.
    low, high = 440, 500
    tail = len(main)
    found = None
    while found is None:
        if low <= needed() <= high:
            found = solve()
            if found:
                break
        tail -= 1
        main[tail] = 0xFF if needed() > (low + high) // 2 else 0x00
        if tail < len(main) // 2:
            sys.exit("no fill word fits; change SEED")
    fill, check = found
    set_word(top, fill_off, fill)
    set_word(top, check_off, check)

    vectors = [OTHER_VECTORS] * 15 + [RESET_VECTOR]

    text = image_text(segments)
    assert len(text) == TEXT_LENGTH, len(text)
    assert sum(ord(c) for c in text) == TEXT_SUM
    assert word_sum(segments) == 0
    assert vectors[15] != 0xFFFF
    return segments, vectors, len(main) - tail, fill, check


def ti_text(segments, vectors):
    lines = []
    vector_bytes = bytearray()
    for v in vectors:
        vector_bytes += bytes((v & 0xFF, v >> 8))
    for start, data in segments + [(0xFFE0, vector_bytes)]:
        lines.append("@%04X" % start)
        for i in range(0, len(data), BYTES_PER_LINE):
            lines.append(" ".join("%02X" % b for b in data[i:i + BYTES_PER_LINE]))
    lines.append("q")
    return "\n".join(lines) + "\n"


def main():
    segments, vectors, ff_tail, fill, check = build()
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "DGZ9 3-98.txt")
    with open(path, "w", newline="\n") as f:
        f.write(ti_text(segments, vectors))
    print("wrote %s: %d padding bytes at the end of code, fill word %04X at %04X, "
          "check word %04X at %04X" % (path, ff_tail, fill, FILL_WORD_AT, check, CHECK_WORD_AT))


if __name__ == "__main__":
    main()
