#!/usr/bin/python3
"""Draws every image of the installer's skin into ui/skin/.

The images are flat vector-style art drawn here with Pillow: each one is drawn four times larger
(supersampled) and reduced, then stored as an optimised palette PNG with alpha. The PNGs are committed;
run this script again after changing a drawing:

    /usr/bin/python3 scripts/draw_skin.py                 # rewrites ui/skin/**/*.png
    /usr/bin/python3 scripts/draw_skin.py --preview DIR   # also writes mock-ups of the windows to DIR

Needs Debian's python3-pil and fonts-roboto-unhinted (the wordmark is set in Roboto, the UI font).
docs/SKIN.md lists every image, its size, its states and what it is for.
"""

import argparse
import io
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIN = os.path.join(ROOT, "ui", "skin")
ROBOTO = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/"

SS = 4  # supersampling factor

# ---- palette -----------------------------------------------------------------------------------------
ACCENT = (0x26, 0x8F, 0xD6)
ACCENT_HOVER = (0x3D, 0x9E, 0xE0)
ACCENT_PUSHED = (0x1D, 0x7B, 0xBD)
ACCENT_TINT = (0xEA, 0xF4, 0xFC)
ACCENT_TINT2 = (0xD9, 0xEB, 0xF8)
ACCENT_SOFT = (0x9F, 0xC6, 0xE6)
HERO_DARK = (0x1B, 0x76, 0xB8)
INK = (0x33, 0x37, 0x40)
GREY = (0x8A, 0x8A, 0x8C)
LINE = (0xCF, 0xD6, 0xDD)
LINE_SOFT = (0xE3, 0xE7, 0xEC)
SURFACE = (0xFF, 0xFF, 0xFF)
SURFACE_ALT = (0xF4, 0xF6, 0xF8)
TRACK = (0xE6, 0xEB, 0xF0)
DISABLED = (0xB9, 0xC4, 0xCE)
DISABLED_SOFT = (0xF1, 0xF3, 0xF5)
WARN = (0xF5, 0xA6, 0x23)
OK = (0x2E, 0xB8, 0x72)
DANGER = (0xE5, 0x48, 0x4D)
DANGER_PUSHED = (0xC9, 0x3C, 0x41)
WHITE = (0xFF, 0xFF, 0xFF)


def rgba(c, a=255):
    return (c[0], c[1], c[2], a)


# ---- drawing helpers ---------------------------------------------------------------------------------
class Canvas:
    """A transparent image drawn at SS times its size; every shape is composited over what is there."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))

    @staticmethod
    def _s(v):
        return v * SS

    def _box(self, box):
        x0, y0, x1, y1 = box
        # pixel edges: a box (0,0,10,10) covers exactly ten pixels
        return (x0 * SS, y0 * SS, x1 * SS - 1, y1 * SS - 1)

    def _layer(self):
        layer = Image.new("RGBA", self.img.size, (0, 0, 0, 0))
        return layer, ImageDraw.Draw(layer)

    def put(self, layer, mask=None):
        if mask is not None:
            cut = Image.new("RGBA", layer.size, (0, 0, 0, 0))
            cut.paste(layer, (0, 0), mask)
            layer = cut
        self.img = Image.alpha_composite(self.img, layer)

    def rrect(self, box, r, fill, mask=None):
        layer, d = self._layer()
        d.rounded_rectangle(self._box(box), radius=r * SS, fill=fill)
        self.put(layer, mask)

    def frame(self, box, r, colour, width=1.0, fill=None):
        """A rounded rectangle with an inner border of the given width."""
        layer, d = self._layer()
        d.rounded_rectangle(self._box(box), radius=r * SS, fill=colour)
        x0, y0, x1, y1 = box
        inner = (x0 + width, y0 + width, x1 - width, y1 - width)
        hole = Image.new("L", layer.size, 0)
        ImageDraw.Draw(hole).rounded_rectangle(self._box(inner), radius=max(r - width, 0) * SS, fill=255)
        clear = Image.new("RGBA", layer.size, (0, 0, 0, 0))
        if fill is not None:
            clear = Image.new("RGBA", layer.size, fill)
        layer.paste(clear, (0, 0), hole)
        self.put(layer)

    def ellipse(self, box, fill, mask=None):
        layer, d = self._layer()
        d.ellipse(self._box(box), fill=fill)
        self.put(layer, mask)

    def circle(self, cx, cy, r, fill, mask=None):
        self.ellipse((cx - r, cy - r, cx + r, cy + r), fill, mask)

    def ring(self, cx, cy, r, width, colour, mask=None):
        layer, d = self._layer()
        d.ellipse(self._box((cx - r, cy - r, cx + r, cy + r)), fill=colour)
        ri = r - width
        d.ellipse(self._box((cx - ri, cy - ri, cx + ri, cy + ri)), fill=(0, 0, 0, 0))
        self.put(layer, mask)

    def polygon(self, points, fill, mask=None):
        layer, d = self._layer()
        d.polygon([(x * SS, y * SS) for x, y in points], fill=fill)
        self.put(layer, mask)

    def stroke(self, points, width, colour, mask=None):
        """A polyline with round caps and joints."""
        layer, d = self._layer()
        pts = [(x * SS, y * SS) for x, y in points]
        w = width * SS
        d.line(pts, fill=colour, width=int(round(w)))
        for x, y in pts:
            d.ellipse((x - w / 2, y - w / 2, x + w / 2, y + w / 2), fill=colour)
        self.put(layer, mask)

    def text(self, xy, text, font_file, size, colour, anchor="la", spacing=0.0):
        """Text at (x, y) in image pixels; `spacing` adds letter spacing in pixels."""
        layer, d = self._layer()
        font = ImageFont.truetype(os.path.join(ROBOTO, font_file), int(round(size * SS)))
        if spacing == 0:
            d.text((xy[0] * SS, xy[1] * SS), text, font=font, fill=colour, anchor=anchor)
        else:
            widths = [font.getlength(ch) for ch in text]
            total = sum(widths) + spacing * SS * (len(text) - 1)
            x = xy[0] * SS
            if anchor[0] == "m":
                x -= total / 2
            for ch, cw in zip(text, widths):
                d.text((x, xy[1] * SS), ch, font=font, fill=colour, anchor="l" + anchor[1])
                x += cw + spacing * SS
        self.put(layer)

    def shadow(self, box, r, blur, alpha, dy=0.0):
        """A soft shadow of a rounded rectangle."""
        layer, d = self._layer()
        x0, y0, x1, y1 = box
        d.rounded_rectangle(self._box((x0, y0 + dy, x1, y1 + dy)), radius=r * SS, fill=(0, 0, 0, alpha))
        layer = layer.filter(ImageFilter.GaussianBlur(blur * SS))
        self.put(layer)

    def mask_rrect(self, box, r):
        m = Image.new("L", self.img.size, 0)
        ImageDraw.Draw(m).rounded_rectangle(self._box(box), radius=r * SS, fill=255)
        return m

    def mask_rect(self, box):
        m = Image.new("L", self.img.size, 0)
        ImageDraw.Draw(m).rectangle(self._box(box), fill=255)
        return m

    def clear_rrect(self, box, r):
        """Makes a rounded rectangle fully transparent."""
        m = self.mask_rrect(box, r)
        self.img.paste(Image.new("RGBA", self.img.size, (0, 0, 0, 0)), (0, 0), m)

    def clip_rrect(self, box, r):
        """Keeps only what lies inside a rounded rectangle."""
        m = self.mask_rrect(box, r)
        out = Image.new("RGBA", self.img.size, (0, 0, 0, 0))
        out.paste(self.img, (0, 0), m)
        self.img = out

    def result(self):
        small = self.img.convert("RGBa").resize((self.w, self.h), Image.BOX)
        return small.convert("RGBA")


# ---- saving ------------------------------------------------------------------------------------------
WRITTEN = []


def encode(img):
    """The smaller of a palette PNG (alpha kept) and a plain optimised RGBA PNG."""
    candidates = []
    colours = len(set(img.getdata()))
    if colours <= 256:
        pal = img.quantize(colors=colours, method=Image.Quantize.FASTOCTREE)
        # FASTOCTREE may merge colours; accept it only when it is exact
        if list(pal.convert("RGBA").getdata()) != list(img.getdata()):
            pal = None
    else:
        pal = None
    if pal is None:
        pal = img.quantize(colors=256, method=Image.Quantize.LIBIMAGEQUANT, dither=Image.Dither.NONE)
    for im in (pal, img):
        buf = io.BytesIO()
        im.save(buf, "PNG", optimize=True)
        candidates.append(buf.getvalue())
    return min(candidates, key=len)


def save(name, img):
    path = os.path.join(SKIN, *name.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = encode(img)
    with open(path, "wb") as f:
        f.write(data)
    WRITTEN.append((name, img.size, len(data)))
    return img


# ---- main window background ---------------------------------------------------------------------------
WIN_W = 680
HERO_H = 230       # the blue band behind the title bar, the logo and the title
WIN_RADIUS = 4.5   # the window region's round corners are 9 x 9 ellipses


def draw_background(h):
    c = Canvas(WIN_W, h)
    c.rrect((0, 0, WIN_W, h), WIN_RADIUS, rgba(SURFACE))
    hero = c.mask_rect((0, 0, WIN_W, HERO_H))
    c.rrect((0, 0, WIN_W, HERO_H + 10), WIN_RADIUS, rgba(ACCENT), mask=hero)
    # quiet shapes in the band: two light discs on the right, one darker on the left, a thin ring
    c.circle(600, 10, 150, (255, 255, 255, 20), mask=hero)
    c.circle(660, 205, 95, (255, 255, 255, 14), mask=hero)
    c.circle(40, 250, 130, rgba(HERO_DARK, 70), mask=hero)
    c.ring(150, 70, 46, 2, (255, 255, 255, 26), mask=hero)
    c.circle(520, 176, 5, (255, 255, 255, 40), mask=hero)
    c.circle(196, 170, 3, (255, 255, 255, 46), mask=hero)
    # hairline where the band meets the white part
    c.rrect((0, HERO_H - 1, WIN_W, HERO_H), 0, (0, 0, 0, 18))
    # one-pixel edge around the window so it stands apart on a white desktop
    c.frame((0, 0, WIN_W, h), WIN_RADIUS, (0, 0, 0, 46))
    c.clip_rrect((0, 0, WIN_W, h), WIN_RADIUS)
    return c.result()


# ---- logo and titles -----------------------------------------------------------------------------------
def draw_logo():
    n = 72
    c = Canvas(n, n)
    c.rrect((0, 0, n, n), 16, rgba(WHITE))
    cx, cy = 36, 36
    c.ring(cx, cy, 22, 8, rgba(ACCENT))
    # the lower-left quarter of the ring in a lighter tone gives it a turn
    quarter = c.mask_rect((0, cy, cx, n))
    c.ring(cx, cy, 22, 8, rgba((0x7C, 0xC0, 0xEE)), mask=quarter)
    # a small moon on the ring
    a = math.radians(-45)
    mx, my = cx + 18 * math.cos(a), cy + 18 * math.sin(a)
    c.circle(mx, my, 7.5, rgba(WHITE))
    c.circle(mx, my, 5.5, rgba(WARN))
    c.circle(cx, cy, 5, rgba(ACCENT_PUSHED))
    return c.result()


TITLE_W, TITLE_H = 260, 56


def draw_title(subtitle):
    c = Canvas(TITLE_W, TITLE_H)
    if subtitle:
        c.text((TITLE_W / 2, 30), "Orvane", "Roboto-Medium.ttf", 34, rgba(WHITE), anchor="ms", spacing=1)
        c.text((TITLE_W / 2, 50), subtitle.upper(), "Roboto-Regular.ttf", 11.5, (255, 255, 255, 210),
               anchor="ms", spacing=2.2)
    else:
        c.text((TITLE_W / 2, 40), "Orvane", "Roboto-Medium.ttf", 38, rgba(WHITE), anchor="ms", spacing=1.2)
    return c.result()


# ---- community icons (16 x 16) -----------------------------------------------------------------------
def icon_group():
    """facebook.png: two figures on an indigo tile."""
    c = Canvas(16, 16)
    c.rrect((0, 0, 16, 16), 3.5, rgba((0x4A, 0x5F, 0xC1)))
    c.circle(10.6, 5.6, 2.0, (255, 255, 255, 170))
    c.ellipse((7.3, 8.6, 13.9, 15.0), (255, 255, 255, 170), mask=c.mask_rect((0, 0, 16, 12.6)))
    c.circle(6.2, 6.0, 2.3, rgba(WHITE))
    c.ellipse((2.4, 9.4, 10.0, 16.6), rgba(WHITE), mask=c.mask_rect((0, 0, 16, 13.2)))
    return c.result()


def icon_board():
    """never.png: a notice board (lines with bullets) on a green disc."""
    c = Canvas(16, 16)
    c.circle(8, 8, 8, rgba((0x2F, 0xA8, 0x6B)))
    for y in (5.0, 8.0, 11.0):
        c.circle(4.8, y, 0.95, rgba(WHITE))
        c.stroke([(7.0, y), (11.6, y)], 1.5, rgba(WHITE))
    return c.result()


def icon_hash():
    """twitter.png: a hash sign on a coral disc."""
    c = Canvas(16, 16)
    c.circle(8, 8, 8, rgba((0xE8, 0x60, 0x4C)))
    w = 1.35
    c.stroke([(6.6, 3.8), (5.6, 12.2)], w, rgba(WHITE))
    c.stroke([(10.4, 3.8), (9.4, 12.2)], w, rgba(WHITE))
    c.stroke([(3.9, 6.4), (12.3, 6.4)], w, rgba(WHITE))
    c.stroke([(3.7, 9.6), (12.1, 9.6)], w, rgba(WHITE))
    return c.result()


def icon_bubble():
    """vk.png: a speech bubble with three dots on a violet tile."""
    c = Canvas(16, 16)
    c.rrect((0, 0, 16, 16), 3.5, rgba((0x7E, 0x57, 0xC2)))
    c.rrect((2.6, 3.2, 13.4, 10.8), 3.0, rgba(WHITE))
    c.polygon([(4.6, 10.0), (4.2, 13.4), (8.0, 10.0)], rgba(WHITE))
    for x in (5.4, 8.0, 10.6):
        c.circle(x, 7.0, 0.95, rgba((0x7E, 0x57, 0xC2)))
    return c.result()


def icon_headset():
    """customer.png: a headset in the accent colour on a white disc."""
    c = Canvas(16, 16)
    c.circle(8, 8, 8, rgba(WHITE))
    top = c.mask_rect((0, 0, 16, 9.0))
    c.ring(8, 8.6, 5.1, 1.4, rgba(ACCENT), mask=top)
    c.rrect((2.2, 7.6, 5.0, 11.8), 1.2, rgba(ACCENT))
    c.rrect((11.0, 7.6, 13.8, 11.8), 1.2, rgba(ACCENT))
    c.stroke([(12.4, 11.6), (12.0, 12.9), (9.6, 13.2)], 1.1, rgba(ACCENT))
    c.circle(9.0, 13.2, 1.0, rgba(ACCENT))
    return c.result()


def icon_star():
    """discord.png: a four-pointed spark on a navy tile."""
    c = Canvas(16, 16)
    c.rrect((0, 0, 16, 16), 3.5, rgba((0x2C, 0x3E, 0x66)))
    cx, cy = 8.0, 8.0
    pts = []
    for i in range(8):
        a = math.radians(-90 + i * 45)
        r = 5.6 if i % 2 == 0 else 1.7
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    c.polygon(pts, rgba(WHITE))
    c.circle(12.2, 3.9, 0.9, (255, 255, 255, 200))
    return c.result()


# ---- title-bar buttons of the main window (36 x 34, over the blue band) ------------------------------
TB_W, TB_H = 36, 34


def title_button(state, glyph):
    c = Canvas(TB_W, TB_H)
    hot = (3, 3, TB_W - 3, TB_H - 3)
    if glyph == "close":
        if state == "hover":
            c.rrect(hot, 4, rgba(DANGER))
        elif state == "pushed":
            c.rrect(hot, 4, rgba(DANGER_PUSHED))
    elif glyph in ("min", None):
        if state == "hover":
            c.rrect(hot, 4, (255, 255, 255, 46))
        elif state == "pushed":
            c.rrect(hot, 4, (0, 0, 0, 34))
    cx, cy = TB_W / 2, TB_H / 2
    if glyph == "close":
        d = 5.0
        c.stroke([(cx - d, cy - d), (cx + d, cy + d)], 1.5, rgba(WHITE))
        c.stroke([(cx + d, cy - d), (cx - d, cy + d)], 1.5, rgba(WHITE))
    elif glyph == "min":
        c.stroke([(cx - 5.5, cy + 0.5), (cx + 5.5, cy + 0.5)], 1.5, rgba(WHITE))
    return c.result()


# ---- install button, check box, edit, browse button, links, progress --------------------------------
def install_button(state):
    w, h = 220, 48
    c = Canvas(w, h)
    fill = {"normal": ACCENT, "hover": ACCENT_HOVER, "pushed": ACCENT_PUSHED, "disabled": DISABLED}[state]
    if state != "disabled":
        c.shadow((4, 4, w - 4, h - 4), 6, 2.0, 50 if state != "pushed" else 24, dy=1.5)
    c.rrect((2, 1, w - 2, h - 3), 6, rgba(fill))
    return c.result()


def check_box(state):
    c = Canvas(16, 16)
    box = (0.5, 0.5, 15.5, 15.5)
    if state.startswith("selected"):
        fill = {"selected": ACCENT, "selected_hover": ACCENT_HOVER,
                "selected_disabled": DISABLED}[state]
        c.rrect(box, 3, rgba(fill))
        c.stroke([(4.2, 8.3), (6.9, 10.9), (11.9, 5.4)], 1.7, rgba(WHITE))
    else:
        border = {"normal": (0xB0, 0xB9, 0xC3), "hover": ACCENT, "disabled": LINE}[state]
        inside = DISABLED_SOFT if state == "disabled" else SURFACE
        c.frame(box, 3, rgba(border), 1.0, fill=rgba(inside))
    return c.result()


def edit_frame(state):
    w, h = 40, 32
    c = Canvas(w, h)
    border = {"normal": LINE, "hover": ACCENT_SOFT, "focus": ACCENT, "disabled": LINE_SOFT}[state]
    inside = DISABLED_SOFT if state == "disabled" else SURFACE
    c.frame((0, 0, w, h), 4, rgba(border), 1.0, fill=rgba(inside))
    return c.result()


def browse_button(state):
    w, h = 40, 32
    c = Canvas(w, h)
    fill, border = {"normal": (SURFACE_ALT, LINE), "hover": (ACCENT_TINT, ACCENT),
                    "pushed": (ACCENT_TINT2, ACCENT_PUSHED), "disabled": (DISABLED_SOFT, LINE_SOFT)}[state]
    c.frame((0, 0, w, h), 4, rgba(border), 1.0, fill=rgba(fill))
    return c.result()


def folder_icon(colour):
    c = Canvas(16, 16)
    c.rrect((1.5, 3, 7.5, 6.5), 1.2, rgba(colour))
    c.rrect((1.5, 4.6, 14.5, 13.5), 1.5, rgba(colour))
    c.rrect((1.5, 6.4, 14.5, 7.4), 0, (255, 255, 255, 120))
    return c.result()


def warning_icon(n, scale=1.0):
    """An amber disc with an exclamation mark; n is the edge in pixels."""
    c = Canvas(n, n)
    r = n / 2
    c.circle(r, r, r, rgba(WARN))
    w = n * 0.115
    c.stroke([(r, n * 0.25), (r, n * 0.57)], w, rgba(WHITE))
    c.circle(r, n * 0.74, w * 0.62, rgba(WHITE))
    return c.result()


def ok_icon(n):
    c = Canvas(n, n)
    r = n / 2
    c.circle(r, r, r, rgba(OK))
    c.stroke([(n * 0.29, n * 0.52), (n * 0.44, n * 0.67), (n * 0.72, n * 0.37)], n * 0.095, rgba(WHITE))
    return c.result()


def chevron(direction, colour):
    c = Canvas(12, 12)
    if direction == "down":
        pts = [(3, 4.5), (6, 7.5), (9, 4.5)]
    else:
        pts = [(3, 7.5), (6, 4.5), (9, 7.5)]
    c.stroke(pts, 1.4, rgba(colour))
    return c.result()


def progress(part):
    w, h = 40, 8
    c = Canvas(w, h)
    c.rrect((0, 0, w, h), 4, rgba(TRACK if part == "bg" else ACCENT))
    return c.result()


# ---- boxes (common/ at 1x, commonEnalarge/ at 1.5x) ----------------------------------------------------
BOX_SHADOW = 12     # transparent margin with the shadow around a box's body
BOX_RADIUS = 4.5
BOX_TITLE = 34      # title bar height


def box_metrics(k):
    m = BOX_SHADOW * k
    r = BOX_RADIUS * k
    band = BOX_TITLE * k
    side = int(math.ceil(m + r + 1))
    top = int(math.ceil(m + band + 1))
    return m, r, band, side, top


def box_background(k, with_body):
    """Shadow plus white body with a light title band (9-slice); or the shadow ring alone."""
    m, r, band, side, top = box_metrics(k)
    w = 2 * side + 4
    h = (top if with_body else side) + side + 4
    c = Canvas(w, h)
    body = (m, m, w - m, h - m)
    c.shadow(body, r + 1, 4.0 * k, 70, dy=1.5 * k)
    c.shadow(body, r, 1.0 * k, 40)
    if with_body:
        c.clear_rrect(body, r)
        c.rrect(body, r, rgba(SURFACE))
        band_mask = c.mask_rect((0, 0, w, m + band))
        c.rrect(body, r, rgba(SURFACE_ALT), mask=band_mask)
        c.rrect((m, m + band - 1 * k, w - m, m + band), 0, rgba(LINE_SOFT))
        c.frame(body, r, (0, 0, 0, 30), 1.0 * k)
    else:
        c.clear_rrect(body, r)
    return c.result()


def box_close(k, state):
    n = int(round(34 * k))
    c = Canvas(n, n)
    hot = (4 * k, 4 * k, n - 4 * k, n - 4 * k)
    colour = GREY
    if state == "hover":
        c.rrect(hot, 4 * k, rgba(DANGER))
        colour = WHITE
    elif state == "pushed":
        c.rrect(hot, 4 * k, rgba(DANGER_PUSHED))
        colour = WHITE
    cx = cy = n / 2
    d = 4.5 * k
    c.stroke([(cx - d, cy - d), (cx + d, cy + d)], 1.4 * k, rgba(colour))
    c.stroke([(cx + d, cy - d), (cx - d, cy + d)], 1.4 * k, rgba(colour))
    return c.result()


def dialog_button(kind, state):
    w, h = 40, 32
    c = Canvas(w, h)
    if kind == "sure":
        fill = {"normal": ACCENT, "hover": ACCENT_HOVER, "pushed": ACCENT_PUSHED}[state]
        c.rrect((0, 0, w, h), 4, rgba(fill))
    else:
        fill, border = {"normal": (SURFACE, LINE), "hover": (ACCENT_TINT, ACCENT),
                        "pushed": (ACCENT_TINT2, ACCENT_PUSHED)}[state]
        c.frame((0, 0, w, h), 4, rgba(border), 1.0, fill=rgba(fill))
    return c.result()


# ---- all images -----------------------------------------------------------------------------------------
def draw_all():
    save("bg.png", draw_background(460))
    save("bg488.png", draw_background(488))
    save("logo.png", draw_logo())
    save("title_tw.png", draw_title(None))
    save("title_en.png", draw_title("Android Emulator"))

    save("facebook.png", icon_group())
    save("never.png", icon_board())
    save("twitter.png", icon_hash())
    save("vk.png", icon_bubble())
    save("customer.png", icon_headset())
    save("discord.png", icon_star())

    for state in ("normal", "hover", "pushed"):
        save("sys_min_%s.png" % state, title_button(state, "min"))
        save("sys_close_%s.png" % state, title_button(state, "close"))
    save("title_btn_hover.png", title_button("hover", None))
    save("title_btn_pushed.png", title_button("pushed", None))

    for state in ("normal", "hover", "pushed", "disabled"):
        save("btn_install_%s.png" % state, install_button(state))
    for state in ("normal", "hover", "disabled", "selected", "selected_hover", "selected_disabled"):
        save("check_%s.png" % state, check_box(state))
    for state in ("normal", "hover", "focus", "disabled"):
        save("edit_%s.png" % state, edit_frame(state))
    for state in ("normal", "hover", "pushed", "disabled"):
        save("btn_browse_%s.png" % state, browse_button(state))
    save("icon_folder.png", folder_icon(ACCENT))
    save("icon_warning.png", warning_icon(16))
    save("arrow_down.png", chevron("down", GREY))
    save("arrow_down_hover.png", chevron("down", ACCENT))
    save("arrow_up.png", chevron("up", GREY))
    save("arrow_up_hover.png", chevron("up", ACCENT))
    save("progress_bg.png", progress("bg"))
    save("progress_fore.png", progress("fore"))

    for kind in ("sure", "cancel"):
        for state in ("normal", "hover", "pushed"):
            save("common9/btn_%s_%s.png" % (kind, state), dialog_button(kind, state))

    for folder, k in (("common", 1.0), ("commonEnalarge", 1.5)):
        n = int(round(48 * k))
        save(folder + "/msg_noice48.png", warning_icon(n))
        save(folder + "/msg_ok48.png", ok_icon(n))
        save(folder + "/box_bg.png", box_background(k, True))
        save(folder + "/box_shadow.png", box_background(k, False))
        for state in ("normal", "hover", "pushed"):
            save(folder + "/btn_close_%s.png" % state, box_close(k, state))


# ---- mock-ups for looking at the set together (not part of the skin) ---------------------------------
def load(name):
    return Image.open(os.path.join(SKIN, *name.split("/"))).convert("RGBA")


def nine(img, w, h, left, top, right, bottom):
    """Stretches an image to w x h keeping its corners (9-slice)."""
    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    iw, ih = img.size
    xs = [(0, left, 0, left), (left, iw - right, left, w - right), (iw - right, iw, w - right, w)]
    ys = [(0, top, 0, top), (top, ih - bottom, top, h - bottom), (ih - bottom, ih, h - bottom, h)]
    for sx0, sx1, dx0, dx1 in xs:
        for sy0, sy1, dy0, dy1 in ys:
            if sx1 > sx0 and sy1 > sy0 and dx1 > dx0 and dy1 > dy0:
                part = img.crop((sx0, sy0, sx1, sy1)).resize((dx1 - dx0, dy1 - dy0), Image.BILINEAR)
                out.alpha_composite(part, (dx0, dy0))
    return out


def put_text(img, xy, text, size, colour, font="Roboto-Regular.ttf", anchor="la"):
    d = ImageDraw.Draw(img)
    d.text(xy, text, font=ImageFont.truetype(os.path.join(ROBOTO, font), size), fill=colour, anchor=anchor)


def mock_main(h, page, custom):
    img = Image.new("RGBA", (WIN_W + 40, h + 40), (0xDD, 0xE1, 0xE6, 255))
    win = load("bg488.png" if custom else "bg.png")
    win.alpha_composite(load("logo.png"), (304, 62))
    win.alpha_composite(load("title_en.png"), ((WIN_W - TITLE_W) // 2, 142))
    put_text(win, (14, 12), "Orvane 9.0.1", 13, rgba(WHITE))
    win.alpha_composite(load("title_btn_hover.png"), (WIN_W - 3 * TB_W - 4, 3))
    win.alpha_composite(load("discord.png"), (WIN_W - 3 * TB_W - 4 + 10, 3 + 9))
    win.alpha_composite(load("sys_min_normal.png"), (WIN_W - 2 * TB_W - 4, 3))
    win.alpha_composite(load("sys_close_hover.png"), (WIN_W - TB_W - 4, 3))
    y = HERO_H + 30
    if page == 0:
        if custom:
            win.alpha_composite(nine(load("edit_focus.png"), 420, 32, 5, 5, 5, 5), (120, y))
            put_text(win, (132, y + 8), "D:\\Orvane\\Orvane9\\", 13, rgba(INK))
            win.alpha_composite(nine(load("btn_browse_normal.png"), 88, 32, 5, 5, 5, 5), (548, y))
            win.alpha_composite(load("icon_folder.png"), (560, y + 8))
            put_text(win, (582, y + 8), "Browse", 13, rgba(INK))
            y += 46
        win.alpha_composite(nine(load("btn_install_normal.png"), 220, 48, 8, 8, 8, 8), (230, y))
        put_text(win, (340, y + 23), "Install now", 16, rgba(WHITE), anchor="mm")
        y += 70
        win.alpha_composite(load("check_selected.png"), (232, y))
        put_text(win, (254, y), "I have read and accept the", 12, rgba(GREY))
        put_text(win, (410, y), "licence", 12, rgba(ACCENT))
        put_text(win, (586, h - 30), "Custom", 12, rgba(GREY))
        win.alpha_composite(load("arrow_up.png" if custom else "arrow_down.png"), (632, h - 29))
        win.alpha_composite(load("icon_warning.png"), (40, h - 30))
        put_text(win, (62, h - 30), "The folder cannot be used", 12, rgba(WARN))
    else:
        put_text(win, (70, y + 20), "Downloading", 14, rgba(INK))
        put_text(win, (610, y + 20), "35M / 520M", 13, rgba(GREY), anchor="ra")
        bar = nine(load("progress_bg.png"), 540, 8, 4, 4, 4, 4)
        bar.alpha_composite(nine(load("progress_fore.png"), 210, 8, 4, 4, 4, 4), (0, 0))
        win.alpha_composite(bar, (70, y + 48))
        put_text(win, (340, h - 40), "www.example.org", 12, rgba(ACCENT), anchor="ma")
    img.alpha_composite(win, (20, 20))
    return img


def mock_box(folder):
    k = 1.5 if folder == "commonEnalarge" else 1.0
    m, r, band, side, top = box_metrics(k)
    w, h = int(436 * k), int(228 * k)
    img = Image.new("RGBA", (w + 40, h + 40), (0xB0, 0xB8, 0xC2, 255))
    box = nine(load(folder + "/box_bg.png"), w, h, side, top, side, side)
    mi = int(m)
    put_text(box, (mi + int(12 * k), mi + int(band / 2)), "Notice", int(13 * k), rgba(INK), anchor="lm")
    close = load(folder + "/btn_close_hover.png")
    box.alpha_composite(close, (w - mi - close.size[0], mi))
    icon = load(folder + "/msg_noice48.png")
    box.alpha_composite(icon, (mi + int(30 * k), mi + int(band + 30 * k)))
    put_text(box, (mi + int(100 * k), mi + int(band + 44 * k)), "Do you want to stop the installation?",
             int(13 * k), rgba(INK))
    by = h - mi - int(52 * k)
    bw = int(96 * k)
    for i, name in enumerate(("common9/btn_cancel_normal.png", "common9/btn_sure_hover.png")):
        btn = nine(load(name), bw, int(32 * k), 6, 6, 6, 6)
        x = w - mi - int(20 * k) - (2 - i) * (bw + int(10 * k))
        box.alpha_composite(btn, (x, by))
        put_text(box, (x + bw // 2, by + int(16 * k)), "No" if i == 0 else "Yes", int(13 * k),
                 rgba(INK if i == 0 else WHITE), anchor="mm")
    img.alpha_composite(box, (20, 20))
    return img


def sheet():
    """Every small image on one sheet, four times enlarged, on light and blue ground."""
    names = sorted(n for n, size, _ in WRITTEN if size[0] <= 80 and size[1] <= 110)
    cell = 130
    cols = 8
    rows = (len(names) + cols - 1) // cols
    img = Image.new("RGBA", (cols * cell, rows * cell), (0xF0, 0xF2, 0xF5, 255))
    for i, name in enumerate(names):
        x, y = (i % cols) * cell, (i // cols) * cell
        im = load(name)
        ground = ACCENT if name.split("/")[-1].startswith(("sys_", "title_btn", "logo")) else (0xFF, 0xFF, 0xFF)
        ImageDraw.Draw(img).rectangle((x + 4, y + 4, x + cell - 5, y + cell - 22), fill=rgba(ground))
        f = max(1, min(4, (cell - 30) // max(im.size)))
        big = im.resize((im.size[0] * f, im.size[1] * f), Image.NEAREST)
        img.alpha_composite(big, (x + (cell - big.size[0]) // 2, y + 4 + (cell - 26 - big.size[1]) // 2))
        put_text(img, (x + cell // 2, y + cell - 18), name.split("/")[-1][:-4], 10, rgba(INK), anchor="ma")
    return img


def write_previews(folder):
    os.makedirs(folder, exist_ok=True)
    mock_main(460, 0, False).save(os.path.join(folder, "main_page0.png"))
    mock_main(488, 0, True).save(os.path.join(folder, "main_page0_custom.png"))
    mock_main(460, 1, False).save(os.path.join(folder, "main_page1.png"))
    mock_box("common").save(os.path.join(folder, "box.png"))
    mock_box("commonEnalarge").save(os.path.join(folder, "box_enlarged.png"))
    sheet().save(os.path.join(folder, "sheet.png"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--preview", metavar="DIR", help="also write mock-ups of the windows to DIR")
    args = parser.parse_args()
    if not os.path.isdir(ROBOTO):
        sys.exit("draw_skin.py: Roboto not found in %s (apt-get install fonts-roboto-unhinted)" % ROBOTO)
    draw_all()
    total = 0
    for name, (w, h), size in WRITTEN:
        total += size
        print("%-36s %4d x %-4d %7d bytes" % (name, w, h, size))
    print("%d images, %d bytes" % (len(WRITTEN), total))
    if args.preview:
        write_previews(args.preview)


if __name__ == "__main__":
    main()
