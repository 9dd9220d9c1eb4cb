#include "platform/dwgkit/dxf_subclasses.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform::dwgkit {

namespace {

// A class of a record: its marker and the codes of its fields (a point by its x code). A class
// that claims none stands in its place empty, as DXF wants it there all the same.
struct Subclass {
  const char* marker;
  std::vector<int> codes;
};

struct Plan {
  std::vector<Subclass> classes;
  size_t rest = 0;  // the class that takes the codes no class claims
};

// A point's y and z under the code of its x, so a class claims a point by one code.
int PointCode(int code) {
  if (code >= 20 && code <= 37) return 10 + code % 10;
  if (code >= 120 && code <= 139) return 110 + code % 10;
  if (code >= 220 && code <= 239) return 210 + code % 10;
  return code;
}

// References DXF resolves: soft and hard pointers and owners, plot style pointers.
bool IsReference(int code) { return (code >= 330 && code <= 369) || (code >= 390 && code <= 399); }

// The fields of AcDbEntity the DWG reader gives an entity before those of its kind.
bool IsEntityField(int code) {
  switch (code) {
    case 67: case 8: case 6: case 62: case 370: case 48: case 60: case 420: case 430: case 440:
    case 347: case 284:
      return true;
    default:
      return false;
  }
}

Plan One(const char* marker) { return Plan{{{marker, {}}}, 0}; }

const char* TableRecordClass(std::string_view kind) {
  if (kind == "LAYER") return "AcDbLayerTableRecord";
  if (kind == "LTYPE") return "AcDbLinetypeTableRecord";
  if (kind == "STYLE") return "AcDbTextStyleTableRecord";
  if (kind == "VIEW") return "AcDbViewTableRecord";
  if (kind == "UCS") return "AcDbUCSTableRecord";
  if (kind == "VPORT") return "AcDbViewportTableRecord";
  if (kind == "APPID") return "AcDbRegAppTableRecord";
  if (kind == "DIMSTYLE") return "AcDbDimStyleTableRecord";
  if (kind == "BLOCK_RECORD") return "AcDbBlockTableRecord";
  return nullptr;
}

struct Facts {
  int64_t flags = 0;     // the record's 70
  bool has_70_71 = false;
  bool raw = false;      // its data is the object's DWG bytes in 310 chunks
};

// The classes of a kind, as DXF orders them; none for a kind DXF has no classes for.
Plan PlanOf(std::string_view kind, const Facts& f) {
  if (const char* table = TableRecordClass(kind)) return Plan{{{"AcDbSymbolTableRecord", {}}, {table, {}}}, 1};
  if (f.raw) {
    // Data the kit keeps as bytes: the kind's own class, so readers know it, around the bytes.
    if (kind == "REGION" || kind == "BODY") return One("AcDbModelerGeometry");
    if (kind == "3DSOLID") return Plan{{{"AcDbModelerGeometry", {}}, {"AcDb3dSolid", {}}}, 0};
    if (kind == "MULTILEADER") return One("AcDbMLeader");
    if (kind == "LIGHT") return One("AcDbLight");
    if (kind == "ACAD_TABLE") return Plan{{{"AcDbBlockReference", {}}, {"AcDbTable", {}}}, 0};
    if (kind == "ARC_DIMENSION") return Plan{{{"AcDbDimension", {}}, {"AcDbArcDimension", {}}}, 0};
    if (kind == "ACAD_PROXY_ENTITY") return One("AcDbProxyEntity");
    if (kind == "ACAD_PROXY_OBJECT") return One("AcDbProxyObject");
    if (kind == "GROUP") return One("AcDbGroup");
    if (kind == "MATERIAL") return One("AcDbMaterial");
    if (kind == "VISUALSTYLE") return One("AcDbVisualStyle");
    if (kind == "SCALE") return One("AcDbScale");
    if (kind == "TABLESTYLE") return One("AcDbTableStyle");
    if (kind == "MLEADERSTYLE") return One("AcDbMLeaderStyle");
    if (kind == "SUN") return One("AcDbSun");
    if (kind == "DIMASSOC") return One("AcDbDimAssoc");
    return {};
  }
  if (kind == "TABLE") return One("AcDbSymbolTable");
  if (kind == "REGION" || kind == "BODY") return One("AcDbModelerGeometry");
  if (kind == "3DSOLID") return Plan{{{"AcDbModelerGeometry", {}}, {"AcDb3dSolid", {350}}}, 0};
  if (kind == "LINE") return One("AcDbLine");
  if (kind == "POINT") return One("AcDbPoint");
  if (kind == "CIRCLE") return One("AcDbCircle");
  if (kind == "ARC") return Plan{{{"AcDbCircle", {}}, {"AcDbArc", {50, 51}}}, 0};
  if (kind == "ELLIPSE") return One("AcDbEllipse");
  if (kind == "TEXT") return Plan{{{"AcDbText", {}}, {"AcDbText", {73}}}, 0};
  if (kind == "ATTRIB") return Plan{{{"AcDbText", {}}, {"AcDbAttribute", {2, 70, 73, 74, 280}}}, 0};
  if (kind == "ATTDEF") return Plan{{{"AcDbText", {}}, {"AcDbAttributeDefinition", {2, 3, 70, 73, 74, 280}}}, 0};
  if (kind == "BLOCK") return One("AcDbBlockBegin");
  if (kind == "ENDBLK") return One("AcDbBlockEnd");
  if (kind == "INSERT") return One(f.has_70_71 ? "AcDbMInsertBlock" : "AcDbBlockReference");
  if (kind == "POLYLINE") {
    return One(f.flags & 8    ? "AcDb3dPolyline"
               : f.flags & 16 ? "AcDbPolygonMesh"
               : f.flags & 64 ? "AcDbPolyFaceMesh"
                              : "AcDb2dPolyline");
  }
  if (kind == "VERTEX") {
    if ((f.flags & 128) && !(f.flags & 64)) return One("AcDbFaceRecord");
    const char* form = f.flags & 32   ? "AcDb3dPolylineVertex"
                       : f.flags & 128 ? "AcDbPolyFaceMeshVertex"
                       : f.flags & 64  ? "AcDbPolygonMeshVertex"
                                       : "AcDb2dVertex";
    return Plan{{{"AcDbVertex", {}}, {form, {}}}, 1};
  }
  if (kind == "SOLID" || kind == "TRACE") return One("AcDbTrace");
  if (kind == "3DFACE") return One("AcDbFace");
  if (kind == "VIEWPORT") return One("AcDbViewport");
  if (kind == "SPLINE") return One("AcDbSpline");
  // Its parts share codes: the helix's own begins at its 90 (DwgRecordDxfForm splits there).
  if (kind == "HELIX") return Plan{{{"AcDbSpline", {}}, {"AcDbHelix", {}}}, 0};
  if (kind == "SHAPE") return One("AcDbShape");
  if (kind == "RAY") return One("AcDbRay");
  if (kind == "XLINE") return One("AcDbXline");
  if (kind == "LEADER") return One("AcDbLeader");
  if (kind == "TOLERANCE") return One("AcDbFcf");
  if (kind == "MLINE") return One("AcDbMline");
  if (kind == "OLE2FRAME") return One("AcDbOle2Frame");
  if (kind == "HATCH") return One("AcDbHatch");
  if (kind == "IMAGE") return One("AcDbRasterImage");
  if (kind == "WIPEOUT") return Plan{{{"AcDbRasterImage", {}}, {"AcDbWipeout", {}}}, 0};
  if (kind == "MTEXT") return One("AcDbMText");
  if (kind == "LWPOLYLINE") return One("AcDbPolyline");
  if (kind == "DIMENSION") {
    // The points each kind measures stand in the kind's class, the rest in AcDbDimension
    // (the oblique angle and the clones' point too, where readers look for them).
    const std::vector<int> own = {13, 14, 15, 16, 40, 50};
    switch (f.flags & 15) {
      case 0: return Plan{{{"AcDbDimension", {}}, {"AcDbAlignedDimension", own}, {"AcDbRotatedDimension", {}}}, 0};
      case 1: return Plan{{{"AcDbDimension", {}}, {"AcDbAlignedDimension", own}}, 0};
      case 2: return Plan{{{"AcDbDimension", {}}, {"AcDb2LineAngularDimension", own}}, 0};
      case 3: return Plan{{{"AcDbDimension", {}}, {"AcDbDiametricDimension", own}}, 0};
      case 4: return Plan{{{"AcDbDimension", {}}, {"AcDbRadialDimension", own}}, 0};
      case 5: return Plan{{{"AcDbDimension", {}}, {"AcDb3PointAngularDimension", own}}, 0};
      case 6: return Plan{{{"AcDbDimension", {}}, {"AcDbOrdinateDimension", own}}, 0};
      default: return One("AcDbDimension");
    }
  }
  if (kind == "DICTIONARY") return One("AcDbDictionary");
  if (kind == "ACDBDICTIONARYWDFLT") return Plan{{{"AcDbDictionary", {}}, {"AcDbDictionaryWithDefault", {340}}}, 0};
  if (kind == "DICTIONARYVAR") return One("DictionaryVariables");
  if (kind == "XRECORD") return One("AcDbXrecord");
  if (kind == "MLINESTYLE") return One("AcDbMlineStyle");
  if (kind == "IMAGEDEF") return One("AcDbRasterImageDef");
  if (kind == "IMAGEDEF_REACTOR") return One("AcDbRasterImageDefReactor");
  if (kind == "WIPEOUTVARIABLES") return One("AcDbWipeoutVariables");
  if (kind == "GROUP") return One("AcDbGroup");
  return {};
}

// The first group after the record's handle, application data and owner.
uint32_t AfterHead(const Drawing& d, const Record& r, const Group** owner) {
  uint32_t i = 1;
  *owner = nullptr;
  while (i < r.count) {
    const Group& g = d.groups[r.first + i];
    if (g.code == 5 || g.code == 105) {
      ++i;
    } else if (g.code == 102 && d.Bytes(g).substr(0, 1) == "{") {
      ++i;
      while (i < r.count && d.groups[r.first + i].code != 102) ++i;
      ++i;
    } else if (g.code == 330 && !*owner) {
      *owner = &g;
      ++i;
    } else {
      break;
    }
  }
  return i;
}

// PlanOf for each kind and the facts that choose among its plans, made once: a drawing writes
// the same few plans for every one of its records.
const Plan& CachedPlan(std::string_view kind, const Facts& f) {
  static thread_local std::unordered_map<std::string, Plan> plans;
  std::string key(kind);
  key.push_back('\x01');
  key.push_back(static_cast<char>((f.raw ? 1 : 0) | (f.has_70_71 ? 2 : 0)));
  key.push_back(static_cast<char>(f.flags & 0xFF));
  auto it = plans.find(key);
  if (it == plans.end()) it = plans.emplace(std::move(key), PlanOf(kind, f)).first;
  return it->second;
}

}  // namespace

bool IsDwgBytesObject(const Drawing& d, const Record& r) {
  const Group* owner;
  uint32_t i = AfterHead(d, r, &owner);
  return i < r.count && d.groups[r.first + i].code == 310;
}

bool IsRootDictionary(const Drawing& d, const Record& r) {
  if (r.count == 0 || d.KindName(r) != "DICTIONARY") return false;
  const Group* owner;
  AfterHead(d, r, &owner);
  KitHandle h = 0;
  return !owner || (ParseHandle(d.Bytes(*owner), &h) && h == 0);
}

void DwgRecordDxfForm(const Drawing& d, const Record& r, bool entity, const HandleWritten& written,
                      std::vector<DxfFormItem>* out) {
  out->clear();
  const uint32_t n = r.count;
  if (n == 0) return;
  auto at = [&](uint32_t i) -> const Group& { return d.groups[r.first + i]; };
  const std::string_view kind = d.KindName(r);
  auto push = [&](uint32_t i, int code) {
    out->push_back({r.first + i, static_cast<int16_t>(code), nullptr});
  };
  auto push_group = [&](uint32_t i) { push(i, at(i).code); };
  // A null reference, or one to an object the file does not hold, is left out: a reader that
  // resolves it finds nothing, and some drop the record that holds it.
  auto leads_nowhere = [&](uint32_t i) {
    const Group& g = at(i);
    if (!IsReference(g.code) || g.type != GroupType::kText) return false;
    KitHandle h = 0;
    if (!ParseHandle(d.Bytes(g), &h)) return false;
    return h == 0 || !written(h);
  };
  // An XRECORD's data is its owner's to read, whatever its references say.
  const bool checked = kind != "XRECORD";
  const bool dictionary = kind == "DICTIONARY" || kind == "ACDBDICTIONARYWDFLT";

  push(0, 0);
  uint32_t i = 1;
  if (kind == "TABLE" && i < n && at(i).code == 2) push_group(i++);
  bool owner = false;
  while (i < n) {
    const Group& g = at(i);
    if (g.code == 5 || g.code == 105) {
      push(i++, kind == "DIMSTYLE" ? 105 : g.code);
      continue;
    }
    if (g.code == 102 && d.Bytes(g).substr(0, 1) == "{") {
      uint32_t end = i + 1;
      while (end < n && at(end).code != 102) ++end;
      std::vector<uint32_t> kept;
      bool any = false;
      for (uint32_t k = i + 1; k < end; ++k) {
        any |= IsReference(at(k).code);
        if (!leads_nowhere(k)) kept.push_back(k);
      }
      const bool refs_left = std::any_of(kept.begin(), kept.end(), [&](uint32_t k) { return IsReference(at(k).code); });
      if (!any || refs_left) {
        push_group(i);
        for (uint32_t k : kept) push_group(k);
        if (end < n) push_group(end);
      }
      i = end + 1;
      continue;
    }
    if (g.code == 330 && !owner) {
      owner = true;
      if (!leads_nowhere(i)) push_group(i);
      ++i;
      continue;
    }
    break;
  }

  // A dictionary entry whose object is not written goes with its name.
  auto body = [&](uint32_t k, std::vector<DxfFormItem>* into) {
    if (checked && leads_nowhere(k)) {
      if (dictionary && !into->empty() && into->back().marker == nullptr && into->back().code == 3) into->pop_back();
      return;
    }
    into->push_back({r.first + k, at(k).code, nullptr});
  };

  const bool has_markers = [&] {
    for (uint32_t k = 0; k < n; ++k)
      if (at(k).code == 100) return true;
    return false;
  }();
  if (has_markers) {
    // The DWG reader gives a layout's plot settings points as x and y ten codes apart; DXF
    // keeps each y one code after its x (46/47, 48/49, 140/141, 148/149).
    const bool layout = kind == "LAYOUT";
    bool plot_part = false;
    for (uint32_t k = i; k < n; ++k) {
      const Group& g = at(k);
      if (layout && g.code == 100) plot_part = d.Bytes(g) == "AcDbPlotSettings";
      body(k, out);
      if (!plot_part || out->empty() || out->back().group != r.first + k) continue;
      if (g.code == 56 || g.code == 58 || g.code == 150 || g.code == 158) out->back().code = static_cast<int16_t>(g.code - 9);
    }
    return;
  }

  // Extended data closes the record whatever the classes. An XRECORD's data may hold groups of
  // any code, those of extended data too: its extended data follows its cloning flag.
  const uint32_t cloning = DwgXRecordCloningFlag(d, r);
  uint32_t tail = i;
  if (cloning < n) tail = cloning + 1;
  else
    while (tail < n && at(tail).code < 1000) ++tail;
  entity = entity || (i < n && (at(i).code == 8 || at(i).code == 67));

  static thread_local std::vector<uint32_t> common, data;
  common.clear();
  data.clear();
  for (uint32_t k = i; k < tail; ++k) {
    const Group& g = at(k);
    if (k == cloning) continue;
    if (entity && IsEntityField(g.code)) {
      common.push_back(k);
    } else if (entity && g.code == 160 && g.type == GroupType::kInteger) {
      // The entity's graphics belong to AcDbEntity: the count and the chunks after it.
      common.push_back(k);
      while (k + 1 < tail && at(k + 1).code == 310) common.push_back(++k);
    } else {
      data.push_back(k);
    }
  }
  Facts facts;
  facts.raw = !data.empty() && at(data.front()).code == 310;
  for (uint32_t k : data) {
    const Group& g = at(k);
    if (g.code == 70 && g.type == GroupType::kInteger) facts.flags = g.integer;
    if (g.code == 70 || g.code == 71) facts.has_70_71 = true;
  }
  const Plan& plan = CachedPlan(kind, facts);

  if (entity) {
    out->push_back({DxfFormItem::kMarker, 100, "AcDbEntity"});
    for (uint32_t k : common) push_group(k);
  }
  if (plan.classes.empty()) {
    for (uint32_t k : data) body(k, out);
  } else {
    static thread_local std::vector<std::vector<DxfFormItem>> parts;
    if (parts.size() < plan.classes.size()) parts.resize(plan.classes.size());
    for (auto& part : parts) part.clear();
    // From R2000 on an XRECORD's cloning flag comes first; the DWG reader gives it last.
    if (cloning < n) parts[0].push_back({r.first + cloning, 280, nullptr});
    // A hatch's boundary objects follow the count of their path in DXF; the DWG reader gives
    // them all after the seed points.
    static thread_local std::vector<uint32_t> sources;
    sources.clear();
    if (kind == "HATCH") {
      auto boundary = [&](uint32_t k) { return at(k).code == 330; };
      std::copy_if(data.begin(), data.end(), std::back_inserter(sources), boundary);
      data.erase(std::remove_if(data.begin(), data.end(), boundary), data.end());
    }
    size_t next_source = 0;
    bool helix_part = false;
    for (uint32_t k : data) {
      if (kind == "HELIX" && (helix_part = helix_part || at(k).code == 90)) {
        body(k, &parts[1]);
        continue;
      }
      if (!sources.empty() && at(k).code == 97 && at(k).type == GroupType::kInteger) {
        body(k, &parts[plan.rest]);
        for (int64_t m = 0; m < at(k).integer && next_source < sources.size(); ++m) body(sources[next_source++], &parts[plan.rest]);
        continue;
      }
      size_t into = plan.rest;
      const int code = PointCode(at(k).code);
      for (size_t c = 0; c < plan.classes.size(); ++c)
        if (std::find(plan.classes[c].codes.begin(), plan.classes[c].codes.end(), code) != plan.classes[c].codes.end()) {
          into = c;
          break;
        }
      body(k, &parts[into]);
    }
    while (next_source < sources.size()) body(sources[next_source++], &parts[plan.rest]);
    for (size_t c = 0; c < plan.classes.size(); ++c) {
      out->push_back({DxfFormItem::kMarker, 100, plan.classes[c].marker});
      out->insert(out->end(), parts[c].begin(), parts[c].end());
    }
  }
  for (uint32_t k = tail; k < n; ++k) push_group(k);
}

uint32_t DwgXRecordCloningFlag(const Drawing& d, const Record& r) {
  if (d.kind != kKindDwg || d.version != kVersionR2000 || d.KindName(r) != "XRECORD") return r.count;
  uint32_t k = r.count;
  while (k > 1 && d.GroupOf(r, k - 1).code >= 1000) --k;
  if (k > 1 && d.GroupOf(r, k - 1).code == 280 && d.GroupOf(r, k - 1).type == GroupType::kInteger) return k - 1;
  return r.count;
}

}  // namespace platform::dwgkit
