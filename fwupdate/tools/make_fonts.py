#!/usr/bin/env python3
"""Makes the about box's font cuts from the DejaVu Sans files of Debian's font packages.

The Bitstream Vera licence of those fonts allows modified copies only under names that contain
neither "Bitstream" nor "Vera"; the cuts are renamed to the families "Tarvo Sans" (regular and
bold) and "Tarvo Sans Light" (from the extra-light cut), and the licence is copied beside them.

Usage: make_fonts.py <source folder> <licence file> <output folder> <licence output>
"""
import os
import shutil
import sys

from fontTools.ttLib import TTFont

CUTS = [
    # source file, family, subfamily, output file
    ("DejaVuSans.ttf", "Tarvo Sans", "Regular", "TarvoSans-Regular.ttf"),
    ("DejaVuSans-Bold.ttf", "Tarvo Sans", "Bold", "TarvoSans-Bold.ttf"),
    ("DejaVuSans-ExtraLight.ttf", "Tarvo Sans Light", "Regular", "TarvoSansLight-Regular.ttf"),
]


def rename(font, family, subfamily):
    full = family if subfamily == "Regular" else family + " " + subfamily
    postscript = full.replace(" ", "") if subfamily == "Regular" else family.replace(" ", "") + "-" + subfamily
    names = {1: family, 2: subfamily, 3: postscript + ";derived", 4: full, 6: postscript, 16: family, 17: subfamily}
    table = font["name"]
    # Names that would carry the old family (and the typographic and WWS names) go.
    for record in list(table.names):
        if record.nameID in (1, 2, 3, 4, 6, 16, 17, 21, 22):
            table.names.remove(record)
    for name_id, text in names.items():
        table.setName(text, name_id, 3, 1, 0x409)
        table.setName(text, name_id, 1, 0, 0)
    font["OS/2"].usWeightClass = {"Regular": 400 if "Light" not in family else 300, "Bold": 700}[subfamily]
    if subfamily == "Bold":
        font["OS/2"].fsSelection = (font["OS/2"].fsSelection | 0x20) & ~0x40
        font["head"].macStyle |= 0x1
    else:
        font["OS/2"].fsSelection = (font["OS/2"].fsSelection | 0x40) & ~0x21
        font["head"].macStyle &= ~0x1


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    source, licence, output, licence_out = sys.argv[1:]
    os.makedirs(output, exist_ok=True)
    for source_file, family, subfamily, out_file in CUTS:
        font = TTFont(os.path.join(source, source_file))
        rename(font, family, subfamily)
        font.save(os.path.join(output, out_file))
    shutil.copyfile(licence, licence_out)


if __name__ == "__main__":
    main()
