#!/usr/bin/env python3
"""Writes the demo node's screens: OPENING.DAT, MENU.DAT, SELECT.DAT,
FINAL.DAT and UserDocs.TXT, byte for byte, into demo/ (or the directory
given as the only argument).

The door reads a .DAT file as lines ending at CR (an LF right after a CR is
skipped, a lone LF is sent), cuts a line at 255 bytes, sends each line
without its end, and stops at byte 26. So every screen places its own text
with cursor positioning, and the CR LF ends only keep the lines short.
Drawing characters are code page 437 bytes.
"""

import pathlib
import sys

ESC = "\x1b"

# Code page 437 drawing characters, by their byte values.
D_TL, D_TR, D_BL, D_BR, D_H, D_V = "\xc9", "\xbb", "\xc8", "\xbc", "\xcd", "\xba"
S_TL, S_TR, S_BL, S_BR, S_H, S_V = "\xda", "\xbf", "\xc0", "\xd9", "\xc4", "\xb3"
D_TEE_R, D_TEE_L = "\xb5", "\xc6"  # single-to-double joints: ╡ ╞
FULL, LIGHT, MEDIUM = "\xdb", "\xb0", "\xb1"
UPPER_HALF, LOWER_HALF = "\xdf", "\xdc"
DOT = "\xfa"  # middle dot

MAX_LINE = 255


def at(row, col=1):
    return f"{ESC}[{row};{col}H"


def sgr(*codes):
    return f"{ESC}[{';'.join(str(c) for c in codes)}m"


RESET = sgr(0)
# Bright white on black: the colour the door writes its next line in, so its
# text looks right even when it does not send a colour of its own.
DOOR_WHITE = sgr(0, 1, 37, 40)
DOOR_MAGENTA = sgr(0, 1, 35, 40)

# A five-row block font for the titles.
FONT = {
    "A": [" ### ", "#   #", "#####", "#   #", "#   #"],
    "B": ["#### ", "#   #", "#### ", "#   #", "#### "],
    "C": [" ####", "#    ", "#    ", "#    ", " ####"],
    "D": ["#### ", "#   #", "#   #", "#   #", "#### "],
    "E": ["#####", "#    ", "#### ", "#    ", "#####"],
    "G": [" ####", "#    ", "#  ##", "#   #", " ####"],
    "I": ["###", " # ", " # ", " # ", "###"],
    "K": ["#   #", "#  # ", "###  ", "#  # ", "#   #"],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", " ### "],
    "R": ["#### ", "#   #", "#### ", "#  # ", "#   #"],
    "S": [" ####", "#    ", " ### ", "    #", "#### "],
    "Y": ["#   #", " # # ", "  #  ", "  #  ", "  #  "],
    "-": ["    ", "    ", "####", "    ", "    "],
    "!": ["#", "#", "#", " ", "#"],
    " ": ["  ", "  ", "  ", "  ", "  "],
}


def banner_width(text):
    return sum(len(FONT[c][0]) for c in text) + len(text) - 1


def banner(text, row, col, colours, background=""):
    """The text in block letters, five rows from row; colours gives each
    character's SGR for each row: a function (char index, row) -> str."""
    lines = []
    for r in range(5):
        out = at(row + r, col)
        for i, c in enumerate(text):
            glyph = FONT[c][r].replace("#", FULL)
            out += colours(i, r) + background + glyph
            if i + 1 < len(text):
                out += " "
        lines.append(out)
    return lines


def centre_col(width, left=1, right=80):
    return left + (right - left + 1 - width) // 2


def boxed(top, left, bottom, right, chars, colour, fill=None):
    """A box drawn line by line; fill is the SGR for blanking the inside."""
    tl, tr, bl, br, h, v = chars
    inner = right - left - 1
    lines = [at(top, left) + colour + tl + h * inner + tr]
    for row in range(top + 1, bottom):
        if fill is None:
            lines.append(at(row, left) + colour + v + at(row, right) + v)
        else:
            lines.append(at(row, left) + colour + v + fill + " " * inner + colour + v)
    lines.append(at(bottom, left) + colour + bl + h * inner + br)
    return lines


def centred(row, text, colour, left=1, right=80):
    return at(row, centre_col(len(text), left, right)) + colour + text


# --- OPENING.DAT --------------------------------------------------------

def opening():
    blue = 44
    frame = sgr(0, 1, 36, blue)
    fill = sgr(0, 37, blue)
    lines = [RESET + f"{ESC}[2J" + at(1, 1)]
    lines += boxed(2, 3, 19, 78, (D_TL, D_TR, D_BL, D_BR, D_H, D_V), frame, fill)
    # A shadow on the right and below, as the old menus had.
    shadow = sgr(0, 1, 30, 40)
    for row in range(3, 21):
        lines.append(at(row, 79) + shadow + MEDIUM)
    lines.append(at(20, 4) + shadow + MEDIUM * 76)

    title = "CASINO-KRO!"
    width = banner_width(title)

    def title_colour(i, r):
        if title[i] == "-":
            return sgr(0, 1, 37)
        if i < 6:
            return sgr(0, 1, 33) if r < 3 else sgr(0, 33)
        return sgr(0, 1, 31) if r < 3 else sgr(0, 31)

    lines += banner(title, 4, centre_col(width, 4, 77), title_colour, f"{ESC}[{blue}m")

    on_blue = lambda *c: sgr(0, *c, blue)
    rule = S_H * 10
    lines.append(centred(10, f"{rule}  A Casino Door for Bulletin Board Systems  {rule}",
                         on_blue(1, 37), 4, 77))
    games = f"High / Low   {DOT}   Number Guess   {DOT}   BlackJack"
    lines.append(centred(12, games, on_blue(1, 33), 4, 77))
    lines.append(centred(14, "Wager your Download K-Bytes or your Time Bank Minutes",
                         on_blue(1, 32), 4, 77))
    lines.append(centred(15, "Every game pays even money - the house wins every tie!",
                         on_blue(0, 36), 4, 77))
    chips = f"{LIGHT}{MEDIUM}{FULL}  Place your bets  {FULL}{MEDIUM}{LIGHT}"
    lines.append(centred(17, chips, on_blue(1, 35), 4, 77))
    lines.append(DOOR_WHITE + at(21, 1))
    return lines


# --- MENU.DAT -----------------------------------------------------------

def card(top, left, rank, name, ink):
    """A playing card nine columns wide and seven rows high."""
    face = sgr(0, 30, 47)
    mark = sgr(0, 31, 47) if ink == "red" else sgr(0, 30, 47)
    inner = 7
    rows = [face + S_TL + S_H * inner + S_TR]
    rows.append(face + S_V + mark + rank.ljust(inner) + face + S_V)
    rows.append(face + S_V + " " * inner + S_V)
    rows.append(face + S_V + mark + name.center(inner) + face + S_V)
    rows.append(face + S_V + " " * inner + S_V)
    rows.append(face + S_V + mark + rank.rjust(inner) + face + S_V)
    rows.append(face + S_BL + S_H * inner + S_BR)
    return [at(top + i, left) + r for i, r in enumerate(rows)]


def menu():
    frame = sgr(0, 1, 34, 40)
    lines = boxed(1, 2, 17, 79, (D_TL, D_TR, D_BL, D_BR, D_H, D_V), frame)
    heading = f"{D_TEE_R} CASINO-KRO!  Main Menu {D_TEE_L}"
    lines.append(at(1, centre_col(len(heading), 2, 79)) + frame + D_TEE_R +
                 sgr(0, 1, 33, 40) + " CASINO-KRO!" + sgr(0, 1, 37, 40) + "  Main Menu " +
                 frame + D_TEE_L)

    key = lambda k: sgr(0, 1, 34, 40) + "[" + sgr(0, 1, 37, 40) + k + sgr(0, 1, 34, 40) + "]"
    item = lambda row, k, text, colour: at(row, 8) + key(k) + "  " + colour + text
    section = lambda row, text: at(row, 6) + sgr(0, 36, 40) + text
    gold, green, grey = sgr(0, 1, 33, 40), sgr(0, 1, 32, 40), sgr(0, 37, 40)

    lines.append(section(3, f"{S_H * 3} Wager {S_H * 26}"))
    lines.append(item(4, "A", "Select Gamble Mode", gold))
    lines.append(section(6, f"{S_H * 3} Games {S_H * 26}"))
    lines.append(item(7, "B", "BlackJack", green))
    lines.append(item(8, "C", "Number Guess", green))
    lines.append(item(9, "D", "High / Low", green))
    lines.append(section(11, f"{S_H * 3} The House {S_H * 22}"))
    lines.append(item(12, "I", "Instructions", grey))
    lines.append(item(13, "P", "Your Statistics", grey))
    lines.append(item(15, "Q", "Quit to the BBS", sgr(0, 1, 31, 40)))

    # A ten and an ace: BlackJack.
    lines += card(4, 51, "A", "ACE", "black")
    lines += card(5, 62, "10", "TEN", "red")
    lines.append(at(13, 52) + sgr(0, 1, 33, 40) + "A + 10 = " + sgr(0, 1, 31, 40) + "BlackJack!")
    lines.append(at(15, 53) + sgr(0, 36, 40) + "Even money on all bets")
    lines.append(DOOR_WHITE + at(18, 1))
    return lines


# --- SELECT.DAT ---------------------------------------------------------

def select():
    # Shown below the menu wherever the cursor is: no absolute positions.
    # A lone LF goes down a line (scrolling at the bottom), ESC[80D back to
    # the left edge; the last line leaves the cursor after its text for the
    # door's own line end.
    next_line = "\n" + f"{ESC}[80D"
    key = lambda k: sgr(0, 1, 37, 40) + k
    return [
        "  " + key("1") + sgr(0, 1, 33, 40) + " - Download K-Bytes" +
        sgr(0, 36, 40) + "      (a win lowers your download tally)" + next_line,
        "  " + key("2") + sgr(0, 1, 32, 40) + " - Time Bank Minutes" +
        sgr(0, 36, 40) + "     (a win adds minutes to your bank)" + DOOR_MAGENTA,
    ]


# --- FINAL.DAT ----------------------------------------------------------

def final():
    frame = sgr(0, 1, 35, 40)
    lines = boxed(1, 9, 14, 72, (D_TL, D_TR, D_BL, D_BR, D_H, D_V), frame)
    text = "GOOD BYE!"
    width = banner_width(text)

    def colour(i, r):
        return (sgr(0, 1, 36, 40), sgr(0, 1, 36, 40), sgr(0, 36, 40), sgr(0, 36, 40), sgr(0, 34, 40))[r]

    lines += banner(text, 3, centre_col(width, 10, 71), colour)
    # A stack of chips on either side of the words.
    for col in (12, 65):
        for r, c in enumerate((31, 37, 31, 37, 31)):
            lines.append(at(3 + r, col) + sgr(0, 1, c, 40) + LOWER_HALF * 5)
    lines.append(centred(10, "The tables never close - come back soon!", sgr(0, 1, 33, 40), 10, 71))
    lines.append(centred(12, f"{DOT} {DOT} {DOT}   Your account has been settled   {DOT} {DOT} {DOT}",
                         sgr(0, 37, 40), 10, 71))
    lines.append(DOOR_WHITE + at(16, 1))
    return lines


# --- UserDocs.TXT -------------------------------------------------------

USER_DOCS = """\
                     CASINO-KRO!  -  How to Play
                     ===========================

Welcome to the casino.  Here you gamble with what the BBS keeps on you:
either the K-bytes you have downloaded or the minutes in your time bank.
Every game pays even money: win and you gain what you bet, lose and you
lose it.  The sysop sets the largest bet for each, and you can never bet
more than you have.

GAMBLE MODES  (key A on the main menu)
-------------
  1 - Download K-Bytes.  Your stake is the K-bytes you have downloaded.
      A win LOWERS your download tally by your bet - less downloaded
      means more room to download again, and that is the prize.  A loss
      raises the tally.  Your number of downloads is worked out again
      from your usual K-bytes per download.
  2 - Time Bank Minutes.  Your stake is your time bank.  A win adds your
      bet to the bank, a loss takes it away.

The menu shows the mode you are in.  Key P shows your statistics.

HIGH / LOW  (key D)
----------
  Number 1 is hidden: it is from 0 to 49.  Number 2 is shown: it is
  from 20 to 29.  Say whether Number 1 is (L)ower or (H)igher than
  Number 2.  Guess right and you win.  If the two numbers are equal,
  you lose.

NUMBER GUESS  (key C)
------------
  The house hides a number from 0 to 499.  You have up to 8 guesses,
  each from 0 to 500; an entry that is not such a number does not
  count.  Each guess is answered "Too High" or "Too Low".  Hit the
  number within 8 guesses and you win.

BLACKJACK  (key B)
---------
  You and the dealer get two cards each; the dealer's first card stays
  face down.  A ten shows as "F" and your aces as "A".  Aces ALWAYS
  count 1.  A ten and an ace as the first two cards are BlackJack.
  Take a hit (Y) or stand (N).  Five cards without going over 21 win
  outright.  Go over 21 and you bust.  The dealer draws only while
  behind you, and the dealer wins every tie - a dealer BlackJack too.

Good luck, and remember: the house always has the edge!
"""


def user_docs():
    return USER_DOCS.splitlines()


# --- Writing ------------------------------------------------------------

def encode(lines, allow_lf):
    data = bytearray()
    for line in lines:
        raw = line.encode("latin-1")
        if len(raw) >= MAX_LINE:
            raise ValueError(f"line of {len(raw)} bytes: {line!r}")
        if b"\r" in raw or b"\x1a" in raw or (not allow_lf and b"\n" in raw):
            raise ValueError(f"forbidden byte in line: {line!r}")
        data += raw + b"\r\n"
    return bytes(data)


def main():
    out_dir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else \
        pathlib.Path(__file__).resolve().parent.parent / "demo"
    docs = user_docs()
    for line in docs:
        if len(line) >= 80 or ESC in line:
            raise ValueError(f"document line not plain or too long: {line!r}")
    files = {
        "OPENING.DAT": encode(opening(), False),
        "MENU.DAT": encode(menu(), False),
        "SELECT.DAT": encode(select(), True),
        "FINAL.DAT": encode(final(), False),
        "UserDocs.TXT": encode(docs, False),
    }
    out_dir.mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        (out_dir / name).write_bytes(data)
        print(f"{out_dir / name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
