"""Writes the small drawings the fidelity test draws, and the peer's picture of each.

    drawing_cases.py CASE DXF PNG X0 Y0 X1 Y1
    drawing_cases.py --draw DXF PNG X0 Y0 X1 Y1

writes case CASE into DXF with python3-ezdxf (or, with --draw, reads the DXF given), then draws it with ezdxf's drawing add-on over
matplotlib into PNG, 800 x 600 pixels showing exactly X0..X1 by Y0..Y1 of model space. Exits 2
when ezdxf or matplotlib is missing (the test skips then), 1 for an unknown case.
"""
import math
import sys

try:
    import ezdxf
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from ezdxf.addons.drawing import Frontend, RenderContext
    from ezdxf.addons.drawing.matplotlib import MatplotlibBackend
except ImportError as e:
    print("absent: " + str(e))
    sys.exit(2)


def hatch_island(doc, msp):
    h = msp.add_hatch(color=7)
    h.dxf.hatch_style = 0
    h.paths.add_polyline_path([(0, 0), (100, 0), (100, 100), (0, 100)], is_closed=True, flags=1)
    h.paths.add_polyline_path([(30, 30), (70, 30), (70, 70), (30, 70)], is_closed=True, flags=16)


def hatch_c_ring(doc, msp):
    # One loop of 160 points: the outer arc (radius 50) one way, the inner (30) back, open on
    # the right between -30 and 30 degrees.
    pts = []
    for i in range(80):
        a = math.radians(30 + 300 * i / 79)
        pts.append((50 * math.cos(a), 50 * math.sin(a)))
    for i in range(80):
        a = math.radians(330 - 300 * i / 79)
        pts.append((30 * math.cos(a), 30 * math.sin(a)))
    h = msp.add_hatch(color=7)
    h.paths.add_polyline_path(pts, is_closed=True, flags=1)


def mtext_wrap(doc, msp):
    words = "one two three four five six seven eight nine ten eleven twelve"
    m = msp.add_mtext(words, dxfattribs={"char_height": 5, "width": 60, "insert": (0, 50)})
    m.dxf.attachment_point = 1


def mtext_spacing(doc, msp):
    msp.add_mtext("first\\Psecond\\Pthird", dxfattribs={
        "char_height": 5, "insert": (0, 50), "line_spacing_factor": 2, "line_spacing_style": 2})


def mtext_codes(doc, msp):
    msp.add_mtext("{\\C1;red} and {\\H2x;big} text", dxfattribs={"char_height": 5, "insert": (0, 50), "width": 120})


def mtext_extrusion(doc, msp):
    # Its insertion point is a world point; seen from below it runs to the world's left.
    msp.add_mtext("mirror", dxfattribs={"char_height": 5, "insert": (110, 50), "extrusion": (0, 0, -1)})


def mtext_unicode(doc, msp):
    msp.add_mtext("Alpha \\U+03B1 beta gamma delta", dxfattribs={"char_height": 5, "insert": (0, 50)})


def text_letters(doc, msp):
    msp.add_text("Русские буквы", dxfattribs={"height": 5, "insert": (0, 60)})
    msp.add_text("ÄÜÖαβγ", dxfattribs={"height": 5, "insert": (0, 40)})


def text_ascii_r12(doc, msp):
    # The TEXT of the R12 sample file that ezdxf itself does not read back (its layer names).
    msp.add_text("ABCÄÜÖαβγ", dxfattribs={"height": 0.21666, "insert": (9.9696664796152827, 11.744807622932459)})


def shape_square(doc, msp):
    # The shape file (a square of 4 units, shape 1) lies beside the drawing, written by the test.
    doc.styles.new("SHAPES", dxfattribs={"font": "square.shx", "flags": 1})
    msp.new_entity("SHAPE", dxfattribs={"name": "SQUARE", "insert": (30, 10), "size": 10, "rotation": 30})


def mtext_columns(doc, msp):
    msp.add_mtext_static_columns(["alpha beta gamma delta", "epsilon zeta eta theta"], width=60,
                                 gutter_width=10, height=50, dxfattribs={"char_height": 5, "insert": (0, 80)})


def mtext_columns_r2000(doc, msp):
    mtext_columns(doc, msp)


mtext_columns_r2000.version = "R2000"


def text_flags(doc, msp):
    msp.add_text("PLAIN", dxfattribs={"height": 5, "insert": (0, 80)})
    msp.add_text("BACKWARD", dxfattribs={"height": 5, "insert": (60, 60), "text_generation_flag": 2})
    msp.add_text("UPSIDE", dxfattribs={"height": 5, "insert": (0, 50), "text_generation_flag": 4})
    blk = doc.blocks.new("TAGS")
    blk.add_line((0, 0), (10, 0))
    ins = msp.add_blockref("TAGS", (0, 20))
    ins.add_attrib("A", "CONSTANT", (0, 25), dxfattribs={"height": 5, "flags": 2})
    ins.add_attrib("B", "VERIFY", (0, 10), dxfattribs={"height": 5, "flags": 4})


def dimension_insert(doc, msp):
    blk = doc.blocks.new("*D1")
    blk.add_line((0, 0), (60, 0))
    blk.add_line((0, 0), (0, 30))
    blk.add_line((60, 0), (60, 30))
    msp.new_entity("DIMENSION", dxfattribs={
        "geometry": "*D1", "dimstyle": "Standard", "defpoint": (60, 30), "text_midpoint": (30, 38),
        "insert": (0, 8), "dimtype": 0})


def attdef_tag(doc, msp):
    msp.add_attdef("TESTTAG", (0, 20), dxfattribs={"height": 5})


def spline_fit(doc, msp):
    msp.add_spline([(0, 0), (30, 60), (70, 20), (100, 70)])


def hatch_spline(doc, msp):
    h = msp.add_hatch(color=7)
    path = h.paths.add_edge_path(flags=1)
    path.add_spline(control_points=[(0, 0), (30, 100), (70, -40), (100, 60)], degree=3)
    path.add_line((100, 60), (100, -30))
    path.add_line((100, -30), (0, -30))
    path.add_line((0, -30), (0, 0))


def leader_arrow(doc, msp):
    doc.dimstyles.get("Standard").dxf.dimasz = 8
    msp.add_leader([(0, 0), (60, 40), (100, 40)], dimstyle="Standard")


def leader_spline(doc, msp):
    ldr = msp.add_leader([(0, 0), (30, 60), (70, 20), (100, 70)], dimstyle="Standard")
    ldr.dxf.path_type = 1
    ldr.dxf.has_arrowhead = 0


def mline_u(doc, msp):
    msp.add_mline([(20, 90), (20, 20), (100, 20), (100, 90)], dxfattribs={"style_name": "Standard", "scale_factor": 10})


def insert_off_layer(doc, msp):
    doc.layers.add("HIDDEN")
    doc.layers.get("HIDDEN").off()
    doc.layers.add("SHOWN")
    blk = doc.blocks.new("PART")
    blk.add_circle((0, 0), 30, dxfattribs={"layer": "0"})
    blk.add_line((-40, 0), (40, 0), dxfattribs={"layer": "SHOWN"})
    msp.add_blockref("PART", (50, 50), dxfattribs={"layer": "HIDDEN"})


CASES = {f.__name__: f for f in [
    hatch_island, hatch_c_ring, mtext_wrap, mtext_spacing, mtext_codes, mtext_extrusion, mtext_unicode,
    mtext_columns, mtext_columns_r2000, text_flags, text_letters, text_ascii_r12, shape_square,
    dimension_insert, attdef_tag, spline_fit, hatch_spline, leader_arrow, leader_spline,
    mline_u, insert_off_layer]}


def main():
    name, dxf, png = sys.argv[1:4]
    x0, y0, x1, y1 = (float(v) for v in sys.argv[4:8])
    if name != "--draw":
        if name not in CASES:
            print("unknown case " + name)
            sys.exit(1)
        doc = ezdxf.new(getattr(CASES[name], "version", "R2018"))
        CASES[name](doc, doc.modelspace())
        doc.saveas(dxf)
    doc = ezdxf.readfile(dxf)
    fig = plt.figure(figsize=(8, 6), dpi=100)
    ax = fig.add_axes([0, 0, 1, 1])
    Frontend(RenderContext(doc), MatplotlibBackend(ax, adjust_figure=False)).draw_layout(doc.modelspace(), finalize=True)
    ax.set_aspect("auto")
    ax.set_xlim(x0, x1)
    ax.set_ylim(y0, y1)
    fig.set_size_inches(8, 6)
    fig.savefig(png, dpi=100, facecolor=ax.get_facecolor())


main()
