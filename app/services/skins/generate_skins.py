#!/usr/bin/env python3
"""Writes the thirteen skin style sheets (101.qss ... 113.qss), the pictures their rules name
and the resource file that lists them into the folder given as its argument; the build runs it.

Backgrounds use solid colours and top-to-bottom gradients only: Qt fills those row by row,
while any other gradient or a translucent fill over a large area goes through its generic
drawing path, which is slower and hands work to helper threads at every repaint.

Every skin shares one set of rules (the template below) and differs in its colours, its
corner radii and border widths, and a few rules of its own (EXTRA). Edit a skin here; the
build writes the files again and carries them in the program. The script refuses a skin whose
text would be hard to read (contrast below 4.5:1 for text, 3:1 for focus marks and disabled
text against their backgrounds).
"""

import math
import os
import string
import struct
import sys
import zlib



# ---- colour arithmetic ------------------------------------------------------------------------

def rgb(c):
    c = c.lstrip('#')
    return tuple(int(c[i:i + 2], 16) for i in (0, 2, 4))


def hexc(t):
    return '#%02x%02x%02x' % tuple(max(0, min(255, round(v))) for v in t)


def mix(a, b, t):
    """a moved towards b by t (0..1)."""
    ra, rb = rgb(a), rgb(b)
    return hexc(tuple(x + (y - x) * t for x, y in zip(ra, rb)))


def lighter(c, t):
    return mix(c, '#ffffff', t)


def darker(c, t):
    return mix(c, '#000000', t)


def luminance(c):
    def chan(v):
        v /= 255.0
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (chan(v) for v in rgb(c))
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    hi, lo = max(la, lb), min(la, lb)
    return (hi + 0.05) / (lo + 0.05)


# ---- small pictures: check marks and arrows -----------------------------------------------------

ART_SIZE = 28  # drawn at twice the size they show at, so they stay sharp on dense screens


def seg_dist(px_, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px_ - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px_ - cx, py - cy)


def in_triangle(x, y, pts):
    (x1, y1), (x2, y2), (x3, y3) = pts
    d1 = (x - x2) * (y1 - y2) - (x1 - x2) * (y - y2)
    d2 = (x - x3) * (y2 - y3) - (x2 - x3) * (y - y3)
    d3 = (x - x1) * (y3 - y1) - (x3 - x1) * (y - y1)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


SHAPES = {
    'check': lambda x, y: (seg_dist(x, y, 0.18, 0.52, 0.41, 0.75) < 0.085 or
                           seg_dist(x, y, 0.41, 0.75, 0.82, 0.27) < 0.085),
    'down': lambda x, y: in_triangle(x, y, ((0.12, 0.3), (0.88, 0.3), (0.5, 0.74))),
    'up': lambda x, y: in_triangle(x, y, ((0.12, 0.7), (0.88, 0.7), (0.5, 0.26))),
    'dot': lambda x, y: math.hypot(x - 0.5, y - 0.5) < 0.22,
    'stripe': lambda x, y: y >= 0.5,
}


def png(shape, color, size=ART_SIZE, samples=4):
    """An RGBA PNG of `shape` in `color` on a transparent ground, edges smoothed."""
    r, g, b = rgb(color)
    rows = []
    for j in range(size):
        row = bytearray([0])
        for i in range(size):
            hits = 0
            for sj in range(samples):
                for si in range(samples):
                    x = (i + (si + 0.5) / samples) / size
                    y = (j + (sj + 0.5) / samples) / size
                    hits += SHAPES[shape](x, y)
            row += bytes([r, g, b, round(255 * hits / (samples * samples))])
        rows.append(bytes(row))
    raw = b''.join(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))
    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


# The pictures each skin uses: name -> (shape, the skin colour it is drawn in).
ART = {
    'check': ('check', 'checkFg'),
    'check-disabled': ('check', 'dis'),
    'dot': ('dot', 'checkFg'),
    'menu-check': ('check', 'menuFg'),
    'menu-check-selected': ('check', 'menuSelFg'),
    'down': ('down', 'baseFg'),
    'down-disabled': ('down', 'dis'),
    'sort-up': ('up', 'headFg'),
    'sort-down': ('down', 'headFg'),
}

# Pictures only some skins use: id -> name -> (shape, colour, size in pixels).
SKIN_ART = {
    112: {'pinstripe': ('stripe', '#e9e9e9', 4)},
}


# ---- the rules every skin shares --------------------------------------------------------------

TEMPLATE = string.Template(r"""/* Tarnwell skin $id: $name. $desc
   Written at build time by app/services/skins/generate_skins.py; change the skin there. */
/* @colors window=$bg text=$fg base=$base alternateBase=$alt baseText=$baseFg button=$btnMid buttonText=$btnFg highlight=$sel highlightedText=$selFg toolTip=$tip toolTipText=$tipFg disabledText=$dis accent=$accent meter=$meter meterBack=$meterBack */

/* ---- windows and text ---- */
QWidget {
    color: $fg;
    selection-background-color: $sel;
    selection-color: $selFg;
}
QMainWindow, QDialog, *[skinWindow="true"] {
    background: $winBrush;
}
QLabel {
    background: transparent;
    color: $fg;
}
QLabel:disabled {
    color: $dis;
}
QToolTip {
    background-color: $tip;
    color: $tipFg;
    border: 1px solid $tipBorder;
    padding: 3px 5px;
}

/* ---- skin labels ---- */
services--SkinLabel {
    color: $label;$labelFont
}
services--SkinLabel[skinRole="heading"] {
    color: $heading;
    font-weight: bold;
}
services--SkinLabel[skinRole="readout"] {
    color: $readout;
    background: $readoutBg;
    border: $bw solid $readoutBorder;
    border-radius: $radius;
    padding: 1px 6px;
    font-weight: bold;
}

/* ---- frames ---- */
.QFrame[frameShape="1"], .QFrame[frameShape="2"], .QFrame[frameShape="3"],
.QFrame[frameShape="6"], QGroupBox {
    background: $panelBrush;
    border: $bw solid $panelBorder;
    border-radius: $radius;
}
.QFrame[frameShape="4"], .QFrame[frameShape="5"] {
    background: $panelBorder;
    border: none;
    max-height: 1px;
}
.QFrame[frameShape="5"] {
    max-height: 16777215px;
    max-width: 1px;
}
QGroupBox {
    margin-top: 1.3em;
    padding-top: 0.4em;
}
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 10px;
    padding: 0 4px;
    color: $heading;
}

/* ---- buttons ---- */
QPushButton {
    color: $btnFg;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 $btn1, stop:1 $btn2);
    border: $bw solid $btnBorder;
    border-radius: $bradius;
    padding: 3px 10px;
    min-height: 16px;
}
QPushButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 $btnHover1, stop:1 $btnHover2);
}
QPushButton:pressed, QPushButton:checked {
    color: $btnPressFg;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 $btnPress1, stop:1 $btnPress2);
    padding: 4px 9px 2px 11px;
}
QPushButton:focus {
    border: $fw solid $focus;
    padding: $fpad;
}
QPushButton:pressed:focus {
    padding: $fpadPressed;
}
QPushButton:disabled {
    color: $dis;
    background: $disBg;
    border: $bw solid $disBorder;
    padding: 3px 10px;
}

/* ---- text boxes and drop-down lists ---- */
QLineEdit, QAbstractSpinBox, QComboBox, QPlainTextEdit, QTextEdit {
    color: $baseFg;
    background: $base;
    border: $bw solid $border;
    border-radius: $iradius;
    padding: 2px 4px;
    selection-background-color: $sel;
    selection-color: $selFg;
}
QLineEdit:hover, QAbstractSpinBox:hover, QComboBox:hover {
    border-color: $hoverBorder;
}
QLineEdit:focus, QAbstractSpinBox:focus, QComboBox:focus, QPlainTextEdit:focus, QTextEdit:focus {
    border: $fw solid $focus;
    padding: $ifpad;
}
QLineEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled {
    color: $dis;
    background: $disBg;
    border-color: $disBorder;
}
QLineEdit:read-only {
    background: $readOnlyBg;
}
QComboBox::drop-down {
    subcontrol-origin: padding;
    subcontrol-position: top right;
    width: 18px;
    border: none;
    border-left: 1px solid $border;
}
QComboBox::down-arrow {
    image: url(:/skin/art/$id/down.png);
    width: 12px;
    height: 12px;
}
QComboBox::down-arrow:disabled {
    image: url(:/skin/art/$id/down-disabled.png);
}
QComboBox QAbstractItemView {
    color: $menuFg;
    background: $menu;
    border: 1px solid $menuBorder;
    selection-background-color: $menuSel;
    selection-color: $menuSelFg;
    outline: 0;
}

/* ---- check boxes and option buttons ---- */
QCheckBox, QRadioButton {
    color: $fg;
    background: transparent;
    spacing: 6px;
    padding: 1px 3px;
    border: 1px solid transparent;
    border-radius: $iradius;
}
QCheckBox:focus, QRadioButton:focus {
    border: 1px solid $focus;
}
QCheckBox:disabled, QRadioButton:disabled {
    color: $dis;
}
QCheckBox::indicator, QRadioButton::indicator {
    width: 14px;
    height: 14px;
    background: $base;
    border: 1px solid $checkBorder;
    border-radius: $checkRadius;
}
QRadioButton::indicator {
    border-radius: 8px;
}
QCheckBox::indicator:hover, QRadioButton::indicator:hover {
    border-color: $focus;
}
QCheckBox::indicator:checked {
    image: url(:/skin/art/$id/check.png);
}
QRadioButton::indicator:checked {
    image: url(:/skin/art/$id/dot.png);
}
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled {
    background: $disBg;
    border-color: $disBorder;
}
QCheckBox::indicator:checked:disabled {
    image: url(:/skin/art/$id/check-disabled.png);
}

/* ---- lists ---- */
QAbstractItemView {
    color: $baseFg;
    background: $base;
    alternate-background-color: $alt;
    border: $bw solid $border;
    border-radius: $iradius;
    selection-background-color: $sel;
    selection-color: $selFg;
}
QAbstractItemView:focus {
    border: $bw solid $focus;
}
QTreeView::item:hover, QListView::item:hover {
    background: $rowHover;
    color: $baseFg;
}
QTreeView::item:selected, QListView::item:selected {
    background: $sel;
    color: $selFg;
}
QTreeView::item:selected:!active, QListView::item:selected:!active {
    background: $selInactive;
    color: $selInactiveFg;
}
QHeaderView {
    background: $head2;
    border: none;
}
QHeaderView::section {
    color: $headFg;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 $head1, stop:1 $head2);
    border: none;
    border-right: 1px solid $headSep;
    border-bottom: 1px solid $headSep;
    padding: 3px 4px;
    font-weight: $headWeight;
}
QHeaderView::section:hover {
    background: $headHover;
}
QHeaderView::section:pressed {
    background: $headPress;
}
QHeaderView::up-arrow {
    image: url(:/skin/art/$id/sort-up.png);
    width: 10px;
    height: 10px;
    subcontrol-position: center right;
    right: 4px;
}
QHeaderView::down-arrow {
    image: url(:/skin/art/$id/sort-down.png);
    width: 10px;
    height: 10px;
    subcontrol-position: center right;
    right: 4px;
}
QTableCornerButton::section {
    background: $head2;
    border: none;
}

/* ---- scroll bars ---- */
QScrollBar:vertical {
    background: $trough;
    width: 14px;
    margin: 0;
    border: none;
}
QScrollBar:horizontal {
    background: $trough;
    height: 14px;
    margin: 0;
    border: none;
}
QScrollBar::handle:vertical {
    background: $sbHandle;
    min-height: 28px;
    margin: 2px;
    border-radius: $sbradius;
}
QScrollBar::handle:horizontal {
    background: $sbHandle;
    min-width: 28px;
    margin: 2px;
    border-radius: $sbradius;
}
QScrollBar::handle:hover {
    background: $sbHandleHover;
}
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0;
    height: 0;
    border: none;
    background: none;
}
QScrollBar::add-page, QScrollBar::sub-page {
    background: none;
}

/* ---- sliders ---- */
QSlider {
    background: transparent;
    border: 1px solid transparent;
    border-radius: $iradius;
}
QSlider:focus {
    border: 1px dotted $focus;
}
QSlider::groove:horizontal {
    height: 6px;
    background: $groove;
    border: 1px solid $grooveBorder;
    border-radius: 3px;
    margin: 0 2px;
}
QSlider::groove:vertical {
    width: 6px;
    background: $groove;
    border: 1px solid $grooveBorder;
    border-radius: 3px;
    margin: 2px 0;
}
QSlider::sub-page:horizontal {
    background: $grooveFill;
    border: 1px solid $grooveBorder;
    border-radius: 3px;
    margin: 0 2px;
}
QSlider::add-page:vertical {
    background: $grooveFill;
    border: 1px solid $grooveBorder;
    border-radius: 3px;
    margin: 2px 0;
}
QSlider::handle:horizontal {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 $handle1, stop:1 $handle2);
    border: 1px solid $handleBorder;
    width: $handleW;
    margin: -6px 0;
    border-radius: $handleRadius;
}
QSlider::handle:vertical {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 $handle1, stop:1 $handle2);
    border: 1px solid $handleBorder;
    height: $handleW;
    margin: 0 -6px;
    border-radius: $handleRadius;
}
QSlider::handle:hover {
    background: $handleHover;
}
QSlider::handle:focus {
    border: 2px solid $focus;
}
QSlider::handle:disabled {
    background: $disBg;
    border-color: $disBorder;
}

/* ---- progress ---- */
QProgressBar {
    color: $progFg;
    background: $trough;
    border: $bw solid $border;
    border-radius: $iradius;
    text-align: center;
}
QProgressBar::chunk {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 $chunk1, stop:1 $chunk2);
    border-radius: $chunkRadius;
    margin: 1px;
}

/* ---- menus ---- */
QMenuBar {
    color: $mbFg;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 $mb1, stop:1 $mb2);
    border-bottom: 1px solid $mbBorder;
    padding: 1px 2px;
}
QMenuBar::item {
    background: transparent;
    padding: 4px 10px;
    border-radius: $iradius;
}
QMenuBar::item:selected, QMenuBar::item:pressed {
    color: $menuSelFg;
    background: $menuSel;
}
QMenuBar::item:disabled {
    color: $dis;
}
QMenu {
    color: $menuFg;
    background: $menu;
    border: 1px solid $menuBorder;
    padding: 4px 0;
}
QMenu::item {
    background: transparent;
    padding: 4px 28px 4px 26px;
    border: 1px solid transparent;
}
QMenu::item:selected {
    color: $menuSelFg;
    background: $menuSel;
}
QMenu::item:disabled {
    color: $menuDis;
    background: transparent;
}
QMenu::separator {
    height: 1px;
    background: $menuSep;
    margin: 4px 10px;
}
QMenu::indicator {
    width: 13px;
    height: 13px;
    left: 6px;
}
QMenu::indicator:checked {
    image: url(:/skin/art/$id/menu-check.png);
}
QMenu::indicator:checked:selected {
    image: url(:/skin/art/$id/menu-check-selected.png);
}

/* ---- status bar ---- */
QStatusBar {
    color: $statusFg;
    background: $statusBrush;
    border-top: 1px solid $statusBorder;
}
QStatusBar::item {
    border: 1px solid $statusSep;
    border-radius: $iradius;
    margin: 1px 2px;
}
QStatusBar QLabel {
    color: $statusFg;
    padding: 0 4px;
}
$extra""")


def px(v):
    return '%dpx' % v


def skin(id, name, desc, **k):
    """Fills in what a skin leaves out from its few main colours."""
    s = dict(id=id, name=name, desc=desc)
    s.update(k)
    bg, fg, accent = s['bg'], s['fg'], s['accent']
    dark = luminance(bg) < 0.2
    d = s.setdefault
    d('bg2', bg)
    d('winBrush', bg if s['bg2'] == bg else
      'qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %s, stop:1 %s)' % (bg, s['bg2']))
    d('panel', lighter(bg, 0.06) if dark else darker(bg, 0.03))
    d('panelBrush', s['panel'])
    d('panelBorder', lighter(bg, 0.22) if dark else darker(bg, 0.22))
    d('base', darker(bg, 0.35) if dark else '#ffffff')
    d('baseFg', fg)
    d('alt', mix(s['base'], accent, 0.07))
    d('border', s['panelBorder'])
    d('hoverBorder', mix(s['border'], accent, 0.6))
    d('sel', accent)
    d('selFg', '#ffffff' if luminance(s['sel']) < 0.3 else '#000000')
    d('selInactive', mix(s['base'], s['sel'], 0.6))
    d('selInactiveFg', max((s['baseFg'], s['selFg']), key=lambda c: contrast(c, s['selInactive'])))
    d('rowHover', mix(s['base'], accent, 0.16))
    d('focus', accent)
    d('btn1', lighter(bg, 0.16) if dark else lighter(bg, 0.6))
    d('btn2', lighter(bg, 0.04) if dark else darker(bg, 0.08))
    d('btnMid', mix(s['btn1'], s['btn2'], 0.5))
    d('btnFg', fg)
    d('btnBorder', s['border'])
    d('btnHover1', mix(s['btn1'], accent, 0.18))
    d('btnHover2', mix(s['btn2'], accent, 0.18))
    d('btnPress1', mix(s['btn2'], accent, 0.35))
    d('btnPress2', mix(s['btn1'], accent, 0.35))
    d('btnPressFg', s['btnFg'])
    d('dis', mix(fg, bg, 0.55))
    d('disBg', mix(bg, s['btnMid'], 0.4))
    d('disBorder', mix(s['border'], bg, 0.25))
    d('readOnlyBg', mix(s['base'], bg, 0.5))
    d('tip', lighter(bg, 0.12) if dark else '#fffbe6')
    d('tipFg', fg if dark else '#1a1a1a')
    d('tipBorder', accent)
    d('label', fg)
    d('heading', accent if contrast(accent, bg) >= 4.5 else fg)
    d('readout', s['heading'])
    d('readoutBg', s['base'])
    d('readoutBorder', s['border'])
    d('labelFont', '')
    d('head1', s['btn1'])
    d('head2', s['btn2'])
    d('headFg', s['btnFg'])
    d('headSep', s['border'])
    d('headHover', mix(s['head1'], accent, 0.2))
    d('headPress', mix(s['head2'], accent, 0.35))
    d('headWeight', 'normal')
    d('trough', darker(bg, 0.2) if dark else darker(bg, 0.08))
    d('sbHandle', mix(s['trough'], fg, 0.35))
    d('sbHandleHover', mix(s['trough'], accent, 0.7))
    d('groove', s['trough'])
    d('grooveBorder', s['border'])
    d('grooveFill', accent)
    d('handle1', s['btn1'])
    d('handle2', s['btn2'])
    d('handleBorder', darker(s['border'], 0.2))
    d('handleHover', mix(s['handle1'], accent, 0.3))
    d('chunk1', lighter(accent, 0.15))
    d('chunk2', darker(accent, 0.1))
    d('progFg', fg)
    d('mb1', s['btn1'])
    d('mb2', s['btn2'])
    d('mbFg', s['btnFg'])
    d('mbBorder', s['border'])
    d('menu', lighter(bg, 0.08) if dark else lighter(bg, 0.5))
    d('menuFg', fg)
    d('menuBorder', s['border'])
    d('menuSel', s['sel'])
    d('menuSelFg', s['selFg'])
    d('menuDis', mix(s['menuFg'], s['menu'], 0.55))
    d('menuSep', mix(s['menuBorder'], s['menu'], 0.3))
    d('checkFg', s['baseFg'])
    d('checkBorder', mix(s['baseFg'], s['base'], 0.45))
    d('status', s['mb2'])
    d('statusBrush', s['status'])
    d('statusFg', s['mbFg'])
    d('statusBorder', s['border'])
    d('statusSep', mix(s['statusBorder'], s['status'], 0.3))
    d('meter', accent)
    d('meterBack', darker(bg, 0.5) if dark else darker(bg, 0.75))
    d('radius', 3)
    d('bradius', s['radius'])
    d('iradius', min(s['radius'], 3))
    d('sbradius', 3)
    d('chunkRadius', max(0, s['iradius'] - 1))
    d('checkRadius', 2)
    d('bwidth', 1)
    d('handleW', 14)
    d('handleRadius', 7)
    d('extra', '')
    # Sizes as style-sheet lengths; focus borders grow inwards so nothing moves.
    bw = s['bwidth']
    fw = max(2, bw)
    s['bw'] = px(bw)
    s['fw'] = px(fw)
    s['fpad'] = '%dpx %dpx' % (3 - (fw - bw), 10 - (fw - bw))
    s['fpadPressed'] = '%dpx %dpx %dpx %dpx' % (4 - (fw - bw), 9 - (fw - bw), 2 - (fw - bw),
                                                 11 - (fw - bw))
    s['ifpad'] = '%dpx %dpx' % (max(0, 2 - (fw - bw)), max(0, 4 - (fw - bw)))
    for key in ('radius', 'bradius', 'iradius', 'sbradius', 'chunkRadius', 'checkRadius',
                'handleW', 'handleRadius'):
        s[key] = px(s[key])
    return s


def check(s):
    """Refuses colours that make text hard to read or focus hard to see."""
    pairs = [
        ('fg', 'bg', 4.5), ('fg', 'bg2', 4.5), ('fg', 'panel', 4.5), ('label', 'panel', 4.5),
        ('label', 'bg', 4.5), ('heading', 'panel', 4.5), ('readout', 'readoutBg', 4.5),
        ('baseFg', 'base', 4.5), ('baseFg', 'alt', 4.5), ('selFg', 'sel', 4.5),
        ('selInactiveFg', 'selInactive', 4.5), ('baseFg', 'rowHover', 4.5),
        ('btnFg', 'btn1', 4.5), ('btnFg', 'btn2', 4.5),
        ('btnFg', 'btnHover1', 4.5), ('btnFg', 'btnHover2', 4.5),
        ('btnPressFg', 'btnPress1', 4.5), ('btnPressFg', 'btnPress2', 4.5),
        ('headFg', 'head1', 4.5), ('headFg', 'head2', 4.5),
        ('mbFg', 'mb1', 4.5), ('mbFg', 'mb2', 4.5),
        ('menuFg', 'menu', 4.5), ('menuSelFg', 'menuSel', 4.5),
        ('statusFg', 'status', 4.5), ('tipFg', 'tip', 4.5), ('progFg', 'trough', 4.5),
        ('dis', 'disBg', 2.2), ('menuDis', 'menu', 2.2),
        ('progFg', 'chunk1', 3.0), ('progFg', 'chunk2', 3.0),
        ('sel', 'base', 1.8),
        ('grooveFill', 'groove', 1.8), ('chunk2', 'trough', 1.8),
    ]
    bad = []
    # A focus mark sits between the control and what surrounds it: it must stand out from
    # at least one of them.
    if max(contrast(s['focus'], s['bg']), contrast(s['focus'], s['base'])) < 3.0:
        bad.append('focus %s stands out from neither window nor base' % s['focus'])
    # A disabled button still shows where it is.
    if max(contrast(s['disBorder'], s['panel']), contrast(s['disBg'], s['panel'])) < 1.4:
        bad.append('disabled button %s/%s lost on panel %s' % (s['disBg'], s['disBorder'],
                                                               s['panel']))
    for a, b, need in pairs:
        c = contrast(s[a], s[b])
        if c < need:
            bad.append('%s %s on %s %s: %.2f < %.1f' % (a, s[a], b, s[b], c, need))
    return bad


SKINS = [
    skin(101, 'B-Studio', 'A dark studio desk: charcoal panels, amber lamps.',
         bg='#23262b', bg2='#1b1d21', fg='#e8e4da', accent='#f0a332',
         sel='#f0a332', selFg='#1b1d21', selInactive='#6b4c1f', focus='#ffc46b',
         base='#15171a', alt='#1d2024', baseFg='#ece8de',
         btn1='#3b4048', btn2='#2a2e34', btnBorder='#14161a',
         btnPress1='#1b1d21', btnPress2='#2a2e34', btnPressFg='#ffc46b',
         head1='#30343b', head2='#26292f', headFg='#f0a332',
         mb1='#2c3036', mb2='#202327', menu='#2a2d33', menuSel='#f0a332', menuSelFg='#1b1d21',
         status='#17191c', statusFg='#c9c4b8',
         readout='#ffb347', readoutBg='#0f1012', readoutBorder='#3b4048',
         chunk1='#b46c12', chunk2='#a35f0c', meter='#f0a332', meterBack='#0f1012', radius=3, bradius=2,
         extra="""QPushButton:default {
    border-color: #8a6a3a;
}
QProgressBar::chunk {
    margin: 2px;
}
"""),
    skin(102, 'Chizh', 'A siskin\'s feathers: spring yellow-green with a black cap.',
         bg='#eef0c9', bg2='#e2e7ab', fg='#1f2410', accent='#5b7f12',
         panel='#f5f6dc', panelBorder='#9aa65a', base='#fffff2', alt='#f3f6d6',
         btn1='#f9e45b', btn2='#e6c82c', btnFg='#1f2410', btnBorder='#6f6a1c',
         btnHover1='#fff07a', btnHover2='#f0d43a',
         btnPress1='#c9ad1c', btnPress2='#e0c63a',
         sel='#2d3a0c', selFg='#f6f29a', selInactive='#b5c27a', focus='#2d3a0c',
         head1='#2b2f22', head2='#1c1f16', headFg='#f4e562', headSep='#555c3c',
         mb1='#2b2f22', mb2='#1c1f16', mbFg='#f4e562', mbBorder='#111',
         menu='#fbfbe8', menuSel='#5b7f12', menuSelFg='#ffffff',
         status='#1c1f16', statusFg='#e8e4a0', statusBorder='#111111',
         heading='#3c5510', readout='#f4e562', readoutBg='#1c1f16', readoutBorder='#5b7f12',
         grooveFill='#5b7f12', handle1='#2b2f22', handle2='#111111', handleBorder='#000000',
         chunk1='#97bb3c', chunk2='#7fa32a', meter='#9bc41f', meterBack='#1c1f16', radius=4, bradius=9,
         extra=""),
    skin(103, 'Galaxy', 'Deep space: a violet night with starlight cyan.',
         bg='#1a1440', bg2='#0b0a1e', fg='#e9e6ff', accent='#b57cff',
         winBrush='qlineargradient(x1:0, y1:0, x2:0, y2:1, '
                  'stop:0 #2e2370, stop:0.45 #160f3a, stop:1 #07061a)',
         panel='#1e1848', panelBrush='qlineargradient(x1:0, y1:0, x2:0, y2:1, '
                                     'stop:0 #261d5e, stop:1 #1a1446)',
         panelBorder='#4b3f99',
         base='#0e0b26', alt='#161236', baseFg='#ece9ff',
         sel='#7c4dff', selFg='#ffffff', focus='#5fe3ff',
         btn1='#4a3a9e', btn2='#2a2068', btnBorder='#6a5acd', btnFg='#f1eeff',
         btnHover1='#5b48bd', btnHover2='#35287f',
         btnPress1='#1d1650', btnPress2='#2f2475', btnPressFg='#5fe3ff',
         head1='#2b2266', head2='#1d1750', headFg='#cbb8ff',
         mb1='#1d1750', mb2='#120e35', menu='#1a1545', menuSel='#7c4dff', menuSelFg='#ffffff',
         status='#0b0a1e', statusFg='#b9b0f0', statusBorder='#3a2f80',
         heading='#5fe3ff', readout='#5fe3ff', readoutBg='#07061a', readoutBorder='#5b48bd',
         chunk1='#6a4de0', chunk2='#4b2fc0', grooveFill='#7c4dff',
         handle1='#e9e6ff', handle2='#a99cf0', handleBorder='#5fe3ff',
         meter='#5fe3ff', meterBack='#07061a', radius=6, bradius=12, handleRadius=7,
         extra=""),
    skin(104, 'Geek-Superhero', 'Comic-book primaries with heavy ink outlines.',
         bg='#1d4fbf', bg2='#163f9c', fg='#ffffff', accent='#ffd400',
         panel='#1a48ad', panelBorder='#0a0a0a', base='#ffffff', baseFg='#0a0a0a',
         alt='#fff6c7', border='#0a0a0a',
         sel='#e3101f', selFg='#ffffff', selInactive='#f3a0a6', selInactiveFg='#0a0a0a',
         rowHover='#ffe98a', focus='#e3101f',
         btn1='#ffe23d', btn2='#ffc800', btnFg='#0a0a0a', btnBorder='#0a0a0a',
         btnHover1='#fff07a', btnHover2='#ffd82e',
         btnPress1='#e3101f', btnPress2='#c00d1a', btnPressFg='#ffffff',
         dis='#5c5c5c', disBg='#c9c9c9', disBorder='#5c5c5c',
         head1='#e3101f', head2='#c00d1a', headFg='#ffffff', headSep='#0a0a0a',
         mb1='#e3101f', mb2='#c00d1a', mbFg='#ffffff', mbBorder='#0a0a0a',
         menu='#ffffff', menuFg='#0a0a0a', menuBorder='#0a0a0a', menuSel='#1d4fbf',
         menuSelFg='#ffffff',
         status='#0a0a0a', statusFg='#ffd400', statusBorder='#0a0a0a',
         label='#ffffff', heading='#ffd400', readout='#0a0a0a', readoutBg='#ffd400',
         readoutBorder='#0a0a0a', trough='#0f2f7a', progFg='#ffffff',
         chunk1='#ff3b47', chunk2='#c00d1a', grooveFill='#e3101f', groove='#ffffff',
         handle1='#ffe23d', handle2='#ffc800', handleBorder='#0a0a0a',
         tip='#fffbd0', tipFg='#0a0a0a', tipBorder='#0a0a0a',
         meter='#ffd400', meterBack='#0a0a0a', radius=2, bradius=4, bwidth=2,
         extra="""QPushButton, QMenuBar::item:selected {
    font-weight: bold;
}
QSlider:focus, QCheckBox:focus {
    border-color: #ffd400;
}
"""),
    skin(105, 'Green', 'A calm meadow: soft greens on white.',
         bg='#e6f2e8', bg2='#d3e9d7', fg='#14301b', accent='#2e7d32',
         panel='#f1f8f2', panelBorder='#8fbf96', base='#ffffff', alt='#eef7ef',
         sel='#2e7d32', selFg='#ffffff', focus='#1b5e20',
         btn1='#37803b', btn2='#2a6a2e', btnFg='#ffffff', btnBorder='#1f5222',
         btnHover1='#3a843e', btnHover2='#2d7031',
         btnPress1='#215a24', btnPress2='#2c6e30',
         dis='#6b7f6e', disBg='#d5e2d7', disBorder='#a9c2ad',
         head1='#dcefdf', head2='#c7e4cc', headFg='#14301b',
         mb1='#f4faf5', mb2='#dcefdf', mbFg='#14301b', mbBorder='#a9cfae',
         menu='#ffffff', menuSel='#c8e6c9', menuSelFg='#0f2a14',
         status='#cfe6d3', statusFg='#14301b',
         heading='#1b5e20', readout='#1b5e20', readoutBg='#ffffff', readoutBorder='#8fbf96',
         trough='#d3e4d6', grooveFill='#4caf50', handle1='#ffffff', handle2='#dcefdf',
         handleBorder='#2e7d32', chunk1='#7cc47f', chunk2='#5fb063', meter='#43a047', meterBack='#0f2a14',
         radius=5, bradius=5, extra=""),
    skin(106, 'Max', 'Maximum contrast: black, white and signal yellow.',
         bg='#000000', fg='#ffffff', accent='#ffe600',
         panel='#000000', panelBorder='#ffffff', base='#000000', alt='#1c1c1c',
         baseFg='#ffffff', border='#ffffff',
         sel='#ffe600', selFg='#000000', selInactive='#5a5200', selInactiveFg='#ffffff',
         rowHover='#333333', focus='#00e5ff',
         btn1='#000000', btn2='#000000', btnFg='#ffffff', btnBorder='#ffffff',
         btnHover1='#333333', btnHover2='#333333',
         btnPress1='#ffe600', btnPress2='#ffe600', btnPressFg='#000000',
         dis='#8c8c8c', disBg='#000000', disBorder='#6e6e6e',
         head1='#000000', head2='#000000', headFg='#ffe600', headSep='#ffffff',
         mb1='#000000', mb2='#000000', mbFg='#ffffff', mbBorder='#ffffff',
         menu='#000000', menuFg='#ffffff', menuBorder='#ffffff',
         menuSel='#ffe600', menuSelFg='#000000',
         status='#000000', statusFg='#ffffff', statusBorder='#ffffff',
         heading='#ffe600', readout='#ffe600', readoutBg='#000000', readoutBorder='#ffe600',
         trough='#000000', progFg='#ffffff', chunk1='#0086b3', chunk2='#0086b3',
         groove='#000000', grooveBorder='#ffffff', grooveFill='#ffe600',
         handle1='#ffffff', handle2='#ffffff', handleBorder='#000000',
         sbHandle='#bfbfbf', sbHandleHover='#ffe600',
         tip='#000000', tipFg='#ffffff', tipBorder='#ffe600',
         meter='#00ff66', meterBack='#000000', radius=0, bradius=0, iradius=0, sbradius=0,
         bwidth=1, handleRadius=0, handleW=12, checkRadius=0,
         extra="""QPushButton:focus, QLineEdit:focus, QComboBox:focus, QAbstractItemView:focus {
    border-style: solid;
}
QTreeView::item:selected, QMenu::item:selected, QMenuBar::item:selected {
    font-weight: bold;
}
"""),
    skin(107, 'Media', 'A media player: blue-grey slate with teal controls.',
         bg='#2c3642', bg2='#232b35', fg='#e3eaf1', accent='#1fb5ad',
         panel='#323d4a', panelBorder='#465566', disBorder='#5a6b7e', base='#1e252e', alt='#242c36',
         sel='#1fb5ad', selFg='#0b1a1a', selInactive='#176663', focus='#5ee8e0',
         btn1='#4a5868', btn2='#36414e', btnBorder='#1a2028', btnFg='#f0f5fa',
         btnHover1='#56687b', btnHover2='#3f4d5c',
         btnPress1='#1a8f89', btnPress2='#1fb5ad', btnPressFg='#0b1a1a',
         head1='#3a4655', head2='#2e3845', headFg='#bfe9e6',
         mb1='#36414e', mb2='#2a333e', menu='#2e3845', menuSel='#1fb5ad', menuSelFg='#0b1a1a',
         status='#1a2028', statusFg='#aebccb', statusBorder='#0f1318',
         heading='#5ee8e0', readout='#5ee8e0', readoutBg='#11161c', readoutBorder='#1fb5ad',
         chunk1='#178a84', chunk2='#10706b', grooveFill='#1fb5ad',
         handle1='#f0f5fa', handle2='#b9c6d3', handleBorder='#1a2028',
         meter='#1fb5ad', meterBack='#11161c', radius=4, bradius=11, handleRadius=7,
         extra="""QPushButton {
    padding: 3px 14px;
}
QPushButton:focus {
    padding: 2px 13px;
}
"""),
    skin(108, 'Metallic', 'Brushed steel plates, gunmetal rails and blue enamel.',
         bg='#cfd4da', bg2='#aeb5bd', fg='#15191e', accent='#245f9e',
         winBrush='qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e3e7eb, stop:0.35 #c4cad1, '
                  'stop:0.5 #d6dbe0, stop:0.65 #bfc5cc, stop:1 #a9b0b8)',
         panel='#d9dde2', panelBrush='qlineargradient(x1:0, y1:0, x2:0, y2:1, '
                                     'stop:0 #eceff1, stop:0.48 #dde1e5, stop:0.52 #d3d8dd, '
                                     'stop:1 #e2e5e9)',
         panelBorder='#6b737d', base='#f7f8f9', alt='#e8ecf0',
         sel='#245f9e', selFg='#ffffff', focus='#1d4f86',
         btn1='#f4f5f7', btn2='#b4bbc3', btnFg='#15191e', btnBorder='#5c636b',
         btnHover1='#ffffff', btnHover2='#c7d4e2',
         btnPress1='#9aa2ab', btnPress2='#c4cad1',
         dis='#5c636b', disBg='#c4c9ce', disBorder='#9aa1a9',
         head1='#6a737d', head2='#4f5760', headFg='#ffffff', headSep='#3a4048',
         mb1='#5f6872', mb2='#454c55', mbFg='#ffffff', mbBorder='#2f343a', menu='#eef0f2',
         menuSel='#245f9e', menuSelFg='#ffffff',
         status='#454c55', statusBrush='qlineargradient(x1:0, y1:0, x2:0, y2:1, '
                                        'stop:0 #5f6872, stop:1 #454c55)',
         statusFg='#ffffff', statusBorder='#2f343a',
         heading='#1d4f86', readout='#8fd0ff', readoutBg='#1b2027', readoutBorder='#4f5760',
         trough='#b9c0c7', chunk1='#7eaadc', chunk2='#5587c0', grooveFill='#245f9e',
         handle1='#ffffff', handle2='#9aa2ab', handleBorder='#4f5760',
         meter='#2f7fd1', meterBack='#1b2027', radius=3, bradius=3,
         extra=""),
    skin(109, 'Paper', 'Ink on cream paper: quiet, warm and flat.',
         bg='#f6f0e1', fg='#2b2118', accent='#8b4a1c',
         panel='#fbf7ec', panelBorder='#c8b896', base='#fffdf7', alt='#f7f1e2',
         sel='#8b4a1c', selFg='#fffaf0', selInactive='#e8d7bf', selInactiveFg='#2b2118',
         focus='#8b4a1c',
         btn1='#fffdf7', btn2='#fffdf7', btnFg='#2b2118', btnBorder='#8f7f60',
         btnHover1='#f3e8d2', btnHover2='#f3e8d2',
         btnPress1='#e6d6b8', btnPress2='#e6d6b8',
         dis='#857a6a', disBg='#efe8d8', disBorder='#d0c4aa',
         head1='#efe6d2', head2='#efe6d2', headFg='#2b2118', headSep='#c8b896',
         mb1='#f6f0e1', mb2='#f6f0e1', mbFg='#2b2118', mbBorder='#c8b896',
         menu='#fffdf7', menuSel='#efe0c6', menuSelFg='#2b2118',
         status='#efe6d2', statusFg='#3d3022', statusBorder='#c8b896',
         heading='#6b3612', readout='#6b3612', readoutBg='#fffdf7', readoutBorder='#c8b896',
         trough='#ebe2cd', sbHandle='#c8b896', chunk1='#c98f5e', chunk2='#b87a48',
         grooveFill='#8b4a1c', handle1='#fffdf7', handle2='#efe6d2', handleBorder='#6b5a40',
         meter='#a8431a', meterBack='#3d3022', radius=2, bradius=2, sbradius=0,
         extra="""services--SkinLabel[skinRole="heading"] {
    font-family: "DejaVu Serif";
    font-style: italic;
}
services--SkinLabel[skinRole="readout"] {
    font-family: "DejaVu Serif";
}
QHeaderView::section {
    font-family: "DejaVu Serif";
}
"""),
    skin(110, 'Top Secret', 'A manila dossier with a red rubber stamp.',
         bg='#e4d3a5', bg2='#d8c38c', fg='#231b0c', accent='#b3261e',
         panel='#eadcb6', panelBorder='#8c7440', base='#f7eed3', alt='#efe3c1',
         sel='#b3261e', selFg='#ffffff', focus='#b3261e',
         btn1='#cdb87e', btn2='#b9a060', btnFg='#231b0c', btnBorder='#5e4b22',
         btnHover1='#d9c58e', btnHover2='#c7ae6e',
         btnPress1='#a58c4e', btnPress2='#bba264',
         dis='#6f6248', disBg='#d7c9a2', disBorder='#a8956a',
         head1='#3a3124', head2='#2a2319', headFg='#f0e3c0', headSep='#6e5f45',
         mb1='#3a3124', mb2='#2a2319', mbFg='#f0e3c0', mbBorder='#1a150e',
         menu='#f7eed3', menuSel='#b3261e', menuSelFg='#ffffff', menuBorder='#5e4b22',
         status='#2a2319', statusFg='#f0e3c0', statusBorder='#1a150e',
         heading='#9c1f18', readout='#9c1f18', readoutBg='#f7eed3', readoutBorder='#b3261e',
         trough='#cdbb8d', chunk1='#e07a70', chunk2='#d0645a', grooveFill='#b3261e',
         handle1='#3a3124', handle2='#2a2319', handleBorder='#1a150e',
         meter='#c8352c', meterBack='#2a2319', radius=0, bradius=0, iradius=0, sbradius=0,
         checkRadius=0, handleRadius=1, handleW=10,
         extra=""".QFrame[frameShape="1"], .QFrame[frameShape="2"], .QFrame[frameShape="3"],
.QFrame[frameShape="6"], QGroupBox {
    border-style: dashed;
}
services--SkinLabel[skinRole="heading"], services--SkinLabel[skinRole="readout"] {
    font-family: "DejaVu Sans Mono";
}
services--SkinLabel[skinRole="readout"] {
    border-width: 2px;
}
QMenuBar {
    font-family: "DejaVu Sans Mono";
}
"""),
    skin(111, 'Web II', 'Glossy web pages: white, sky blue and a lime highlight.',
         bg='#f4f8fc', bg2='#e3edf7', fg='#1b2a3a', accent='#2f7fd8',
         panel='#ffffff', panelBorder='#b7cde4', base='#ffffff', alt='#f1f7fd',
         sel='#1f68c0', selFg='#ffffff', focus='#e06c00',
         btn1='#d2eafe', btn2='#7fbcf4', btnFg='#0f2f55', btnBorder='#3d7cc4',
         btnHover1='#e4f2ff', btnHover2='#95c9f7',
         btnPress1='#6aaef0', btnPress2='#a9d4fa',
         dis='#7a8897', disBg='#e1e8ef', disBorder='#c2ceda',
         head1='#ffffff', head2='#e3edf7', headFg='#1b2a3a', headSep='#c8d9ea',
         mb1='#ffffff', mb2='#e3edf7', mbFg='#1b2a3a', mbBorder='#b7cde4',
         menu='#ffffff', menuSel='#dcecfc', menuSelFg='#0f3a66',
         status='#e3edf7', statusFg='#1b2a3a', statusBorder='#b7cde4',
         heading='#1f63b0', readout='#ffffff', readoutBg='#1f68c0', readoutBorder='#2567b3',
         trough='#e6eef6', chunk1='#a6e06b', chunk2='#5fa82a', grooveFill='#7cc242',
         groove='#e6eef6', handle1='#ffffff', handle2='#dbe8f5', handleBorder='#2f7fd8',
         meter='#7cc242', meterBack='#1b2a3a', radius=8, bradius=12, iradius=4,
         sbradius=5, chunkRadius=4,
         extra="""QPushButton {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #eef7ff, stop:0.49 #c2e2fd,
                                stop:0.5 #9fcef8, stop:1 #7fbcf4);
}
QPushButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f7fbff, stop:0.49 #d4ebfe,
                                stop:0.5 #b3d9fa, stop:1 #95c9f7);
}
QPushButton:pressed {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6aaef0, stop:1 #a9d4fa);
}
QPushButton:disabled {
    background: #e1e8ef;
}
"""),
    skin(112, 'Win Aqua', 'Pinstripes and aqua gel buttons.',
         bg='#ececec', fg='#111111', accent='#3875d7',
         winBrush='#f2f2f2 url(:/skin/art/112/pinstripe.png)',
         panel='#f2f2f2', panelBrush='#f2f2f2 url(:/skin/art/112/pinstripe.png)',
         panelBorder='#a8a8a8', base='#ffffff', alt='#edf3fe',
         sel='#3470d2', selFg='#ffffff', focus='#1f7ae0',
         btn1='#fdfdfd', btn2='#dcdcdc', btnFg='#111111', btnBorder='#8e8e8e',
         btnHover1='#d3e8fd', btnHover2='#9cc9f7',
         btnPress1='#4a90e8', btnPress2='#9fd0fb', btnPressFg='#000000',
         dis='#6e6e6e', disBg='#ececec', disBorder='#c4c4c4',
         head1='#fbfbfb', head2='#e2e2e2', headFg='#111111', headSep='#b5b5b5',
         mb1='#f7f7f7', mb2='#dcdcdc', mbFg='#111111', mbBorder='#a8a8a8',
         menu='#f9f9f9', menuSel='#3470d2', menuSelFg='#ffffff',
         status='#d6d6d6', statusBrush='qlineargradient(x1:0, y1:0, x2:0, y2:1, '
                                        'stop:0 #e6e6e6, stop:1 #c9c9c9)',
         statusFg='#111111', statusBorder='#a8a8a8',
         heading='#1f4f9a', readout='#1f4f9a', readoutBg='#ffffff', readoutBorder='#a8a8a8',
         trough='#e4e4e4', chunk1='#9fd0fb', chunk2='#2f7ae5', grooveFill='#3b8ef0',
         handle1='#ffffff', handle2='#cfcfcf', handleBorder='#8e8e8e',
         meter='#3b8ef0', meterBack='#1d1d1d', radius=5, bradius=11, iradius=4,
         sbradius=5, handleRadius=7,
         extra="""QPushButton:default {
    color: #000000;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #c5e2fd, stop:0.5 #7fbaf6,
                                stop:0.51 #5aa2f0, stop:1 #a9d8fd);
    border-color: #3b6fb5;
}
"""),
    skin(113, 'Zhelezo', 'Iron plates bolted onto a rusted hull.',
         bg='#4a3024', bg2='#35211a', fg='#f3e6d8', accent='#e8843c',
         panel='#563a2c', panelBrush='qlineargradient(x1:0, y1:0, x2:0, y2:1, '
                                     'stop:0 #5e4031, stop:1 #4c3226)',
         panelBorder='#8a8179', base='#241813', alt='#2d1f18',
         baseFg='#f3e6d8', sel='#b8561c', selFg='#ffffff', selInactive='#6e3d22',
         focus='#ffc27a',
         btn1='#76716a', btn2='#514d48', btnBorder='#2a2622', btnFg='#ffffff',
         btnHover1='#7a756e', btnHover2='#5a5650',
         btnPress1='#3a3632', btnPress2='#4a4641', btnPressFg='#ffc27a',
         dis='#a89484', disBg='#5a4a40', disBorder='#6d5d52',
         head1='#7a756e', head2='#5c5852', headFg='#ffffff', headSep='#2a2622',
         mb1='#7a756e', mb2='#57534d', mbFg='#ffffff', mbBorder='#2a2622',
         menu='#3e2920', menuSel='#b8561c', menuSelFg='#ffffff', menuBorder='#8a8179',
         status='#2a1b15', statusFg='#e6d4c2', statusBorder='#8a8179',
         heading='#ffb070', readout='#ffb070', readoutBg='#1d130f', readoutBorder='#8a8179',
         trough='#2a1b15', chunk1='#c8682a', chunk2='#9e4a1c', grooveFill='#e8843c',
         handle1='#b5afa6', handle2='#7a756e', handleBorder='#2a2622',
         meter='#f0954f', meterBack='#1d130f', radius=2, bradius=2, bwidth=2,
         extra=""".QFrame[frameShape="1"], .QFrame[frameShape="2"], .QFrame[frameShape="3"],
.QFrame[frameShape="6"], QGroupBox {
    border-style: ridge;
}
QPushButton {
    border-style: outset;
    border-color: #a39d95;
}
QPushButton:pressed {
    border-style: inset;
}
QPushButton:focus {
    border-style: solid;
    border-color: #ffc27a;
}
QPushButton:disabled {
    border-style: solid;
}
"""),
]


def write_qrc(out):
    lines = ['<!DOCTYPE RCC>', '<RCC version="1.0">',
             '  <!-- Written by generate_skins.py. The thirteen skins, each under its id',
             '       (":/skin/101" ... ":/skin/113"), and the pictures their rules name. -->',
             '  <qresource prefix="/skin">']
    lines += ['    <file alias="%d">%d.qss</file>' % (s['id'], s['id']) for s in SKINS]
    lines.append('  </qresource>')
    for s in SKINS:
        lines.append('  <qresource prefix="/skin/art/%d">' % s['id'])
        names = list(ART) + list(SKIN_ART.get(s['id'], {}))
        lines += ['    <file alias="%s.png">art/%d/%s.png</file>' % (name, s['id'], name)
                  for name in names]
        lines.append('  </qresource>')
    lines.append('</RCC>')
    with open(os.path.join(out, 'skins.qrc'), 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')


def main(out):
    failures = []
    os.makedirs(out, exist_ok=True)
    for s in SKINS:
        for problem in check(s):
            failures.append('%d %s: %s' % (s['id'], s['name'], problem))
        text = TEMPLATE.substitute(s)
        with open(os.path.join(out, '%d.qss' % s['id']), 'w', encoding='utf-8') as f:
            f.write(text)
        folder = os.path.join(out, 'art', str(s['id']))
        os.makedirs(folder, exist_ok=True)
        for name, (shape, color) in ART.items():
            with open(os.path.join(folder, name + '.png'), 'wb') as f:
                f.write(png(shape, s[color]))
        for name, (shape, color, size) in SKIN_ART.get(s['id'], {}).items():
            with open(os.path.join(folder, name + '.png'), 'wb') as f:
                f.write(png(shape, color, size, 1))
    write_qrc(out)
    if failures:
        print('\n'.join(failures))
        return 1
    return 0


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit('usage: generate_skins.py OUTPUT_FOLDER')
    sys.exit(main(sys.argv[1]))
