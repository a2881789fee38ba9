#!/usr/bin/python3
"""Reads an ESC/POS byte stream as a receipt printer would, from the public
command reference: prints JSON with the printed rows (text decoded with the
selected code page, alignment, emphasis, character size), raster images,
cuts, drawer pulses and every command met, so tests can check documents
without our own code.

usage: escpos_decode.py STREAM [RASTER_PNG_PREFIX]
"""
import json
import sys

CODE_PAGES = {0: "cp437", 2: "cp850", 16: "cp1252"}


def decode(data, png_prefix=None):
    rows, rasters, commands = [], [], []
    state = {"align": 0, "bold": False, "width": 1, "height": 1, "page": 0, "font": 0}
    text = bytearray()
    pages_of_text = []

    def reset():
        state.update(align=0, bold=False, width=1, height=1, page=0, font=0)

    def emit(kind):
        codec = CODE_PAGES.get(state["page"], "cp437")
        s = bytes(text).decode(codec, errors="replace")
        rows.append({"text": s, "align": state["align"], "bold": state["bold"],
                     "width": state["width"], "height": state["height"],
                     "kind": kind if kind else ("blank" if s.strip() == "" else "text"),
                     "page": state["page"], "raw": bytes(text).hex()})
        text.clear()

    i, n = 0, len(data)
    while i < n:
        b = data[i]
        if b == 0x0A:
            emit(None)
            i += 1
        elif b == 0x1B and i + 1 < n:
            c = data[i + 1]
            if c == 0x40:
                commands.append("ESC @"); reset(); i += 2
            elif c in (0x74, 0x45, 0x61, 0x4D) and i + 2 < n:
                v = data[i + 2]
                name = {0x74: "ESC t", 0x45: "ESC E", 0x61: "ESC a", 0x4D: "ESC M"}[c]
                commands.append(f"{name} {v}")
                if c == 0x74: state["page"] = v
                if c == 0x45: state["bold"] = bool(v & 1)
                if c == 0x61: state["align"] = v
                if c == 0x4D: state["font"] = v
                i += 3
            elif c == 0x70 and i + 4 < n:
                commands.append(f"ESC p {data[i+2]} {data[i+3]} {data[i+4]}"); i += 5
            else:
                commands.append(f"ESC ? {c:02X}"); i += 2
        elif b == 0x1C and i + 1 < n and data[i + 1] == 0x2E:
            commands.append("FS ."); i += 2
        elif b == 0x1D and i + 1 < n:
            c = data[i + 1]
            if c == 0x21 and i + 2 < n:
                v = data[i + 2]
                state["width"] = (v >> 4) + 1; state["height"] = (v & 0x0F) + 1
                commands.append(f"GS ! {v:02X}"); i += 3
            elif c in (0x4C, 0x57) and i + 3 < n:
                v = data[i + 2] | (data[i + 3] << 8)
                commands.append(f"GS {'L' if c == 0x4C else 'W'} {v}"); i += 4
            elif c == 0x56 and i + 3 < n and data[i + 2] == 66:
                if text: emit(None)
                rows.append({"text": "", "align": state["align"], "bold": state["bold"],
                             "width": state["width"], "height": state["height"], "kind": "cut"})
                commands.append(f"GS V 66 {data[i+3]}"); i += 4
            elif c == 0x76 and i + 7 < n and data[i + 2] == 0x30:
                xl, xh, yl, yh = data[i + 4], data[i + 5], data[i + 6], data[i + 7]
                bpr, h = xl + 256 * xh, yl + 256 * yh
                body = data[i + 8:i + 8 + bpr * h]
                commands.append(f"GS v 0 {bpr} {h}")
                if rasters and rasters[-1]["open"] and rasters[-1]["bytes_per_row"] == bpr:
                    rasters[-1]["bands"].append(h); rasters[-1]["bits"] += body
                else:
                    if rasters: rasters[-1]["open"] = False
                    rasters.append({"bytes_per_row": bpr, "bands": [h], "bits": bytearray(body), "open": True})
                    rows.append({"text": "", "align": state["align"], "bold": state["bold"],
                                 "width": state["width"], "height": state["height"], "kind": "logo"})
                i += 8 + bpr * h
                continue
            else:
                commands.append(f"GS ? {c:02X}"); i += 2
        else:
            if rasters: rasters[-1]["open"] = False
            if b < 0x20 or b == 0x7F:
                commands.append(f"CTRL {b:02X}")
            else:
                text.append(b)
            i += 1
    if text: emit(None)
    out_rasters = []
    for k, r in enumerate(rasters):
        w, h = r["bytes_per_row"] * 8, sum(r["bands"])
        black = sum(bin(x).count("1") for x in r["bits"])
        entry = {"width": w, "height": h, "bands": r["bands"], "black": black}
        if png_prefix:
            from PIL import Image
            img = Image.frombytes("1", (w, h), bytes(r["bits"]))
            path = f"{png_prefix}{k}.png"
            # A set bit prints black: PIL "1" mode takes 1 as white.
            Image.eval(img.convert("L"), lambda v: 255 - v).save(path)
            entry["png"] = path
        out_rasters.append(entry)
    return {"rows": rows, "rasters": out_rasters, "commands": commands}


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        stream = f.read()
    # UTF-8 whatever the locale of the test run.
    out = json.dumps(decode(stream, sys.argv[2] if len(sys.argv) > 2 else None), ensure_ascii=False)
    sys.stdout.buffer.write(out.encode("utf-8") + b"\n")
