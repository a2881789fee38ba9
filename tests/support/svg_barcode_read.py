"""Rasterises an inline bar-code SVG (its viewBox and rect elements only) at
a given number of pixels per module, framed by a dark line right outside the
viewBox as the box border of the printed document, and prints what zbarimg
reads from the picture. A code without its own quiet zone touches the frame
and cannot be read."""
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from PIL import Image, ImageDraw

svg_path, scale = sys.argv[1], int(sys.argv[2])
root = ET.parse(svg_path).getroot()
vx, vy, vw, vh = (float(v) for v in root.attrib["viewBox"].split())
height = 60
frame = 2 * scale
image = Image.new("L", (int(round(vw * scale)) + 2 * frame, height), 255)
draw = ImageDraw.Draw(image)
draw.rectangle([0, 0, frame - 1, height - 1], fill=0)
draw.rectangle([image.width - frame, 0, image.width - 1, height - 1], fill=0)
for rect in root.iter("{http://www.w3.org/2000/svg}rect"):
    x = frame + (float(rect.attrib["x"]) - vx) * scale
    w = float(rect.attrib["width"]) * scale
    draw.rectangle([x, 0, x + w - 1, height - 1], fill=0)
with tempfile.NamedTemporaryFile(suffix=".png") as png:
    image.save(png.name)
    done = subprocess.run(["zbarimg", "--quiet", "--raw", "-Sdisable", "-Scode128.enable", png.name],
                          capture_output=True, text=True)
    sys.stdout.write(done.stdout.strip())
