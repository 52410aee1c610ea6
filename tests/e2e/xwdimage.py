"""Reads the window dumps that xwd writes (TrueColor, 24 or 32 bits per
pixel) and writes them as PNG.

    python3 xwdimage.py DUMP.xwd OUT.png [X Y WIDTH HEIGHT]
"""
import struct
import sys
import zlib

_FIELDS = ("header_size file_version pixmap_format pixmap_depth width height xoffset "
           "byte_order bitmap_unit bitmap_bit_order bitmap_pad bits_per_pixel bytes_per_line "
           "visual_class red_mask green_mask blue_mask bits_per_rgb colormap_entries ncolors "
           "window_width window_height window_x window_y window_border_width").split()


class XwdImage:
    """The pixels of one dump; pixel(x, y) gives (r, g, b)."""

    def __init__(self, data):
        header = dict(zip(_FIELDS, struct.unpack(">25I", data[:100])))
        if header["pixmap_format"] != 2 or header["bits_per_pixel"] not in (24, 32):
            raise ValueError("only TrueColor ZPixmap dumps of 24 or 32 bits are read")
        self.width = header["width"]
        self.height = header["height"]
        self._bpp = header["bits_per_pixel"] // 8
        self._stride = header["bytes_per_line"]
        self._order = "little" if header["byte_order"] == 0 else "big"
        self._masks = (header["red_mask"], header["green_mask"], header["blue_mask"])
        start = header["header_size"] + 12 * header["ncolors"]
        self._bits = data[start:start + self._stride * self.height]
        if len(self._bits) < self._stride * self.height:
            raise ValueError("the dump is cut short")

    @classmethod
    def read(cls, path):
        with open(path, "rb") as f:
            return cls(f.read())

    def pixel(self, x, y):
        at = y * self._stride + x * self._bpp
        value = int.from_bytes(self._bits[at:at + self._bpp], self._order)
        return tuple((value & m) >> ((m & -m).bit_length() - 1) for m in self._masks)

    def rgb_rows(self, left, top, width, height):
        """The rectangle's rows, each as bytes r, g, b, r, g, b, ..."""
        rows = []
        if self._bpp == 4 and self._order == "little" and \
                self._masks == (0xFF0000, 0xFF00, 0xFF):
            # The usual layout, bytes b, g, r, x: reorder whole rows at once.
            for y in range(top, top + height):
                at = y * self._stride + left * 4
                src = self._bits[at:at + width * 4]
                row = bytearray(width * 3)
                row[0::3], row[1::3], row[2::3] = src[2::4], src[1::4], src[0::4]
                rows.append(bytes(row))
            return rows
        for y in range(top, top + height):
            row = bytearray()
            for x in range(left, left + width):
                row += bytes(self.pixel(x, y))
            rows.append(bytes(row))
        return rows


def write_png(path, rows, width):
    """Writes 8-bit RGB rows as a PNG file."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def read_png(path):
    """The width, height and 8-bit RGB rows of a non-interlaced 8-bit RGB or
    RGBA PNG file (alpha dropped), as write_png writes and weston's
    screenshooter takes them."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s is no PNG" % path)
    at, idat = 8, b""
    while at < len(data):
        (length,), kind = struct.unpack(">I", data[at:at + 4]), data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError("%s: PNG layout %d/%d/%d not read" % (path, depth, colour,
                                                                       interlace))
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    bpp = 3 if colour == 2 else 4
    stride = width * bpp
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + (left + previous[i]) // 2) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b, c = previous[i], previous[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        elif kind != 0:
            raise ValueError("%s: PNG filter %d" % (path, kind))
        previous = line
        if bpp == 4:
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[0::4], line[1::4], line[2::4]
            line = rgb
        rows.append(bytes(line))
    return width, height, rows


if __name__ == "__main__":
    image = XwdImage.read(sys.argv[1])
    box = [int(v) for v in sys.argv[3:7]] or [0, 0, image.width, image.height]
    write_png(sys.argv[2], image.rgb_rows(*box), box[2])
