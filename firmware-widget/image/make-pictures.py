#!/usr/bin/env python3
"""Draws the firmware dialog's pictures (PNG) and cabling animations (GIF) into this folder.

Simple artwork of our own; run it again after changing a drawing. Needs only Python 3.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(name, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a)"""
    rows = b''
    for y in range(height):
        rows += b'\x00' + b''.join(bytes(pixel(x + 0.5, y + 0.5)) for x in range(width))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)


def gif(name, width, height, palette, frames, delay_cs):
    """frames: list of functions (x, y) -> palette index; palette of at most 16 colours"""
    bits = 4
    table = b''.join(bytes(c) for c in palette) + b'\x00\x00\x00' * (16 - len(palette))
    out = b'GIF89a' + struct.pack('<HHBBB', width, height, 0x80 | 0x70 | (bits - 1), 0, 0) + table
    out += b'\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'  # loop for ever
    for frame in frames:
        out += b'\x21\xf9\x04\x00' + struct.pack('<H', delay_cs) + b'\x00\x00'
        out += b'\x2c' + struct.pack('<HHHHB', 0, 0, width, height, 0)
        # LZW without compression: a clear code before the code width would grow
        code_size = bits
        clear, end = 1 << code_size, (1 << code_size) + 1
        codes = []
        pixels = [frame(x, y) for y in range(height) for x in range(width)]
        run = (1 << (code_size + 1)) - (1 << code_size) - 2
        for i, p in enumerate(pixels):
            if i % run == 0:
                codes.append(clear)
            codes.append(p)
        codes.append(end)
        acc, nbits, data = 0, 0, bytearray()
        for c in codes:
            acc |= c << nbits
            nbits += code_size + 1
            while nbits >= 8:
                data.append(acc & 0xFF)
                acc >>= 8
                nbits -= 8
        if nbits:
            data.append(acc & 0xFF)
        out += bytes([code_size])
        for i in range(0, len(data), 255):
            block = data[i:i + 255]
            out += bytes([len(block)]) + block
        out += b'\x00'
    out += b'\x3b'
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(out)


CLEAR = (0, 0, 0, 0)


def cover(d, edge=0.7):
    """coverage of a shape at signed distance d (negative inside)"""
    return max(0.0, min(1.0, 0.5 - d / edge))


def paint(colour, amount):
    return (colour[0], colour[1], colour[2], int(round(colour[3] * amount))) if amount > 0 else CLEAR


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def strokes(lines, width):
    def distance(x, y):
        return min(segment_distance(x, y, *line) for line in lines) - width / 2
    return distance


def main():
    grey, white = (255, 255, 255, 150), (255, 255, 255, 255)
    cross = strokes([(7, 7, 17, 17), (17, 7, 7, 17)], 2)
    png('close.png', 24, 24, lambda x, y: paint(grey, cover(cross(x, y))))
    png('close_h.png', 24, 24, lambda x, y: paint(white, cover(cross(x, y))))
    png('blue_rect.png', 4, 80, lambda x, y: (87, 110, 246, 255))
    green = (47, 212, 179, 255)
    png('green_circle.png', 9, 9, lambda x, y: paint(green, cover(math.hypot(x - 4.5, y - 4.5) - 4)))
    book = strokes([(3, 4, 10, 6), (10, 6, 17, 4), (3, 4, 3, 16), (17, 4, 17, 16), (3, 16, 10, 18),
                    (10, 18, 17, 16), (10, 6, 10, 18)], 1.6)
    png('book.png', 20, 20, lambda x, y: paint(white, cover(book(x, y))))
    rocket = strokes([(10, 2, 14, 9), (14, 9, 14, 14), (14, 14, 6, 14), (6, 14, 6, 9), (6, 9, 10, 2),
                      (6, 11, 3, 16), (14, 11, 17, 16), (8, 17, 12, 17)], 1.6)
    png('rocket.png', 20, 20, lambda x, y: paint(white, cover(rocket(x, y))))

    def ring(x, y):
        angle = math.atan2(y - 12, x - 12)
        inside = abs(math.hypot(x - 12, y - 12) - 8) - 1.5
        return inside if angle > -1.2 or angle < -2.8 else 9
    png('waitting.png', 24, 24, lambda x, y: paint(white, cover(ring(x, y))))
    tick = strokes([(6, 12, 10, 16), (10, 16, 18, 7)], 2.4)
    png('check_mark.png', 24, 24, lambda x, y: paint(green, cover(tick(x, y))))
    red = (248, 74, 75, 255)
    bang = strokes([(12, 6, 12, 13), (12, 17, 12, 17.2)], 2.4)

    def exclamation(x, y):
        disc = cover(math.hypot(x - 12, y - 12) - 10)
        mark = cover(bang(x, y))
        return paint(red, disc) if mark == 0 else (255, 255, 255, int(255 * max(mark, disc)))
    png('exclamation_mark.png', 24, 24, exclamation)

    # cabling animations: the device, a computer and (per picture) the ports named in the text;
    # the cables blink to show what to plug
    W, H = 408, 128
    palette = [(31, 32, 40), (69, 70, 83), (160, 162, 180), (47, 212, 179), (246, 180, 54), (87, 110, 246), (255, 255, 255)]

    def scene(ports, lit):
        def box(x, y, x0, y0, x1, y1):
            return x0 <= x <= x1 and y0 <= y <= y1

        def frame(x, y):
            if box(x, y, 24, 34, 124, 94):      # computer screen
                return 2 if not box(x, y, 30, 40, 118, 80) else 1
            if box(x, y, 60, 94, 88, 104):
                return 2
            if box(x, y, 264, 40, 384, 88):     # the interface
                return 5 if box(x, y, 268, 44, 380, 84) else 2
            for i, (label_colour, port_x) in enumerate(ports):
                if box(x, y, port_x - 6, 84, port_x + 6, 92):
                    return label_colour
                # a cable from the computer to the port
                if lit[i] and (abs(y - (110 + 6 * i)) < 1.5 and 74 <= x <= port_x) or (
                        lit[i] and abs(x - port_x) < 1.5 and 92 <= y <= 110 + 6 * i):
                    return label_colour
            return 0
        return frame

    gif('dc5v_pc.gif', W, H, palette, [scene([(4, 296), (3, 352)], [False, False]), scene([(4, 296), (3, 352)], [True, True])], 60)
    gif('dc5v_otg.gif', W, H, palette, [scene([(4, 296), (6, 330)], [False, False]), scene([(4, 296), (6, 330)], [True, True])], 60)
    gif('pc.gif', W, H, palette, [scene([(3, 324)], [False]), scene([(3, 324)], [True])], 60)
    gif('pc_otg.gif', W, H, palette, [scene([(3, 300), (6, 348)], [False, False]), scene([(3, 300), (6, 348)], [True, True])], 60)


if __name__ == '__main__':
    main()
