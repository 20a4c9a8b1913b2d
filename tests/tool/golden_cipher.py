"""The block cipher of encrypted entries and its key set-up, written from the format's
description: 16-byte blocks, 32 rounds, a password-dependent byte substitution and a key that
changes after every block. Encryption writes the test archives; decryption lets the independent
decoder read what setupkit builds.
"""

import struct

def crc_table():
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return table


CRC_TABLE = crc_table()
KEY_START = (0xD3A3B879, 0x3F6D12F7, 0x7515A235, 0xA4E7F123)
SUBSTITUTION_START = bytes([
    215, 19, 149, 35, 73, 197, 192, 205, 249, 28, 16, 119, 48, 221, 2, 42,
    232, 1, 177, 233, 14, 88, 219, 25, 223, 195, 244, 90, 87, 239, 153, 137,
    255, 199, 147, 70, 92, 66, 246, 13, 216, 40, 62, 29, 217, 230, 86, 6,
    71, 24, 171, 196, 101, 113, 218, 123, 93, 91, 163, 178, 202, 67, 44, 235,
    107, 250, 75, 234, 49, 167, 125, 211, 83, 114, 157, 144, 32, 193, 143, 36,
    158, 124, 247, 187, 89, 214, 141, 47, 121, 228, 61, 130, 213, 194, 174, 251,
    97, 110, 54, 229, 115, 57, 152, 94, 105, 243, 212, 55, 209, 245, 63, 11,
    164, 200, 31, 156, 81, 176, 227, 21, 76, 99, 139, 188, 127, 17, 248, 51,
    207, 120, 189, 210, 8, 226, 41, 72, 183, 203, 135, 165, 166, 60, 98, 7,
    122, 38, 155, 170, 69, 172, 252, 238, 39, 134, 59, 128, 236, 27, 240, 80,
    131, 3, 85, 206, 145, 79, 154, 142, 159, 220, 201, 133, 74, 64, 20, 129,
    224, 185, 138, 103, 173, 182, 43, 34, 254, 82, 198, 151, 231, 180, 58, 10,
    118, 26, 102, 12, 50, 132, 22, 191, 136, 111, 162, 179, 45, 4, 148, 108,
    161, 56, 78, 126, 242, 222, 15, 175, 146, 23, 33, 241, 181, 190, 77, 225,
    0, 46, 169, 186, 68, 95, 237, 65, 53, 208, 253, 168, 9, 18, 100, 52,
    116, 184, 160, 96, 109, 37, 30, 106, 140, 104, 150, 5, 204, 117, 112, 84,
])
assert sorted(SUBSTITUTION_START) == list(range(256))
M32 = 0xFFFFFFFF


def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & M32


class Cipher:
    """Block encryption with the key that changes after every block; set up per entry."""

    _after_setup = {}

    def __init__(self, password):
        if password not in Cipher._after_setup:
            self.key = list(KEY_START)
            self.sub = bytearray(SUBSTITUTION_START)
            work = bytearray(256)
            work[:len(password)] = password
            for j in range(256):
                for i in range(0, len(password), 2):
                    s = CRC_TABLE[(work[i] - j) & 0xFF] & 0xFF
                    t = CRC_TABLE[(work[i + 1] + j) & 0xFF] & 0xFF
                    m = 1
                    while s != t:
                        other = (s + i + m) & 0xFF
                        self.sub[s], self.sub[other] = self.sub[other], self.sub[s]
                        s = (s + 1) & 0xFF
                        m += 1
            for i in range(0, len(password), 16):
                work[i:i + 16] = self.encrypt_block(bytes(work[i:i + 16]))
            Cipher._after_setup[password] = (list(self.key), bytes(self.sub))
        key, sub = Cipher._after_setup[password]
        self.key, self.sub = list(key), bytearray(sub)

    def _subst(self, x):
        s = self.sub
        return s[x & 0xFF] | s[(x >> 8) & 0xFF] << 8 | s[(x >> 16) & 0xFF] << 16 | s[x >> 24] << 24

    def encrypt_block(self, plain):
        k = self.key
        w = struct.unpack("<4I", plain)
        a, b, c, d = w[0] ^ k[0], w[1] ^ k[1], w[2] ^ k[2], w[3] ^ k[3]
        for r in range(32):
            kr = k[r & 3]
            t1 = ((c + rol(d, 11)) & M32) ^ kr
            t2 = ((d ^ rol(c, 17)) + kr) & M32
            a, b, c, d = c, d, a ^ self._subst(t1), b ^ self._subst(t2)
        out = struct.pack("<4I", c ^ k[0], d ^ k[1], a ^ k[2], b ^ k[3])
        for g in range(0, 16, 4):
            for j in range(4):
                k[j] ^= CRC_TABLE[out[g + j]]
        return out

    def encrypt(self, data):
        assert len(data) % 16 == 0
        return b"".join(self.encrypt_block(data[i:i + 16]) for i in range(0, len(data), 16))

    def decrypt_block(self, cipher):
        """The rounds run backwards; the key then changes with the ciphertext, not the output."""
        k = self.key
        w = struct.unpack("<4I", cipher)
        a, b, c, d = w[0] ^ k[0], w[1] ^ k[1], w[2] ^ k[2], w[3] ^ k[3]
        for r in range(31, -1, -1):
            kr = k[r & 3]
            t1 = ((c + rol(d, 11)) & M32) ^ kr
            t2 = ((d ^ rol(c, 17)) + kr) & M32
            a, b, c, d = c, d, a ^ self._subst(t1), b ^ self._subst(t2)
        out = struct.pack("<4I", c ^ k[0], d ^ k[1], a ^ k[2], b ^ k[3])
        for g in range(0, 16, 4):
            for j in range(4):
                k[j] ^= CRC_TABLE[cipher[g + j]]
        return out

    def decrypt(self, data):
        """Whole blocks only: the extraction decrypts what it reads 16 bytes at a time."""
        assert len(data) % 16 == 0, "encrypted data of %d bytes" % len(data)
        return b"".join(self.decrypt_block(data[i:i + 16]) for i in range(0, len(data), 16))

