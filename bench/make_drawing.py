"""Writes the benchmark drawing: N entities (lines, arcs, lightweight polylines, texts and
inserts of one block, in turn) as an ASCII DXF and its binary twin.

usage: make_drawing.py OUT_ASCII OUT_BINARY [N]
"""
import sys

import ezdxf

ascii_path, binary_path = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
doc = ezdxf.new("R2000")
doc.layers.add("Walls", color=2)
block = doc.blocks.new("MARK")
block.add_circle((0, 0), 1)
block.add_line((-1, 0), (1, 0))
msp = doc.modelspace()
for i in range(count):
    x, y = (i % 400) * 10.0, (i // 400) * 10.0
    kind = i % 5
    if kind == 0:
        msp.add_line((x, y), (x + 7.5, y + 3.25), dxfattribs={"layer": "Walls"})
    elif kind == 1:
        msp.add_arc((x, y), 4.0, 15.0, 200.0)
    elif kind == 2:
        msp.add_lwpolyline([(x, y), (x + 3, y), (x + 3, y + 3), (x, y + 3)], close=True)
    elif kind == 3:
        msp.add_text("Text %d" % i, dxfattribs={"insert": (x, y), "height": 2.5})
    else:
        msp.add_blockref("MARK", (x, y), dxfattribs={"rotation": 30.0})
doc.saveas(ascii_path)
doc.saveas(binary_path, fmt="bin")
