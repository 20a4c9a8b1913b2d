#!/usr/bin/env python3
"""Checks the setup's generated artwork by reading the files back as Windows reads them.

The generator (resources/make_artwork.py) is run twice; both runs must give the same bytes, since
the setup is built reproducibly from them. The bitmap and the icon group are then parsed field by
field here, independently of the generator's writer, and the resource compiler of the Windows
cross-build must accept both when it is installed.

usage: artwork_test.py   (run by CTest; finds the generator from its own location)
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, '..', '..', 'resources', 'make_artwork.py')


def info_header(data, at):
    """BITMAPINFOHEADER at `at` as a dict."""
    fields = struct.unpack_from('<IiiHHIIiiII', data, at)
    names = ('size', 'width', 'height', 'planes', 'bpp', 'compression', 'image_size',
             'x_ppm', 'y_ppm', 'colours_used', 'colours_important')
    return dict(zip(names, fields))


def stride(width, bpp):
    return (width * bpp + 31) // 32 * 4


def unpack_rows(bits, width, height, bpp):
    """Palette indices (or mask bits), top row first, from bottom-up padded rows."""
    rows = []
    for r in range(height):
        row = bits[r * stride(width, bpp):(r + 1) * stride(width, bpp)]
        values = []
        for x in range(width):
            bit = x * bpp
            values.append((row[bit // 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1))
        rows.append(values)
    return rows[::-1]


class ArtworkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix='artwork_test.')
        cls.runs = []
        for run in ('a', 'b'):
            out = os.path.join(cls.tmp, run)
            subprocess.run([sys.executable, GENERATOR, out], check=True)
            files = {}
            for name in ('product.bmp', 'setup.ico'):
                with open(os.path.join(out, name), 'rb') as f:
                    files[name] = f.read()
            cls.runs.append(files)
        cls.bmp = cls.runs[0]['product.bmp']
        cls.ico = cls.runs[0]['setup.ico']

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_two_runs_give_identical_bytes(self):
        self.assertEqual(self.runs[0], self.runs[1])

    def test_product_bitmap(self):
        data = self.bmp
        magic, file_size, _, _, offset = struct.unpack_from('<2sIHHI', data, 0)
        self.assertEqual(magic, b'BM')
        self.assertEqual(file_size, len(data))
        h = info_header(data, 14)
        self.assertEqual((h['size'], h['width'], h['height']), (40, 205, 154))  # bottom-up
        self.assertEqual((h['planes'], h['bpp'], h['compression']), (1, 4, 0))
        self.assertEqual(h['colours_used'], 16)
        self.assertEqual(offset, 14 + 40 + 16 * 4)  # the palette sits between header and bits
        self.assertEqual(h['image_size'], stride(205, 4) * 154)
        self.assertEqual(len(data), offset + h['image_size'])
        palette = [data[54 + 4 * i:58 + 4 * i] for i in range(16)]
        self.assertEqual(len(set(palette)), 16, 'palette entries repeat')
        self.assertTrue(all(entry[3] == 0 for entry in palette))
        rows = unpack_rows(data[offset:], 205, 154, 4)
        used = {value for row in rows for value in row}
        self.assertGreaterEqual(len(used), 14, 'the picture uses few of its colours')
        # the padding of each row (half a byte and one byte) stays zero
        for r in range(154):
            end = offset + (r + 1) * stride(205, 4)
            self.assertEqual(data[end - 2] & 0x0F, 0)
            self.assertEqual(data[end - 1], 0)

    def test_icon_group(self):
        data = self.ico
        reserved, kind, count = struct.unpack_from('<HHH', data, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 4))
        seen = []
        end = 6 + 16 * count
        for i in range(count):
            w, h, colours, res, planes, bpp, size, offset = struct.unpack_from(
                '<BBBBHHII', data, 6 + 16 * i)
            with self.subTest(image=i, size=w, bpp=bpp):
                seen.append((w, bpp))
                self.assertEqual((h, res, planes), (w, 0, 1))
                self.assertEqual(colours, 16 if bpp == 4 else 0)  # 0 stands for 256
                self.assertEqual(offset, end, 'images are not packed one after another')
                end = offset + size
                self.assertLessEqual(end, len(data))
                dib = info_header(data, offset)
                self.assertEqual((dib['size'], dib['width'], dib['height']), (40, w, 2 * w))
                self.assertEqual((dib['planes'], dib['bpp'], dib['compression']), (1, bpp, 0))
                palette_size = 4 * (1 << bpp)
                xor_size = stride(w, bpp) * w
                mask_size = stride(w, 1) * w
                self.assertEqual(size, 40 + palette_size + xor_size + mask_size)
                bits = offset + 40 + palette_size
                xor = unpack_rows(data[bits:bits + xor_size], w, w, bpp)
                mask = unpack_rows(data[bits + xor_size:end], w, w, 1)
                transparent = sum(map(sum, mask))
                self.assertTrue(0 < transparent < w * w / 2, 'mask is empty or mostly set')
                # Windows draws AND then XOR: a transparent pixel must be 0 in the XOR bitmap
                # and index 0 must be black, or it tints whatever is behind the icon.
                self.assertEqual(data[offset + 40:offset + 44], b'\0\0\0\0')
                for y in range(w):
                    for x in range(w):
                        if mask[y][x]:
                            self.assertEqual(xor[y][x], 0, (x, y))
                opaque = {xor[y][x] for y in range(w) for x in range(w) if not mask[y][x]}
                self.assertGreaterEqual(len(opaque), 6)
        self.assertEqual(end, len(data))
        self.assertEqual(sorted(seen), [(16, 4), (16, 8), (32, 4), (32, 8)])

    def test_resource_compiler_accepts_both(self):
        windres = shutil.which('x86_64-w64-mingw32-windres') or \
            shutil.which('i686-w64-mingw32-windres')
        if not windres:
            self.skipTest('no MinGW-w64 resource compiler installed')
        out = os.path.join(self.tmp, 'a')
        rc = os.path.join(out, 'art.rc')
        with open(rc, 'w') as f:
            f.write('1 BITMAP "product.bmp"\n1 ICON "setup.ico"\n')
        result = subprocess.run([windres, '-I', out, '-i', rc, '-O', 'coff',
                                 '-o', os.path.join(out, 'art.o')],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == '__main__':
    unittest.main()
