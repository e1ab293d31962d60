"""A small Standard MIDI File writer for the tests and benchmarks that play
songs."""

import struct


def vlq(n):
    """n as a variable-length quantity: seven bits a byte, high bytes first."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def raw_track(data):
    return b"MTrk" + struct.pack(">I", len(data)) + data


def track(events, end_delta=0):
    """events: (delta, bytes) pairs; the end of track follows after end_delta."""
    data = b"".join(vlq(d) + e for d, e in events) + vlq(end_delta) + b"\xff\x2f\x00"
    return raw_track(data)


def smf(tracks, division=96, fmt=1):
    return b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division) + b"".join(tracks)
