#!/usr/bin/env python3
"""Writes the setup's artwork: the product picture and the program icon.

    make_artwork.py OUTDIR   ->  OUTDIR/product.bmp, OUTDIR/setup.ico

The pictures are drawn here in code from a few shapes and a tiny pixel font, so the artwork is
ours, reviewable as text and rebuilt by the build instead of being a binary dropped into the
tree. The files are written byte by byte in the Windows formats (BITMAPINFOHEADER DIBs) with
every header field fixed, so that two runs give identical bytes and so does the setup built
from them.

- product.bmp: 205 x 154 pixels, 4 bits per pixel (16-colour palette), uncompressed, bottom-up
  rows padded to 4 bytes: a two-panel file manager window (title bar, toolbar, two panels with
  folders and files, a function-key bar). The dialog shows it at 137 x 95 dialog units, which is
  1:1 with the dialog font at 96 dpi.
- setup.ico: one icon group of four images, 32 x 32 and 16 x 16, each in 16 colours (4 bpp) and
  256 colours (8 bpp): a folder with a small two-panel window in front of it. Each image is a
  DIB with doubled height: the colour (XOR) bitmap followed by the 1-bpp AND mask.
"""

import os
import struct
import sys

# ---- palette ---------------------------------------------------------------------------------
# One 16-colour palette serves the picture and the 4-bpp icons. The 8-bpp icons add shades of it.
PALETTE = [
    (0x00, 0x00, 0x00),  # 0  black (transparent icon pixels are black in the XOR bitmap)
    (0xFF, 0xFF, 0xFF),  # 1  white
    (0xEE, 0xF0, 0xF3),  # 2  window face
    (0xC9, 0xD0, 0xD9),  # 3  light border
    (0x5E, 0x68, 0x76),  # 4  text grey
    (0x24, 0x4E, 0x8C),  # 5  title bar blue
    (0x5B, 0x8F, 0xD6),  # 6  active panel blue
    (0xCB, 0xDF, 0xF7),  # 7  selection
    (0xF5, 0xC3, 0x4B),  # 8  folder yellow
    (0xC7, 0x8A, 0x1C),  # 9  folder shade
    (0x3E, 0xA4, 0x6A),  # 10 green
    (0xD8, 0x4B, 0x45),  # 11 red
    (0x2B, 0x2F, 0x38),  # 12 outline
    (0xD9, 0xE6, 0xF2),  # 13 backdrop
    (0xA7, 0xB3, 0xC2),  # 14 shadow
    (0x26, 0x9B, 0x96),  # 15 teal
]
BLACK, WHITE, FACE, BORDER, TEXT, TITLE, ACTIVE, SELECT = range(8)
FOLDER, FOLDER_SHADE, GREEN, RED, OUTLINE, BACKDROP, SHADOW, TEAL = range(8, 16)

# ---- a 3 x 5 pixel font -------------------------------------------------------------------------
# Each glyph is five rows of three columns, '#' set. Only the characters the pictures use.
FONT = {
    'A': ('.#.', '#.#', '###', '#.#', '#.#'), 'B': ('##.', '#.#', '##.', '#.#', '##.'),
    'C': ('.##', '#..', '#..', '#..', '.##'), 'D': ('##.', '#.#', '#.#', '#.#', '##.'),
    'E': ('###', '#..', '##.', '#..', '###'), 'F': ('###', '#..', '##.', '#..', '#..'),
    'G': ('.##', '#..', '#.#', '#.#', '.##'), 'H': ('#.#', '#.#', '###', '#.#', '#.#'),
    'I': ('###', '.#.', '.#.', '.#.', '###'), 'K': ('#.#', '#.#', '##.', '#.#', '#.#'),
    'L': ('#..', '#..', '#..', '#..', '###'), 'M': ('#.#', '###', '###', '#.#', '#.#'),
    'N': ('##.', '#.#', '#.#', '#.#', '#.#'), 'O': ('.#.', '#.#', '#.#', '#.#', '.#.'),
    'P': ('##.', '#.#', '##.', '#..', '#..'), 'R': ('##.', '#.#', '##.', '#.#', '#.#'),
    'S': ('.##', '#..', '.#.', '..#', '##.'), 'T': ('###', '.#.', '.#.', '.#.', '.#.'),
    'U': ('#.#', '#.#', '#.#', '#.#', '###'), 'V': ('#.#', '#.#', '#.#', '#.#', '.#.'),
    'W': ('#.#', '#.#', '###', '###', '#.#'), 'X': ('#.#', '#.#', '.#.', '#.#', '#.#'),
    'Y': ('#.#', '#.#', '.#.', '.#.', '.#.'), 'Z': ('###', '..#', '.#.', '#..', '###'),
    '0': ('###', '#.#', '#.#', '#.#', '###'), '1': ('.#.', '##.', '.#.', '.#.', '###'),
    '2': ('##.', '..#', '.#.', '#..', '###'), '3': ('##.', '..#', '.#.', '..#', '##.'),
    '4': ('#.#', '#.#', '###', '..#', '..#'), '5': ('###', '#..', '##.', '..#', '##.'),
    '6': ('.##', '#..', '###', '#.#', '###'), '7': ('###', '..#', '.#.', '.#.', '.#.'),
    '8': ('###', '#.#', '###', '#.#', '###'), '9': ('###', '#.#', '###', '..#', '##.'),
    '.': ('...', '...', '...', '...', '.#.'), ':': ('...', '.#.', '...', '.#.', '...'),
    '\\': ('#..', '#..', '.#.', '..#', '..#'), '_': ('...', '...', '...', '...', '###'),
    ' ': ('...', '...', '...', '...', '...'),
}

# A 5 x 7 font for the title bar: only the letters of the product name.
TITLE_FONT = {
    'M': ('#...#', '##.##', '#.#.#', '#.#.#', '#...#', '#...#', '#...#'),
    'o': ('.....', '.....', '.###.', '#...#', '#...#', '#...#', '.###.'),
    'r': ('.....', '.....', '#.##.', '##..#', '#....', '#....', '#....'),
    'v': ('.....', '.....', '#...#', '#...#', '#...#', '.#.#.', '..#..'),
    'a': ('.....', '.....', '.###.', '....#', '.####', '#...#', '.####'),
    'n': ('.....', '.....', '#.##.', '##..#', '#...#', '#...#', '#...#'),
    'e': ('.....', '.....', '.###.', '#...#', '#####', '#....', '.###.'),
}


class Canvas:
    """A grid of palette indices, (0, 0) at the top left; drawing clips at the edges."""

    def __init__(self, width, height, fill):
        self.width, self.height = width, height
        self.pixels = [[fill] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def fill(self, x, y, w, h, colour):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.put(xx, yy, colour)

    def frame(self, x, y, w, h, colour):
        self.fill(x, y, w, 1, colour)
        self.fill(x, y + h - 1, w, 1, colour)
        self.fill(x, y, 1, h, colour)
        self.fill(x + w - 1, y, 1, h, colour)

    def pattern(self, x, y, rows, colours):
        """Draws rows of characters; each character other than '.' is a key into colours."""
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch != '.':
                    self.put(x + dx, y + dy, colours[ch])

    def text(self, x, y, string, colour, font=FONT, advance=4):
        for ch in string:
            self.pattern(x, y, font[ch], {'#': colour})
            x += advance
        return x


def text_width(string):
    return 4 * len(string) - 1


# ---- the product picture -------------------------------------------------------------------------
# Small icons of the toolbar and the panels, 'o' outline, other letters colours.
FOLDER_ICON = (
    'ooo.....',
    'oyyo....',
    'oyyyoooo',
    'ossssssso',
    'osyyyyyso',
    'osyyyyyso',
    'ooooooooo',
)
FILE_ICON = (
    'ooooo..',
    'owwwoo.',
    'owttwo.',
    'owwwwo.',
    'owttwo.',
    'owwwwo.',
    'oooooo.',
)
PROGRAM_ICON = (
    'oooooo.',
    'obbbbo.',
    'owwwwo.',
    'owgwwo.',
    'owwwwo.',
    'owwwwo.',
    'oooooo.',
)
ICON_COLOURS = {'o': OUTLINE, 'y': FOLDER, 's': FOLDER_SHADE, 'w': WHITE, 't': TEXT,
                'b': TITLE, 'g': GREEN, 'r': RED, 'e': TEAL, 'f': FACE, 'l': ACTIVE}

TOOLBAR_ICONS = (
    ('...e.....', '..ee.....', '.eeeeeee.', 'eeeeeeee.', '.eeeeeee.', '..ee.....',
     '...e.....'),                                                      # back
    ('.....e...', '.....ee..', '.eeeeeee.', '.eeeeeeee', '.eeeeeee.', '.....ee..',
     '.....e...'),                                                      # forward
    ('....g....', '...ggg...', '..ggggg..', '.ggggggg.', '...ggg...', '...ggg...',
     '...ggg...'),                                                      # up
    ('oooo.....', 'owwoo....', 'owoooooo.', 'owowwwoo.', 'oooweweo.', '...owwwo.',
     '...ooooo.'),                                                      # copy
    ('.ooo.....', 'oyyyoooo.', 'oyyyyyyo.', 'oyyyeyyo.', 'oyyyyeee.', 'oyyyyeyo.',
     'ooooooo..'),                                                      # move into folder
    ('r.....r..', '.r...r...', '..r.r....', '...r.....', '..r.r....', '.r...r...',
     'r.....r..'),                                                      # delete
    ('.ooo.....', 'oweeo....', 'oweeo....', 'oeeeo....', '.oooo....', '....oo...',
     '.....oo..'),                                                      # search
)

LEFT_ROWS = (  # kind, name, size
    ('up', '..', ''),
    ('folder', 'ICONS', ''),
    ('folder', 'PLUGINS', ''),
    ('program', 'MRVN.EXE', '412K'),
    ('file', 'MRVN_DE.HLP', '96K'),
    ('file', 'MRVN_US.HLP', '91K'),
    ('file', 'TESSZIP.SET', '1K'),
    ('program', 'UNINST.EXE', '38K'),
)
RIGHT_ROWS = (
    ('up', '..', ''),
    ('folder', 'ARCHIVE', ''),
    ('folder', 'PHOTOS', ''),
    ('folder', 'WORK', ''),
    ('file', 'BUDGET.XLS', '24K'),
    ('file', 'LETTER.DOC', '31K'),
    ('file', 'NOTES.TXT', '4K'),
    ('file', 'PLAN.DOC', '18K'),
)


def draw_panel(c, x, y, w, h, path, rows, active, selected_row):
    c.fill(x, y, w, h, WHITE)
    c.frame(x, y, w, h, BORDER)
    header = ACTIVE if active else BORDER
    c.fill(x + 1, y + 1, w - 2, 9, header)
    c.text(x + 4, y + 3, path, WHITE if active else TEXT)
    # column captions
    c.fill(x + 1, y + 10, w - 2, 8, FACE)
    c.fill(x + 1, y + 18, w - 2, 1, BORDER)
    c.text(x + 14, y + 12, 'NAME', TEXT)
    c.text(x + w - 4 - text_width('SIZE'), y + 12, 'SIZE', TEXT)
    top = y + 20
    for i, (kind, name, size) in enumerate(rows):
        ry = top + i * 9
        if i == selected_row:
            c.fill(x + 1, ry, w - 2, 9, SELECT)
            c.frame(x + 1, ry, w - 2, 9, ACTIVE)
        if kind in ('folder', 'up'):
            c.pattern(x + 3, ry + 1, FOLDER_ICON, ICON_COLOURS)
        elif kind == 'program':
            c.pattern(x + 4, ry + 1, PROGRAM_ICON, ICON_COLOURS)
        else:
            c.pattern(x + 4, ry + 1, FILE_ICON, ICON_COLOURS)
        label = name if kind != 'up' else '..'
        c.text(x + 14, ry + 2, label, OUTLINE if kind == 'folder' else TEXT)
        if size:
            c.text(x + w - 4 - text_width(size), ry + 2, size, TEXT)
        elif kind == 'folder':
            c.text(x + w - 4 - text_width('DIR'), ry + 2, 'DIR', TEXT)


def draw_product_picture():
    c = Canvas(205, 154, BACKDROP)
    # soft diagonal stripes on the backdrop
    for y in range(154):
        for x in range(205):
            if (x + y) % 12 == 0:
                c.put(x, y, WHITE)
    wx, wy, ww, wh = 6, 5, 191, 142
    c.fill(wx + 3, wy + 3, ww, wh, SHADOW)
    c.fill(wx, wy, ww, wh, FACE)
    c.frame(wx, wy, ww, wh, OUTLINE)

    # title bar: the program's icon, its name, the three window buttons
    c.fill(wx + 1, wy + 1, ww - 2, 13, TITLE)
    c.fill(wx + 1, wy + 1, ww - 2, 1, ACTIVE)
    c.pattern(wx + 4, wy + 3, ('ooooooooo', 'ollllllll', 'owwwowwwo', 'oyywottwo', 'owwwowwwo',
                               'oyywottwo', 'owwwowwwo', 'ooooooooo'),
              dict(ICON_COLOURS, l=ACTIVE))
    c.text(wx + 17, wy + 4, 'Morvane', WHITE, TITLE_FONT, 6)
    bx = wx + ww - 12
    c.fill(bx, wy + 3, 9, 9, RED)
    c.pattern(bx + 2, wy + 5, ('#...#', '.#.#.', '..#..', '.#.#.', '#...#'), {'#': WHITE})
    bx -= 11
    c.fill(bx, wy + 3, 9, 9, ACTIVE)
    c.frame(bx + 2, wy + 5, 5, 5, WHITE)
    c.fill(bx + 2, wy + 6, 5, 1, WHITE)
    bx -= 11
    c.fill(bx, wy + 3, 9, 9, ACTIVE)
    c.fill(bx + 2, wy + 9, 5, 1, WHITE)

    # toolbar
    ty = wy + 14
    c.fill(wx + 1, ty, ww - 2, 15, FACE)
    c.fill(wx + 1, ty + 14, ww - 2, 1, BORDER)
    x = wx + 5
    for i, icon in enumerate(TOOLBAR_ICONS):
        if i in (3, 6):  # separators before the file commands and before search
            c.fill(x, ty + 3, 1, 9, BORDER)
            x += 4
        c.pattern(x, ty + 4, icon, ICON_COLOURS)
        x += 13
    # drive selector on the right of the toolbar
    c.fill(wx + ww - 36, ty + 3, 31, 9, WHITE)
    c.frame(wx + ww - 36, ty + 3, 31, 9, BORDER)
    c.text(wx + ww - 33, ty + 5, 'C:', TEXT)
    c.pattern(wx + ww - 13, ty + 6, ('###', '.#.'), {'#': TEXT})

    # the two panels, the left one active with a selected row
    py = ty + 16
    pw = (ww - 2 - 3 * 2) // 2
    ph = 20 + 9 * len(LEFT_ROWS) + 3
    draw_panel(c, wx + 2, py, pw + 1, ph, 'C:\\TESSEL', LEFT_ROWS, True, 3)
    draw_panel(c, wx + 5 + pw, py, pw + 1, ph, 'D:\\DOCS', RIGHT_ROWS, False, -1)

    # function-key bar along the bottom edge
    fy = wy + wh - 14
    assert fy >= py + ph + 1, 'the panels overlap the function-key bar'
    labels = ('F3 VIEW', 'F4 EDIT', 'F5 COPY', 'F6 MOVE', 'F7 NEW', 'F8 DEL')
    bw = (ww - 4 - 5) // 6
    for i, label in enumerate(labels):
        bx = wx + 2 + i * (bw + 1)
        c.fill(bx, fy, bw, 11, WHITE)
        c.frame(bx, fy, bw, 11, BORDER)
        c.fill(bx + 1, fy + 9, bw - 2, 1, FACE)
        tx = bx + (bw - text_width(label) + 2) // 2  # a 2-pixel narrower blank after the key
        c.text(tx, fy + 3, label[:2], TEAL)
        c.text(tx + 10, fy + 3, label[3:], TEXT)
    return c


# ---- the icon --------------------------------------------------------------------------------------
# '.' is transparent. The same letters as ICON_COLOURS; 'h' is the folder's highlight, which the
# 8-bpp images draw in a lighter shade.
ICON_32 = (
    '................................',
    '................................',
    '................................',
    '..oooooooo......................',
    '.ohhhhhhhho.....................',
    '.ohyyyyyyyyoooooooooooooooo.....',
    '.ohyyyyyyyyyyyyyyyyyyyyyyyyo....',
    '.ohyyyyyyyyyyyyyyyyyyyyyyyyo....',
    '.ohyyyyyoooooooooooooooooooooooo',
    '.ohyyyyyobbbbbbbbbbbbbbbbbbbbbbo',
    '.ohyyyyyobbbbbbbbbbbbbbbbbbbbbbo',
    '.ohyyyyyooooooooooooooooooooooo.',
    '.ohyyyyyowwwwwwwwwooowwwwwwwwwo.',
    '.ohyyyyyowyyyywwwwowlllllllllwo.',
    '.ohyyyyyowyyyyywwwowwwwwwwwwwwo.',
    '.ohyyyyyowsssssswwowttttttwwwwo.',
    '.ohyyyyyowwwwwwwwwowwwwwwwwwwwo.',
    '.ohyyyyyowyyyywwwwowttttwwwwwwo.',
    '.ohyyyyyowyyyyywwwowwwwwwwwwwwo.',
    '.ohyyyyyowsssssswwowtttttttwwwo.',
    '.ohyyyyyowwwwwwwwwowwwwwwwwwwwo.',
    '.ohyyyyyowttttwwwwowttttttwwwwo.',
    '.ohyyyyyowwwwwwwwwowwwwwwwwwwwo.',
    '.ohyyyyyowtttttwwwowtttttwwwwwo.',
    '.ohyyyyyowwwwwwwwwowwwwwwwwwwwo.',
    '.ohyyyyyooooooooooooooooooooooo.',
    '.ossssssssssssssssssssssssso....',
    '.ossssssssssssssssssssssssso....',
    '..ooooooooooooooooooooooooo.....',
    '................................',
    '................................',
    '................................',
)
ICON_16 = (
    '................',
    '.oooo...........',
    'ohhhhooooooo....',
    'ohyyyyyyyyyyo...',
    'ohyyoooooooooooo',
    'ohyyobbbbbbbbbbo',
    'ohyyoooooooooooo',
    'ohyyowwwwowwwwwo',
    'ohyyowyywowllwwo',
    'ohyyowsswowwwwwo',
    'ohyyowwwwowttwwo',
    'ohyyowttwowwwwwo',
    'ohyyoooooooooooo',
    'osssssssssssso..',
    '.oooooooooooo...',
    '................',
)

# Shades for the 8-bpp images, appended after the 16 base colours: a light folder edge and a
# vertical gradient on the title bar.
HIGHLIGHT = (0xFD, 0xE3, 0x9A)
GRADIENT = [(0x3A + 6 * i, 0x68 + 6 * i, 0xB0 + 5 * i) for i in range(4)]


def icon_palette_8bpp():
    palette = list(PALETTE) + [HIGHLIGHT] + GRADIENT
    return palette + [(0, 0, 0)] * (256 - len(palette))


def icon_pixels(rows, deep):
    """Palette indices and transparency of one icon image; deep selects the 8-bpp shading."""
    colours = dict(ICON_COLOURS, h=16 if deep else FOLDER)
    size = len(rows)
    pixels, transparent = [], []
    title_rows = [y for y, row in enumerate(rows) if 'b' in row]
    for y, row in enumerate(rows):
        line, mask = [], []
        for ch in row:
            if ch == '.':
                line.append(BLACK)
                mask.append(1)
                continue
            index = colours[ch]
            if deep and ch == 'b':
                step = title_rows.index(y) * len(GRADIENT) // len(title_rows)
                index = 17 + step
            line.append(index)
            mask.append(0)
        pixels.append(line)
        transparent.append(mask)
    assert all(len(line) == size for line in pixels)
    return pixels, transparent


# ---- file writers -------------------------------------------------------------------------------
def row_bytes(bits_per_row):
    return (bits_per_row + 31) // 32 * 4


def pack_rows(rows, bpp):
    """Bottom-up rows of palette indices (or mask bits), each padded to a multiple of 4 bytes."""
    out = bytearray()
    for row in reversed(rows):
        packed = bytearray()
        acc, nbits = 0, 0
        for value in row:
            acc = (acc << bpp) | value
            nbits += bpp
            if nbits == 8:
                packed.append(acc)
                acc, nbits = 0, 0
        if nbits:
            packed.append(acc << (8 - nbits))
        packed.extend(b'\0' * (row_bytes(len(row) * bpp) - len(packed)))
        out += packed
    return bytes(out)


def info_header(width, height, bpp, image_size, colours_used, pels_per_meter):
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, bpp, 0, image_size,
                       pels_per_meter, pels_per_meter, colours_used, 0)


def palette_bytes(palette):
    return b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in (
        (colour[0], colour[1], colour[2]) for colour in palette))


def bmp_file(canvas):
    bits = pack_rows(canvas.pixels, 4)
    offset = 14 + 40 + 16 * 4
    header = struct.pack('<2sIHHI', b'BM', offset + len(bits), 0, 0, offset)
    return header + info_header(canvas.width, canvas.height, 4, len(bits), 16, 3780) + \
        palette_bytes(PALETTE) + bits


def icon_image(rows, bpp):
    pixels, transparent = icon_pixels(rows, bpp == 8)
    size = len(rows)
    palette = PALETTE if bpp == 4 else icon_palette_8bpp()
    xor = pack_rows(pixels, bpp)
    mask = pack_rows(transparent, 1)
    return info_header(size, 2 * size, bpp, len(xor) + len(mask), len(palette), 0) + \
        palette_bytes(palette) + xor + mask


def ico_file():
    images = [(32, 8, ICON_32), (32, 4, ICON_32), (16, 8, ICON_16), (16, 4, ICON_16)]
    data = [icon_image(rows, bpp) for _, bpp, rows in images]
    offset = 6 + 16 * len(images)
    out = struct.pack('<HHH', 0, 1, len(images))
    for (size, bpp, _), dib in zip(images, data):
        colour_count = 16 if bpp == 4 else 0  # 0 stands for 256 or more
        out += struct.pack('<BBBBHHII', size, size, colour_count, 0, 1, bpp, len(dib), offset)
        offset += len(dib)
    return out + b''.join(data)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write('usage: make_artwork.py OUTDIR\n')
        return 2
    outdir = argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, data in (('product.bmp', bmp_file(draw_product_picture())),
                       ('setup.ico', ico_file())):
        with open(os.path.join(outdir, name), 'wb') as f:
            f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
