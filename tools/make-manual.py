#!/usr/bin/env python3
"""Builds the user manual data/Doc/English/General/Usermanual_Velkor-Ovra_4.pdf
from the plain text data/Doc/English/General/Usermanual.txt.

The text: a line "= Title" starts a chapter on a new page; a line
"@ Name" gives the chapter the named destination Name (the program opens the
manual at "nameddest=MotorWizard", for instance); a line "```" (a name may
follow, e.g. "```first-script") opens an example that runs to the next line
"```": its lines are printed as they stand in Courier, neither joined nor
wrapped (the tests run the named examples); any other line is printed as it
stands, long lines wrapped. Only the PDF base fonts Helvetica and Courier are
used, so the file needs nothing but a viewer.

    tools/make-manual.py            # writes the PDF next to the text
"""
import os
import sys
import textwrap

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDER = os.path.join(ROOT, "data", "Doc", "English", "General")
SOURCE = os.path.join(FOLDER, "Usermanual.txt")
TARGET = os.path.join(FOLDER, "Usermanual_Velkor-Ovra_4.pdf")

PAGE_W, PAGE_H = 595, 842  # A4 in points
MARGIN, LEADING, SIZE, TITLE_SIZE = 56, 14, 10, 16
LINES_PER_PAGE = (PAGE_H - 2 * MARGIN - 30) // LEADING
WRAP = 95


def esc(s):
    return s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


class Example(str):
    """A line of an example, printed in Courier as it stands."""


def chapters(text):
    """Chapters with their lines: the lines of a paragraph (up to an empty
    line or a "- " item) are joined and wrapped again; the lines of an
    example stay as they are."""
    out = []
    para = []
    example = False

    def flush():
        if para and out:
            joined = " ".join(para)
            out[-1]["lines"].extend(textwrap.wrap(joined, WRAP, subsequent_indent="  " if joined.startswith("- ") else ""))
        para.clear()

    for line in text.splitlines():
        if line.startswith("```"):
            flush()
            example = not example
            continue
        if example:
            if out:
                out[-1]["lines"].append(Example("    " + line.expandtabs(4)))
            continue
        if line.startswith("= "):
            flush()
            out.append({"title": line[2:].strip(), "dest": None, "lines": []})
        elif line.startswith("@ ") and out:
            out[-1]["dest"] = line[2:].strip()
        elif not line.strip():
            flush()
            if out:
                out[-1]["lines"].append("")
        else:
            if line.startswith("- "):
                flush()
            para.append(line.strip())
    flush()
    return out


def pages_of(chapter):
    lines = chapter["lines"]
    first = True
    while first or lines:
        yield (chapter["title"] if first else None), lines[:LINES_PER_PAGE]
        lines = lines[LINES_PER_PAGE:]
        first = False


def build(text):
    objs = []  # bodies, object n is objs[n - 1]

    def add(body):
        objs.append(body)
        return len(objs)

    catalog = add(None)
    pages = add(None)
    font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    bold = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>")
    mono = add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>")
    kids, dests = [], []
    for ch in chapters(text):
        for title, lines in pages_of(ch):
            ops = ["BT"]
            y = PAGE_H - MARGIN
            if title:
                ops.append(f"/F2 {TITLE_SIZE} Tf {MARGIN} {y} Td ({esc(title)}) Tj")
                y -= 30
                ops.append(f"/F1 {SIZE} Tf {LEADING} TL 0 -30 Td")
            else:
                ops.append(f"/F1 {SIZE} Tf {LEADING} TL {MARGIN} {y} Td")
            for line in lines:
                if isinstance(line, Example):
                    ops.append(f"/F3 {SIZE - 1} Tf ({esc(line)}) ' /F1 {SIZE} Tf")
                else:
                    ops.append(f"({esc(line)}) '")
            ops.append("ET")
            stream = "\n".join(ops).encode("latin-1")
            content = add(f"<< /Length {len(stream)} >>\nstream\n".encode("latin-1") + stream + b"\nendstream")
            page = add(f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 {PAGE_W} {PAGE_H}] "
                       f"/Resources << /Font << /F1 {font} 0 R /F2 {bold} 0 R /F3 {mono} 0 R >> >> /Contents {content} 0 R >>")
            kids.append(page)
            if title and ch["dest"]:
                dests.append((ch["dest"], page))
    objs[pages - 1] = f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] /Count {len(kids)} >>"
    names = " ".join(f"({esc(n)}) [{p} 0 R /XYZ 0 {PAGE_H} 0]" for n, p in sorted(dests))
    tree = add(f"<< /Names [{names}] >>")
    objs[catalog - 1] = f"<< /Type /Catalog /Pages {pages} 0 R /Names << /Dests {tree} 0 R >> >>"
    info = add("<< /Title (Velkor-Ovra User Manual) /Producer (tools/make-manual.py) >>")

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objs, 1):
        offsets.append(len(out))
        data = body if isinstance(body, bytes) else body.encode("latin-1")
        out += f"{i} 0 obj\n".encode() + data + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objs) + 1}\n0000000000 65535 f \n".encode()
    for o in offsets:
        out += f"{o:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objs) + 1} /Root {catalog} 0 R /Info {info} 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return bytes(out)


def main():
    with open(SOURCE, encoding="utf-8") as f:
        text = f.read()
    with open(TARGET, "wb") as f:
        f.write(build(text))
    print(TARGET)
    return 0


if __name__ == "__main__":
    sys.exit(main())
