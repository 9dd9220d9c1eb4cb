"""Prints what the peer reader sees of a drawing, for the kit's comparison test.

One line a fact, tab-separated: "layer NAME", then "entity KIND HANDLE LAYER" for each
model-space entity in order, then "paper KIND HANDLE LAYER" for each entity of the active
paper space. A file the peer refuses prints "refused TEXT" and exits 1.
"""
import sys

try:
    import ezdxf
except ImportError:
    print("absent")
    sys.exit(2)

try:
    doc = ezdxf.readfile(sys.argv[1])
except Exception as e:  # the peer refuses it: say why
    print("refused\t" + str(e).replace("\n", " "))
    sys.exit(1)

out = []
for layer in doc.layers:
    out.append("layer\t" + layer.dxf.name)


def entities(tag, layout):
    for e in layout:
        try:
            layer = e.dxf.get("layer", "0")
        except Exception:  # a kind ezdxf keeps without a layer (REPEAT, ENDREP)
            layer = "0"
        out.append("%s\t%s\t%s\t%s" % (tag, e.dxftype(), e.dxf.handle, layer))


entities("entity", doc.modelspace())
entities("paper", doc.layouts.active_layout())
sys.stdout.write("\n".join(out) + "\n")
