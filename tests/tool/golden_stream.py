"""Compressed entries built symbol by symbol, with a model of the decoder that knows their bytes.

BitWriter and canonical_codes write the bit stream exactly as the decoder reads it: fields most
significant bit first, codes assigned by length and then by symbol. PackedEntry writes literals,
matches and table blocks, and runs each through DecoderModel (the window, the ring of recent
distances, the code lengths of the last block) to know the bytes the entry decodes to. It also
notes every read the decoder makes with the refill threshold it checks first, so that finish()
can follow the decoder's 8 KB input buffer and tell whether the decoder will look behind the
last symbol for a table block. Coverage records what the cases exercise.
"""

import heapq

class BitWriter:
    """Fields go out most significant bit first, filling each byte from its top bit down."""

    def __init__(self):
        self.data = bytearray()
        self.acc = 0
        self.count = 0

    def put(self, value, width):
        assert width > 0 and 0 <= value < (1 << width), (value, width)
        self.acc = (self.acc << width) | value
        self.count += width
        while self.count >= 8:
            self.count -= 8
            self.data.append((self.acc >> self.count) & 0xFF)
        self.acc &= (1 << self.count) - 1

    @property
    def bitpos(self):
        return len(self.data) * 8 + self.count

    def align(self):
        if self.count:
            self.put(0, 8 - self.count)


def canonical_codes(lengths):
    """symbol -> (code, length). Shorter codes first; within one length, lower symbols first,
    which is the order in which the decoder fills its symbol list."""
    count = [0] * 16
    for n in lengths:
        count[n] += 1
    count[0] = 0
    assert sum(count[n] << (15 - n) for n in range(1, 16)) <= 1 << 15, "over-full code"
    first = [0] * 16
    code = 0
    for n in range(1, 16):
        code = (code + count[n - 1]) << 1
        first[n] = code
    codes = {}
    for symbol, n in enumerate(lengths):
        if n:
            codes[symbol] = (first[n], n)
            first[n] += 1
    return codes


def lookup_table(lengths):
    """limits and positions as the decoder builds them, used to re-read codes as a cross-check
    of canonical_codes and to see which symbol stray bits behind an entry would give."""
    count = [0] * 16
    for n in lengths:
        count[n] += 1
    count[0] = 0
    limits, positions, c = [0] * 16, [0] * 16, 0
    for n in range(1, 16):
        c = 2 * (c + count[n])
        limits[n] = min(c << (15 - n), 0xFFFF)
        positions[n] = positions[n - 1] + count[n - 1]
    order = sorted((n, s) for s, n in enumerate(lengths) if n)
    return limits, positions, [s for _, s in order], len(lengths)


def lookup_symbol(table, peek16):
    limits, positions, symbols, size = table
    v = peek16 & 0xFFFE
    n = next((n for n in range(1, 15) if v < limits[n]), 15)
    index = ((v - limits[n - 1]) >> (16 - n)) + positions[n]
    return (symbols[index] if index < len(symbols) else (symbols[0] if symbols else 0)), n


def check_codes(lengths):
    codes = canonical_codes(lengths)
    table = lookup_table(lengths)
    for symbol, (code, n) in codes.items():
        for tail in (0, (1 << (16 - n)) - 1):
            assert lookup_symbol(table, (code << (16 - n)) | tail) == (symbol, n), symbol
    return codes


def balanced_lengths(symbols, rng):
    """A complete code over the given symbols with lengths k-1 and k, shuffled."""
    symbols = list(symbols)
    if len(symbols) == 1:
        return {symbols[0]: 1}
    k = (len(symbols) - 1).bit_length()
    short = (1 << k) - len(symbols)
    rng.shuffle(symbols)
    return {s: (k - 1 if i < short else k) for i, s in enumerate(symbols)}


def skewed_lengths(symbols, rng):
    """Lengths 1, 2, ..., n-1, n-1: a complete code reaching deep into the decoder's tree."""
    symbols = list(symbols)
    assert 2 <= len(symbols) <= 16
    rng.shuffle(symbols)
    return {s: min(i + 1, len(symbols) - 1) for i, s in enumerate(symbols)}


def huffman_lengths(symbols, rng):
    """Huffman lengths (at most 15) of random weights: complete codes with varied lengths."""
    weights = {s: rng.random() ** 3 * 1000 + 1 for s in symbols}
    while True:
        heap = [(w, i, [s]) for i, (s, w) in enumerate(sorted(weights.items()))]
        heapq.heapify(heap)
        depth = dict.fromkeys(weights, 0)
        serial = len(heap)
        while len(heap) > 1:
            w1, _, a = heapq.heappop(heap)
            w2, _, b = heapq.heappop(heap)
            for s in a + b:
                depth[s] += 1
            heapq.heappush(heap, (w1 + w2, serial, a + b))
            serial += 1
        if max(depth.values()) <= 15:
            return depth
        weights = {s: w ** 0.5 + 1 for s, w in weights.items()}


def length_list(size, chosen):
    out = [0] * size
    for s, n in chosen.items():
        out[s] = n
    return out



WINDOW = 1 << 20
MASK = WINDOW - 1
MAIN_SIZE, DIST_SIZE, REP_SIZE, CHANNEL_SIZE = 298, 48, 28, 257
LENGTH_STORE = 4 * CHANNEL_SIZE
SYM_REPEAT, SYM_RECENT, SYM_SHORT, SYM_TABLE, SYM_MATCH = 256, 257, 261, 269, 270

LEN_BASE = [0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96,
            112, 128, 160, 192, 224]
LEN_BITS = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4
DIST_BASE = [0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024,
             1536, 2048, 3072, 4096, 6144, 8192, 12288, 16384, 24576, 32768, 49152, 65536, 98304,
             131072, 196608, 262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896,
             786432, 851968, 917504, 983040]
DIST_BITS = [0, 0, 0, 0] + [b for b in range(1, 16) for _ in (0, 1)] + [16] * 14
SHORT_BASE = [0, 4, 8, 16, 32, 64, 128, 192]
SHORT_BITS = [2, 2, 3, 4, 5, 6, 6, 6]
for _base, _bits in ((LEN_BASE, LEN_BITS), (DIST_BASE, DIST_BITS), (SHORT_BASE, SHORT_BITS)):
    assert len(_base) == len(_bits)
    assert all(_base[i + 1] == _base[i] + (1 << _bits[i]) for i in range(len(_base) - 1))
assert DIST_BASE[-1] + 1 + (1 << DIST_BITS[-1]) - 1 == WINDOW

# Refill thresholds of the decoder's input buffer, checked before each kind of read.
BEFORE_STEP, BEFORE_TABLE, BEFORE_LENGTH = 8162, 8167, 8187


def slot_of(value, base, bits):
    for i in range(len(base) - 1, -1, -1):
        if base[i] <= value:
            assert value < base[i] + (1 << bits[i]), value
            return i
    raise AssertionError(value)


def ordinary_bonus(dist):
    return (dist >= 0x2000) + (dist >= 0x40000)


def recent_bonus(dist):
    return (dist >= 0x101) + (dist >= 0x2000) + (dist >= 0x40000)


class Coverage:
    """What the stream cases together exercise; the generator refuses to run short of it."""

    def __init__(self):
        self.seen = {k: set() for k in ("main", "length", "distance", "short", "repeat", "cl",
                                        "code length", "keep", "bonus")}

    def add(self, kind, value):
        self.seen[kind].add(value)

    def require(self):
        wanted = {
            "main": set(range(256, 298)) | {0, 255},
            "length": set(range(28)), "distance": set(range(48)), "short": set(range(8)),
            "repeat": set(range(28)), "cl": set(range(19)), "code length": set(range(1, 16)),
            "keep": {0, 1},
            "bonus": {("match", 8191), ("match", 8192), ("match", 262144),
                      ("recent", 256), ("recent", 257), ("recent", 8192), ("recent", 262144),
                      ("match", WINDOW)},
        }
        for kind, values in wanted.items():
            missing = values - self.seen[kind]
            assert not missing, "stream cases miss %s %s" % (kind, sorted(missing)[:10])


class DecoderModel:
    """The decoder state that runs on from entry to entry of a solid archive."""

    def __init__(self):
        self.main = self.dist = self.rep = None
        self.channels = [{} for _ in range(4)]
        self.multimedia = False
        self.reset()

    def reset(self):
        """A non-solid entry: clean window and history; the tables stay until its first block."""
        self.window = bytearray(WINDOW)
        self.wp = 0
        self.filled = 0  # bytes written since the reset, at most a window
        self.recent = [0] * 4
        self.rcount = 0
        self.last_len = self.last_dist = 0
        self.prev = [0] * LENGTH_STORE  # None where the stream leaves a length undefined
        self.channel = 0


class PackedEntry:
    """Writes one entry's packed data and produces, through the model, the bytes it decodes to.

    Every read the decoder makes is noted with the refill threshold checked before it, so that
    finish() can follow the input buffer exactly."""

    def __init__(self, model, solid, rng, cov):
        self.m, self.solid, self.rng, self.cov = model, solid, rng, cov
        self.bw = BitWriter()
        self.events = []  # (threshold, bit position) before each main step, table, length code
        self.due_at_steps = []  # bytes produced before each main step
        self.out = bytearray()
        self.needs_table = not solid
        if not solid:
            model.reset()

    # --- symbols -------------------------------------------------------------------------------

    def _code(self, codes, symbol):
        assert codes is not None and symbol in codes, "symbol %d has no code" % symbol
        code, n = codes[symbol]
        self.bw.put(code, n)
        return n

    def _extra(self, value, bits):
        if bits:
            self.bw.put(value, bits)

    def _step(self, symbol):
        assert not self.needs_table, "a non-solid entry starts with its table block"
        self.events.append((BEFORE_STEP, self.bw.bitpos))
        self.due_at_steps.append(len(self.out))
        self.m.wp &= MASK
        self.cov.add("code length", self._code(self.m.main, symbol))
        self.cov.add("main", symbol)

    def has(self, symbol):
        return self.m.main is not None and symbol in self.m.main

    def literal(self, value):
        self._step(value)
        m = self.m
        m.window[m.wp] = value
        m.wp += 1  # masked at the start of the next step
        m.filled = min(m.filled + 1, WINDOW)
        self.out.append(value)

    def _copy(self, length, dist):
        m = self.m
        m.recent[m.rcount & 3] = dist
        m.last_dist = dist
        m.rcount += 1
        m.last_len = length
        w, wp = m.window, m.wp
        src = (wp - dist) & MASK
        if dist >= length and src + length <= WINDOW and wp + length <= WINDOW:
            piece = w[src:src + length]
            w[wp:wp + length] = piece
            self.out += piece
            wp = (wp + length) & MASK
        else:  # byte by byte: overlapping patterns, distance 0, wrapping
            for _ in range(length):
                b = w[(wp - dist) & MASK]
                w[wp] = b
                self.out.append(b)
                wp = (wp + 1) & MASK
        m.wp = wp
        m.filled = min(m.filled + length, WINDOW)

    def match(self, length, dist):
        """Ordinary match (270-297): length slot, distance slot, bonuses for far distances."""
        coded = length - ordinary_bonus(dist)
        i = slot_of(coded - 3, LEN_BASE, LEN_BITS)
        d = slot_of(dist - 1, DIST_BASE, DIST_BITS)
        self._step(SYM_MATCH + i)
        self._extra(coded - 3 - LEN_BASE[i], LEN_BITS[i])
        self._code(self.m.dist, d)
        self._extra(dist - 1 - DIST_BASE[d], DIST_BITS[d])
        self.cov.add("length", i)
        self.cov.add("distance", d)
        if dist in (8191, 8192, 262144, WINDOW):
            self.cov.add("bonus", ("match", dist))
        self._copy(length, dist)

    def short(self, dist):
        """Length-2 match at distance 1-256 (261-268)."""
        j = slot_of(dist - 1, SHORT_BASE, SHORT_BITS)
        self._step(SYM_SHORT + j)
        self._extra(dist - 1 - SHORT_BASE[j], SHORT_BITS[j])
        self.cov.add("short", j)
        self._copy(2, dist)

    def repeat(self):
        """256: the last match again."""
        self._step(SYM_REPEAT)
        self._copy(self.m.last_len, self.m.last_dist)

    def recent_distance(self, k):
        m = self.m
        return m.recent[(m.rcount - k) & 3]

    def recent(self, k, length):
        """257-260: the k-th newest distance, length from the repeat-length table."""
        dist = self.recent_distance(k)
        coded = length - recent_bonus(dist)
        r = slot_of(coded - 2, LEN_BASE, LEN_BITS)
        self._step(SYM_RECENT + k - 1)
        self._code(self.m.rep, r)
        self._extra(coded - 2 - LEN_BASE[r], LEN_BITS[r])
        self.cov.add("repeat", r)
        if dist in (256, 257, 8192, 262144):
            self.cov.add("bonus", ("recent", dist))
        self._copy(length, dist)

    # --- table blocks --------------------------------------------------------------------------

    def table(self, main, dist, rep, keep=False, cl="skewed", overrun=False):
        """An ordinary table block; behind symbol 269 unless it opens a non-solid entry."""
        if self.needs_table:
            self.needs_table = False
        else:
            self._step(SYM_TABLE)
        self._table_block(main + dist + rep, 0, keep, cl, overrun)

    def multimedia_table(self, channel_lengths, cl="balanced"):
        """A multimedia block (always without the keep flag: with it, lengths beyond the last
        ordinary block would be undefined)."""
        self._step(SYM_TABLE)
        self._table_block([n for ch in channel_lengths for n in ch], len(channel_lengths),
                          False, cl, False)

    def _table_block(self, lengths, channels, keep, cl_style, overrun):
        m, bw = self.m, self.bw
        self.events.append((BEFORE_TABLE, bw.bitpos))
        bw.put(1 if channels else 0, 1)
        bw.put(1 if keep else 0, 1)
        if channels:
            bw.put(channels - 1, 2)
        base = m.prev if keep else [0] * LENGTH_STORE
        ops = encode_lengths(lengths, base, overrun)
        used = sorted({op[0] for op in ops})
        if cl_style == "skewed" and 2 <= len(used) <= 16:
            chosen = skewed_lengths(used, self.rng)
        else:
            chosen = balanced_lengths(used, self.rng)
        cl_lengths = length_list(19, chosen)
        for n in cl_lengths:
            bw.put(n, 4)
        codes = check_codes(cl_lengths)
        for symbol, extra, bits in ops:
            self.events.append((BEFORE_LENGTH, bw.bitpos))
            self._code(codes, symbol)
            self._extra(extra, bits)
            self.cov.add("cl", symbol)
        self.cov.add("keep", int(keep))
        m.prev = list(lengths) + [None] * (LENGTH_STORE - len(lengths))
        m.multimedia = bool(channels)
        if channels:
            for k in range(channels):
                m.channels[k] = check_codes(lengths[k * CHANNEL_SIZE:(k + 1) * CHANNEL_SIZE])
            if m.channel >= channels:
                m.channel = 0
        else:
            m.main = check_codes(lengths[:MAIN_SIZE])
            m.dist = check_codes(lengths[MAIN_SIZE:MAIN_SIZE + DIST_SIZE])
            m.rep = check_codes(lengths[MAIN_SIZE + DIST_SIZE:])

    # --- the end of the entry ------------------------------------------------------------------

    def finish(self, unpack_size=None, trailing=None, trap=False, align=1):
        """Closes the entry. trailing: keyword arguments of table() for a block behind the last
        symbol, which the decoder must read at the end. trap: four stray bytes that begin with
        the table-block code, too few for the decoder to look at. align: 16 for encryption.
        Returns (packed bytes, unpack size, decoded bytes)."""
        m, bw = self.m, self.bw
        assert not self.needs_table
        produced = len(self.out)
        unpack_size = produced if unpack_size is None else unpack_size
        # The decoder runs a step only while bytes are due and stops once none are.
        assert all(p < unpack_size for p in self.due_at_steps), "a step after the last byte due"
        assert produced >= unpack_size, "the steps do not produce the unpack size"
        trail_events, end_bit = len(self.events), bw.bitpos
        codes = m.channels[m.channel] if m.multimedia else m.main
        table_code = SYM_REPEAT if m.multimedia else SYM_TABLE
        if trailing:
            self._code(codes, table_code)
            self._table_block(trailing["main"] + trailing["dist"] + trailing["rep"], 0,
                              trailing.get("keep", False), trailing.get("cl", "balanced"), False)
        elif trap:  # an ordinary block's flag follows: read wrongly, it would replace the tables
            self._code(codes, table_code)
            bw.put(0, 1)
            while bw.bitpos < (end_bit // 8 + 4) * 8:
                bw.put(self.rng.randrange(2), 1)
        else:  # whatever follows must not read as the table-block code
            self._code(codes, min(s for s in codes if s != table_code))
        bw.align()
        data = bytes(bw.data)
        while True:
            packed = data + bytes(-len(data) % align)
            performed = trailing_check_runs(self.events, trail_events, end_bit, len(packed))
            if trailing and not performed:
                data += bytes(16)  # a refill behind the last step would have delivered nothing
                continue
            break
        if trap:
            assert not performed and len(packed) == end_bit // 8 + 4
        elif not trailing and performed:
            peek = int.from_bytes(packed[end_bit // 8:end_bit // 8 + 3], "big")
            peek = (peek >> (8 - end_bit % 8)) & 0xFFFF
            lengths = [0] * (CHANNEL_SIZE if m.multimedia else MAIN_SIZE)
            for s, (_, n) in codes.items():
                lengths[s] = n
            assert lookup_symbol(lookup_table(lengths), peek)[0] != table_code
        return packed, unpack_size, bytes(self.out)


def encode_lengths(lengths, base, overrun):
    """Code-length symbols for a table block: (symbol, extra value, extra bits). Values go as
    differences to `base` mod 16; runs of a repeated length use 16, zero runs 17 and 18.
    overrun: end the block with one 18 of 138 zeros however few positions remain."""
    ops, i, size = [], 0, len(lengths)
    while i < size:
        v = lengths[i]
        run = 1
        while i + run < size and lengths[i + run] == v:
            run += 1
        if v == 0:
            if overrun and i + run == size:
                ops.append((18, 127, 7))
                overrun = False
                i = size
                continue
            if run >= 11:
                n = min(run, 138)
                ops.append((18, n - 11, 7))
                i += n
                continue
            if run >= 3:
                n = min(run, 10)
                ops.append((17, n - 3, 3))
                i += n
                continue
        elif i > 0 and lengths[i - 1] == v and run >= 3:
            n = min(run, 6)
            ops.append((16, n - 3, 2))
            i += n
            continue
        assert base[i] is not None, "difference to an undefined length"
        ops.append(((v - base[i]) & 15, 0, 0))
        i += 1
    assert not overrun, "no zero run at the end of the block to overrun"
    return ops


def trailing_check_runs(events, trail_events, end_bit, total):
    """Follows the decoder's input buffer over the noted reads and tells whether, after the last
    step, it holds the 5 bytes it needs to look for a table block behind it."""
    base, loaded = 0, min(8192, total)
    buffer_end = loaded
    performed = None
    for index, (threshold, bit) in enumerate(events + [(None, None)]):
        if index == trail_events:
            performed = buffer_end >= end_bit // 8 - base + 5
        if threshold is None:
            break
        pos = bit // 8 - base
        if pos > threshold:
            assert 8160 <= pos <= 8191, "refill outside the buffer's last 32 bytes"
            base += 8160
            n = min(8160, total - loaded)
            loaded += n
            buffer_end = 32 + n if n > 0 else pos - 8160
    return performed


def pick_distance(e, rng, symbols=None):
    """A distance whose slot has a code, inside what the window holds since the last reset."""
    room = max(e.m.filled, 1)
    slots = [d for d in (symbols or e.m.dist) if d in e.m.dist and DIST_BASE[d] + 1 <= room]
    d = rng.choice(slots)
    top = min(DIST_BASE[d] + (1 << DIST_BITS[d]), room)
    return rng.randint(DIST_BASE[d] + 1, top)


def random_ops(e, rng, count=0, until=0, literal_runs=(1, 4), weights=(40, 30, 10, 5, 15)):
    """A random mix of literals, ordinary, short, repeated and recent-distance matches, using only
    symbols the current tables code. Runs `count` operations, or until `until` bytes."""
    literals = [s for s in range(256) if e.has(s)]
    lengths = [s - SYM_MATCH for s in range(SYM_MATCH, 298) if e.has(s)]
    shorts = [s - SYM_SHORT for s in range(SYM_SHORT, SYM_TABLE) if e.has(s)]
    recents = [s - SYM_REPEAT for s in range(SYM_RECENT, SYM_SHORT) if e.has(s)]
    done = 0
    while (count and done < count) or (until and len(e.out) < until):
        done += 1
        kind = rng.choices(("lit", "match", "short", "repeat", "recent"), weights)[0]
        if kind == "match" and lengths and e.m.filled:
            dist = pick_distance(e, rng)
            i = rng.choice(lengths)
            e.match(LEN_BASE[i] + 3 + rng.randrange(1 << LEN_BITS[i]) + ordinary_bonus(dist), dist)
        elif kind == "short" and shorts and e.m.filled:
            j = rng.choice(shorts)
            e.short(rng.randint(SHORT_BASE[j] + 1, SHORT_BASE[j] + (1 << SHORT_BITS[j])))
        elif kind == "repeat" and e.has(SYM_REPEAT) and e.m.last_len:
            e.repeat()
        elif kind == "recent" and recents and e.m.rep and e.m.filled:
            k = rng.choice(recents)
            dist = e.recent_distance(k)
            r = rng.choice(list(e.m.rep))
            if dist:
                e.recent(k, LEN_BASE[r] + 2 + rng.randrange(1 << LEN_BITS[r]) + recent_bonus(dist))
        else:
            for _ in range(rng.randint(*literal_runs)):
                e.literal(rng.choice(literals))


def full_tables(rng, style="huffman", rep_symbols=REP_SIZE):
    """Lengths giving every main and distance symbol a code (and the first rep_symbols
    repeat-length slots)."""
    make = huffman_lengths if style == "huffman" else balanced_lengths
    return {"main": length_list(MAIN_SIZE, make(range(MAIN_SIZE), rng)),
            "dist": length_list(DIST_SIZE, make(range(DIST_SIZE), rng)),
            "rep": length_list(REP_SIZE, make(range(rep_symbols), rng))}
