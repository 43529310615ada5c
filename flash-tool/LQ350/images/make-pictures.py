#!/usr/bin/env python3
"""Draws the LQ350 window's pictures (plain shapes of our own) into this folder."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a)"""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, path), "wb") as f:
        f.write(data)


def solid(colour):
    return lambda x, y: colour


def framed(fill, edge, width, height):
    return lambda x, y: edge if x in (0, width - 1) or y in (0, height - 1) else fill


PANEL = (38, 38, 42, 255)
EDGE = (70, 70, 78, 255)
MASK = (20, 20, 22, 200)
ORANGE = (255, 171, 33, 255)
GREY = (90, 90, 96, 255)

png("lq350/leftview_bgimg_top.png", 496, 380, framed(PANEL, EDGE, 496, 380))
png("lq350/leftview_bgimg_light.png", 496, 215, framed(PANEL, EDGE, 496, 215))
png("lq350/leftViewTop.png", 496, 380, solid(MASK))
png("lq350/leftViewBottom.png", 496, 170, solid(MASK))
png("lq350/WH70_rgb_mask.png", 496, 215, solid(MASK))
png("lq350/rightView.png", 496, 604, solid(MASK))
# the switch: the lit half is the state the picture shows (off on the left, on on the right)
png("lq350/lq350_open.png", 120, 20, lambda x, y: GREY if x < 60 else PANEL)
png("lq350/lq350_close.png", 120, 20, lambda x, y: ORANGE if x >= 60 else PANEL)
png("lq350/lq350_light_bgimg.png", 22, 22,
    lambda x, y: (255, 230, 120, 255) if (x - 11) ** 2 + (y - 9) ** 2 <= 49 or (8 <= x <= 13 and y >= 16) else (0, 0, 0, 0))
png("lq350/lq350_arrow.png", 12, 10, lambda x, y: ORANGE if abs(x - 5.5) <= y * 0.6 else (0, 0, 0, 0))

COLOURS = {
    "lq350_red.png": (230, 40, 40),
    "lq350_orange.png": (255, 140, 0),
    "lq350_yellow.png": (250, 220, 30),
    "lq350_green.png": (40, 200, 70),
    "lq350_iceblue_.png": (120, 220, 250),
    "lq350_darkblue.png": (30, 60, 200),
    "lq350_pruple.png": (150, 60, 200),
}


def swatch(rgb):
    # three 24-pixel cells: normal, hover (lighter edge), checked (white ring)
    def pixel(x, y):
        cell, cx = divmod(x, 24)
        edge = cx in (0, 23) or y in (0, 23)
        inner_edge = cx in (1, 22) or y in (1, 22)
        if cell == 1 and edge:
            return (200, 200, 200, 255)
        if cell == 2 and (edge or inner_edge):
            return (255, 255, 255, 255)
        return rgb + (255,)
    return pixel


for name, rgb in COLOURS.items():
    png("lq350/" + name, 72, 24, swatch(rgb))


def rainbow(x, y):
    cx = x % 24
    band = [(230, 40, 40), (40, 200, 70), (30, 60, 200)][min(cx // 8, 2)]
    return swatch(band)(x, y)


png("lq350/lq350_rgb.png", 72, 24, rainbow)
