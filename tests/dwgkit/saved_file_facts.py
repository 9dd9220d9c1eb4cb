"""Prints what python3-ezdxf finds in a saved drawing, for the kit's saved-file tests.

    saved_file_facts.py FILE [HANDLE]

Reads FILE with ezdxf's strict reader and its recover (the model described is recover's, or the
strict reader's where recover refuses the file, as it does binary DXF), then prints one fact a
line, tab-separated: "read ok" or "read refused TEXT", "recover ok" or "recover refused TEXT",
"audit N" (errors ezdxf's audit finds), "layout NAME ok|bad" (whether the layout's block record
exists and names it back), "entity KIND LAYER" for each model-space entity, and with HANDLE the
tags of that object: "xdata CODE VALUE" for its extended data, "tag CODE VALUE" for an XRECORD's
own tags, "point CODE X Y" for a DIMENSION's 10 and 15, "helix ..." for a HELIX's parts, "spline control X Y Z"
for a SPLINE's control points.
"""
import sys

try:
    import ezdxf
    from ezdxf import recover
except ImportError:
    print("absent")
    sys.exit(2)

path = sys.argv[1]
doc = None
try:
    doc = ezdxf.readfile(path)
    print("read\tok")
except Exception as e:  # the strict reader refuses it: say why, then try recover
    print("read\trefused\t" + str(e).replace("\n", " ")[:200])
try:
    recovered, _ = recover.readfile(path)
    print("recover\tok")
    doc = recovered  # the model recover makes good, where it reads the file
except Exception as e:
    print("recover\trefused\t" + str(e).replace("\n", " ")[:200])
    if doc is None:
        sys.exit(1)

print("audit\t%d" % len(doc.audit().errors))
for layout in doc.layouts:
    record = doc.entitydb.get(layout.block_record_handle)
    back = record is not None and record.dxf.get("layout") == layout.dxf_layout.dxf.handle
    print("layout\t%s\t%s" % (layout.name, "ok" if back else "bad"))
for e in doc.modelspace():
    print("entity\t%s\t%s" % (e.dxftype(), e.dxf.get("layer", "0")))

if len(sys.argv) > 2:
    e = doc.entitydb.get(sys.argv[2])
    if e is not None:
        if e.xdata:
            for tags in e.xdata.data.values():
                for t in tags:
                    print("xdata\t%d\t%s" % (t.code, t.value))
        if e.dxftype() == "XRECORD":
            print("tag\t280\t%d" % e.dxf.cloning)
            for t in e.tags:
                print("tag\t%d\t%s" % (t.code, t.value.hex() if isinstance(t.value, bytes) else t.value))
        if e.dxftype() == "DIMENSION":
            for code, name in ((10, "defpoint"), (15, "defpoint4")):
                p = e.dxf.get(name)
                print("point\t%d\t%.6f\t%.6f" % (code, p.x, p.y))
        if e.dxftype() == "SPLINE":
            for p in e.control_points:
                print("spline\tcontrol\t%.9g\t%.9g\t%.9g" % tuple(p))
        if e.dxftype() == "HELIX":
            for p in e.control_points:
                print("helix\tcontrol\t%.9g\t%.9g\t%.9g" % tuple(p))
            for name in ("axis_base_point", "start_point", "axis_vector"):
                print("helix\t%s\t%.9g\t%.9g\t%.9g" % ((name,) + tuple(e.dxf.get(name))))
            for name in ("radius", "turns", "turn_height", "handedness", "constrain"):
                print("helix\t%s\t%.9g" % (name, e.dxf.get(name)))
