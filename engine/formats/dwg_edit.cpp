// A drawing's entities edited through the chains that carry them: attribute changes,
// transforms, erase and restore, writes with their undo records, appends; and the drawing saved
// to its own file or exported as DXF.
#include "engine/formats/dwg_edit.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/attachments/output_file.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_block.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/elements_state.h"
#include "engine/formats/dwg_edit_groups.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/plane_points.h"
#include "engine/geometry/rotations.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/undo_journal.h"
#include "platform/dwgkit/data_stream.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/dwg_writer.h"
#include "platform/dwgkit/dxf_writer.h"
#include "platform/dwgkit/regenerator.h"

namespace krt {

namespace dk = platform::dwgkit;

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

FileSettings* SettingsOf(const DwgDocument& doc) {
  return doc.instance_record ? doc.instance_record->Settings : nullptr;
}

ViewRecord* CurrentView(const DwgDocument& doc) {
  InstanceRecord* r = doc.instance_record;
  if (!r || r->CurrentView < 0 || static_cast<size_t>(r->CurrentView) >= r->Views.size()) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

Point3d Apply(const RotationMatrix& m, const Point3d& p, const Point3d& c) {
  const Point3d d{p.x - c.x, p.y - c.y, p.z - c.z};
  return {m.at(0, 0) * d.x + m.at(0, 1) * d.y + m.at(0, 2) * d.z + c.x,
          m.at(1, 0) * d.x + m.at(1, 1) * d.y + m.at(1, 2) * d.z + c.y,
          m.at(2, 0) * d.x + m.at(2, 1) * d.y + m.at(2, 2) * d.z + c.z};
}

// The step's part in the plane composed onto what the link took before: p -> M (p - c) + c + off.
void ComposePlacement(DwgEntityHeader* h, const RotationMatrix* m, const Point3d& c, const Point3d& off) {
  if (!h->placed) {
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    std::copy(identity, identity + 6, h->placement);
    h->placed = 1;
  }
  const double a = m ? m->at(0, 0) : 1, b = m ? m->at(0, 1) : 0, cc = m ? m->at(1, 0) : 0, d = m ? m->at(1, 1) : 1;
  const double e = m ? c.x - (a * c.x + b * c.y) + off.x : off.x;
  const double f = m ? c.y - (cc * c.x + d * c.y) + off.y : off.y;
  double* p = h->placement;
  const double n[6] = {a * p[0] + b * p[2], a * p[1] + b * p[3], cc * p[0] + d * p[2], cc * p[1] + d * p[3],
                       a * p[4] + b * p[5] + e, cc * p[4] + d * p[5] + f};
  std::copy(n, n + 6, p);
}

double AddAngle(double degrees, double active) {
  double a = degrees + active;
  NormalizeAngle360(&a);
  return a;
}

}  // namespace

int DwgDocument::ClearViewDisplayList() {
  if (ViewRecord* v = CurrentView(*this)) v->ClearDisplayList();
  return 0;
}

int DwgDocument::TransformEntities(ElementChain* chain, const double offset[3], const double pivot[3]) {
  FileSettings* s = SettingsOf(*this);
  if (!chain || !s) return 0;
  const uint16_t flags = chain->Flags;
  const bool rotate = flags & kTransformRotateScale;
  const Point3d off{offset ? offset[0] : 0, offset ? offset[1] : 0, offset ? offset[2] : 0};
  const Point3d c{pivot ? pivot[0] : 0, pivot ? pivot[1] : 0, pivot ? pivot[2] : 0};
  ElementChain* link = chain;
  const int count = chain->Count;
  for (int i = 0; i < count && link; ++i, link = link->Next) {
    RotationMatrix m;
    const double scales[3] = {s->ActiveXScale, s->ActiveYScale, s->ActiveZScale};
    const double angles[3] = {0, 0, s->ActiveAngle};
    ComposeRotationScaleMatrix(&m, scales, angles);
    const double angle = s->ActiveAngle, sx = s->ActiveXScale, sy = s->ActiveYScale, sz = s->ActiveZScale;
    auto point = [&](DwgPoint& p) {
      // The offset moves the point whatever else the flags ask: a rotation about the pivot
      // comes first.
      Point3d q{p.x, p.y, p.z};
      if (rotate && !rotation_only) q = Apply(m, q, c);
      q = {q.x + off.x, q.y + off.y, q.z + off.z};
      p = {q.x, q.y, q.z};
    };
    auto vector = [&](DwgPoint& v) {
      if (!rotate || rotation_only) return;
      Point3d q = Apply(m, {v.x, v.y, v.z}, {0, 0, 0});
      v = {q.x, q.y, q.z};
    };
    DwgEntityHeader h;
    DwgEntityRecord r;
    if (UnpackEntity(link, &h, &r) != 0) continue;
    if (!rotation_only) ComposePlacement(&h, rotate ? &m : nullptr, c, off);
    if (flags & (kTransformActiveColour | kTransformActiveColourToo)) h.colour = static_cast<int16_t>(s->ActiveColor);
    if (flags & kTransformActiveLevel) {
      KitHandle layer = 0;
      if (GetLayerHandle(s->ActiveLevel, &layer) == 0) h.layer = layer;
    }
    switch (h.type) {
      case dk::kTypeLine:
        point(r.line.start);
        point(r.line.end);
        break;
      case dk::kTypeCircle:
        point(r.circle.centre);
        if (rotate) r.circle.radius *= sx;
        break;
      case dk::kTypeEllipse:
        point(r.ellipse.centre);
        vector(r.ellipse.major_axis);
        break;
      case dk::kTypeText:
        point(r.text.insert);
        if (rotate) {
          r.text.rotation = AddAngle(r.text.rotation, angle);
          r.text.height *= sy;
        }
        break;
      case dk::kTypeArc:
        point(r.arc.centre);
        if (rotate) {
          r.arc.start_angle = AddAngle(r.arc.start_angle, angle);
          r.arc.end_angle = AddAngle(r.arc.end_angle, angle);
          r.arc.radius *= sx;
        }
        break;
      case dk::kTypeInsert:
        point(r.insert.insert);
        if (rotate) {
          r.insert.scale_x *= sx, r.insert.scale_y *= sy, r.insert.scale_z *= sz;
          r.insert.rotation = AddAngle(r.insert.rotation, angle);
        }
        break;
      case dk::kTypeVertex:
        point(r.vertex.point);
        break;
      case dk::kTypeMText:
        point(r.mtext.insert);
        vector(r.mtext.direction);
        if (rotate) r.mtext.height *= sy;
        // A text that gives its turn as an angle, not as a direction, turns by its angle.
        if (rotate && r.mtext.direction.x == 0 && r.mtext.direction.y == 0 && r.mtext.direction.z == 0)
          r.mtext.rotation = AddAngle(r.mtext.rotation, angle);
        break;
      case dk::kTypeSpline:
        RebuildSplineStream(link, h, r, point);
        break;
      default:
        if (IsLightweightPolylineType(h.type)) RebuildLwPolylineStream(link, h, r, point);
        break;
    }
    PackEntity(link, h, r);
  }
  // The active transform is spent once the chain has taken it; every link takes the same one,
  // or a polyline's vertices and a block's attributes after the first would stay behind.
  if (count > 0) {
    s->ActiveXScale = s->ActiveYScale = s->ActiveZScale = 1.0;
    s->ActiveAngle = 0;
  }
  return 0;
}

template <typename MovePoint>
void DwgDocument::RebuildSplineStream(ElementChain* link, DwgEntityHeader& h, DwgEntityRecord& r, MovePoint point) {
  dk::DataStream* old = Stream(h.data_stream);
  if (!old) return;
  old->Close();
  const DwgSplineRecord& s = r.spline;
  // Knots and weights stay; control points and fit points are points of the drawing and move,
  // or a spline given by its control points would stay where it was.
  const int64_t copied = static_cast<int64_t>(std::max(s.knot_count, 0)) + std::max(s.weight_count, 0);
  const int32_t id = NewStream();
  dk::DataStream* fresh = Stream(id);
  old = Stream(h.data_stream);
  if (!fresh || !old) return;
  bool ok = true;
  for (int64_t k = 0; k < copied && ok; ++k) {
    double v;
    ok = old->ReadDouble(&v) && fresh->WriteDouble(v);
  }
  for (int k = 0; k < s.control_count + s.fit_count && ok; ++k) {
    DwgPoint p;
    ok = old->ReadDouble(&p.x) && old->ReadDouble(&p.y) && old->ReadDouble(&p.z);
    point(p);
    ok = ok && fresh->WriteDouble(p.x) && fresh->WriteDouble(p.y) && fresh->WriteDouble(p.z);
  }
  ReplaceStream(link, h, id);
}

template <typename MovePoint>
void DwgDocument::RebuildLwPolylineStream(ElementChain* link, DwgEntityHeader& h, DwgEntityRecord& r,
                                          MovePoint point) {
  dk::DataStream* old = Stream(h.data_stream);
  if (!old) return;
  old->Close();
  const int32_t id = NewStream();
  dk::DataStream* fresh = Stream(id);
  old = Stream(h.data_stream);
  if (!fresh || !old) return;
  // Widths and bulges are copied as they are; only x and y move.
  for (int k = 0; k < r.lwpolyline.vertex_count; ++k) {
    DwgPoint p;
    double start = 0, end = 0, bulge = 0;
    int32_t flags = 0;
    if (!(old->ReadDouble(&p.x) && old->ReadDouble(&p.y) && old->ReadDouble(&p.z) && old->ReadDouble(&start) &&
          old->ReadDouble(&end) && old->ReadDouble(&bulge) && old->ReadInt(&flags)))
      break;
    const double z = p.z;
    point(p);
    fresh->WriteDouble(p.x);
    fresh->WriteDouble(p.y);
    fresh->WriteDouble(z);
    fresh->WriteDouble(start);
    fresh->WriteDouble(end);
    fresh->WriteDouble(bulge);
    fresh->WriteInt(flags);
  }
  ReplaceStream(link, h, id);
}

void DwgDocument::ReplaceStream(ElementChain* link, DwgEntityHeader& h, int32_t id) {
  if (link->EntityFlags & entity_flag::kOwnsObject) FreeStream(h.data_stream);
  h.data_stream = id;
  if (dk::DataStream* s = Stream(id)) s->Flush();
  link->EntityFlags |= entity_flag::kOwnsObject;
}

int DwgDocument::WriteEntities(AttachedFileNode* at, ElementChain* chain, int with_undo) {
  if (!chain || !drawing) return 0;
  ClearViewDisplayList();
  // Every write is journaled, whoever asks it: the records as they were and as they are left.
  (void)with_undo;
  // What cannot be moved faithfully is refused before anything is written, rather than left
  // where it was while the caller is told it moved.
  ElementChain* link = chain;
  for (int i = 0; i < chain->Count && link; ++i, link = link->Next) {
    DwgEntityHeader h;
    if (UnpackEntity(link, &h, nullptr) != 0 || !HasPlacement(h)) continue;
    const uint32_t at = h.handle ? RecordOfHandle(h.handle) : UINT32_MAX;
    if (at == UINT32_MAX) continue;
    const std::string kind(drawing->KindName(drawing->records[at]));
    if (GroupsTakePlacement(kind)) continue;
    char text[160];
    std::snprintf(text, sizeof text, "Cannot transform %s %llX", kind.c_str(), static_cast<unsigned long long>(h.handle));
    HostShowError(instance, text);
    return kDwgCannotTransform;
  }
  const int32_t before = KeepRecordStates(chain);
  int rc = 0;
  link = chain;
  for (int i = 0; i < chain->Count && link; ++i, link = link->Next) {
    DwgEntityHeader h;
    if (UnpackEntity(link, &h, nullptr) != 0 || h.type == dk::kTypeVertex || h.type == dk::kTypeSeqend) continue;
    // A kind the carrier cannot write from its fields is edited in its own groups; a write
    // refused both ways is the result, and the entities before it stay written.
    const uint32_t at = h.handle ? RecordOfHandle(h.handle) : UINT32_MAX;
    const bool by_groups =
        at != UINT32_MAX && HasPlacement(h) && !CarrierMovesKind(drawing->KindName(drawing->records[at]));
    if ((!by_groups && ReplaceEntityInDrawing(*this, link) == 0) || (at != UINT32_MAX && EditEntityGroups(*this, at, h)))
      modified = 1;
    else
      rc = kDwgWriteRefused;
  }
  if (before >= 0) AddDrawingUndoRecord(instance, at ? at : node, before, KeepRecordStates(chain), kUndoModify);
  return rc;
}

int32_t DwgDocument::KeepRecordStates(const ElementChain* chain) {
  if (!drawing || !chain) return -1;
  std::vector<std::pair<uint32_t, dk::Record>> state;
  const ElementChain* link = chain;
  for (int i = 0; i < chain->Count && link; ++i, link = link->Next) {
    DwgEntityHeader h;
    if (UnpackEntity(link, &h, nullptr) != 0 || h.type == dk::kTypeVertex || h.type == dk::kTypeSeqend) continue;
    const uint32_t at = h.handle ? RecordOfHandle(h.handle) : UINT32_MAX;
    if (at == UINT32_MAX) continue;
    for (uint32_t k = 0; k <= drawing->records[at].children && at + k < drawing->records.size(); ++k)
      state.emplace_back(at + k, drawing->records[at + k]);
  }
  if (state.empty()) return -1;
  undo_states.push_back(std::move(state));
  return static_cast<int32_t>(undo_states.size() - 1);
}

int DwgDocument::UndoDrawingStep(int kind, int32_t old_state, int32_t new_state, bool undo) {
  if (!drawing) return kNoDocument;
  // The state put back, and the erased state it is given (-1 as it was kept).
  int32_t id = -1;
  int erased = -1;
  switch (kind) {
    case kUndoModify: id = undo ? old_state : new_state; break;
    case kUndoDelete: id = old_state, erased = undo ? 0 : 1; break;
    case kUndoNewElements: id = new_state, erased = undo ? 1 : 0; break;
    default: return kNoValidCurrentElement;
  }
  if (id < 0 || static_cast<size_t>(id) >= undo_states.size()) return kNoValidCurrentElement;
  const auto& state = undo_states[static_cast<size_t>(id)];
  // Records of another drawing (one read again since) are never written over.
  for (const auto& [at, record] : state)
    if (at >= drawing->records.size() || drawing->records[at].handle != record.handle) return kNoValidCurrentElement;
  for (const auto& [at, record] : state) {
    dk::Record r = record;
    if (erased == 1) r.flags |= dk::kPurged;
    if (erased == 0) r.flags = static_cast<uint8_t>(r.flags & ~dk::kPurged);
    drawing->records[at] = r;
  }
  modified = 1;
  extents_known = 0;
  regenerate_next = 1;
  ClearViewDisplayList();
  return 0;
}

int DwgDocument::ChangeEntities(int code, double value, const char* name, ElementChain* chain) {
  if (code == 11) return 0;
  if (!chain) return 0;
  // A layer no one has changes nothing: the entity is not even taken off the views.
  KitHandle layer = 0;
  if (code == 22) {
    int n = FindLayerByName(name ? name : "");
    if (n < 0 || GetLayerHandle(n, &layer) != 0) return kDwgLayerNotFound;
  }
  EraseElementInViews(chain);
  if (code == 10) {
    FileSettings* s = SettingsOf(*this);
    chain->Flags = static_cast<uint16_t>((chain->Flags & ~(kTransformActiveColour | kTransformActiveLevel |
                                                           kTransformActiveColourToo)) |
                                         kTransformRotateScale);
    if (s) {
      s->ActiveXScale = s->ActiveYScale = s->ActiveZScale = 1.0;
      const double kept = s->ActiveAngle;
      s->ActiveAngle = value;
      rotation_only = 1;
      const double zero[3] = {0, 0, 0};
      TransformEntities(chain, zero, zero);
      rotation_only = 0;
      s->ActiveAngle = kept;
    }
    DrawElementNormal(chain);
    return WriteEntities(node, chain, 1);
  }
  ElementChain* link = chain;
  for (int i = 0; i < chain->Count && link; ++i, link = link->Next) {
    DwgEntityHeader h;
    DwgEntityRecord r;
    if (UnpackEntity(link, &h, &r) != 0) continue;
    switch (code) {
      case 2: h.colour = static_cast<int16_t>(value); break;
      case 3: h.line_weight = static_cast<int16_t>(DgnWeightToLineWeight(static_cast<int>(value))); break;
      case 7:
        if (h.type == dk::kTypeText && r.text.height != 0) r.text.width_factor = value / r.text.height;
        if (h.type == dk::kTypeMText) r.mtext.height = value;
        break;
      case 8:
        if (h.type == dk::kTypeText && value != 0) {
          r.text.width_factor = r.text.height * r.text.width_factor / value;
          r.text.height = value;
        }
        if (h.type == dk::kTypeMText) r.mtext.height = value;
        break;
      case 22: h.layer = layer; break;
      default: break;
    }
    PackEntity(link, h, r);
  }
  DrawElementNormal(chain);
  return WriteEntities(node, chain, 1);
}

int DwgDocument::SetErased(ElementChain* chain, bool erased) {
  if (!chain || chain->Count <= 0) return kDwgEraseRefused;
  int rc = kDwgEraseRefused;
  ElementChain* link = chain;
  for (int i = 0; i < chain->Count && link; ++i, link = link->Next) {
    DwgEntityHeader h;
    DwgEntityRecord r;
    if (UnpackEntity(link, &h, &r) != 0) continue;
    if (h.type == dk::kTypeVertex || h.type == dk::kTypeSeqend) continue;
    h.flags = static_cast<uint8_t>(erased ? (h.flags | kEntityErased) : (h.flags & ~kEntityErased));
    PackEntity(link, h, r);
    // Only the erased state changes: the record keeps its groups, so that a kind the record
    // writer does not build (a point, a dimension, a solid) is erased like any other.
    KitHandle handle = 0;
    const uint32_t at = GetEntityHandle(link, &handle) == 0 && drawing ? RecordOfHandle(handle) : UINT32_MAX;
    if (at == UINT32_MAX) {
      rc = kDwgEraseRefused;
      continue;
    }
    for (uint32_t k = 0; k <= drawing->records[at].children && at + k < drawing->records.size(); ++k) {
      dk::Record& rec = drawing->records[at + k];
      rec.flags = static_cast<uint8_t>(erased ? (rec.flags | dk::kPurged) : (rec.flags & ~dk::kPurged));
    }
    rc = 0;
    modified = 1;
  }
  return rc;
}

int DwgDocument::EraseEntities(ElementChain* chain) {
  const int32_t before = KeepRecordStates(chain);
  int rc = SetErased(chain, true);
  if (rc == 0) MarkEntityErased();
  if (rc == 0 && before >= 0) AddDrawingUndoRecord(instance, node, before, -1, kUndoDelete);
  return rc;
}

int DwgDocument::UnEraseEntities(ElementChain* chain) {
  const int32_t before = KeepRecordStates(chain);
  int rc = SetErased(chain, false);
  if (rc == 0 && before >= 0) AddDrawingUndoRecord(instance, node, before, KeepRecordStates(chain), kUndoModify);
  return rc;
}

int DwgDocument::AppendEntities(ElementChain* chain) {
  if (!chain || !drawing) return 0;
  ViewRecord* v = CurrentView(*this);
  if (v) v->SetDisplayListMode(display_list_mode::kRecord);
  if (!(instance_record && instance_record->UpdatesDisabled == 1)) DrawElementNormal(chain);
  if (v) v->SetDisplayListMode(display_list_mode::kDrawToDevice);
  OpenEntitySpace(-1);
  return AddChain(chain, false);
}

int DwgDocument::AppendEntitiesToView(AttachedFileNode* at, ElementChain* chain) {
  if (!chain || !drawing) return 0;
  OpenEntitySpace(-1);
  const double before[4] = {drawing_extents[0], drawing_extents[1], drawing_extents[3], drawing_extents[4]};
  int rc = AddChain(chain, true);
  (void)at;
  // The new entity is drawn where it stands now, and the extents take it in.
  double range[6];
  if (rc == 0 && GetEntityRangeOf(chain, range)) {
    bool grew = extents_known != 1;
    if (extents_known != 1) {
      drawing_extents = {range[0], range[1], range[2], range[3], range[4], range[5]};
      extents_known = 1;
    } else {
      if (range[0] < drawing_extents[0]) drawing_extents[0] = range[0], grew = true;
      if (range[1] < drawing_extents[1]) drawing_extents[1] = range[1], grew = true;
      if (range[3] > drawing_extents[3]) drawing_extents[3] = range[3], grew = true;
      if (range[4] > drawing_extents[4]) drawing_extents[4] = range[4], grew = true;
    }
    (void)before;
    if (grew)
      if (ViewRecord* v = CurrentView(*this)) v->InvalidateDisplayList();
  }
  regenerate_next = 1;
  DrawElementNormal(chain);
  return rc;
}

bool DwgDocument::GetEntityRangeOf(const ElementChain* chain, double range[6]) {
  DecodeEntity(chain);
  if (point_count == 0) return false;
  GetEntityRange(range);
  return true;
}

int DwgDocument::AddChain(ElementChain* chain, bool make_current) {
  // A POLYLINE travels with the links after it; each other link is an entity of its own.
  ElementChain* link = chain;
  int rc = 0;
  bool first = true;
  std::vector<std::pair<uint32_t, dk::Record>> added;  // for the journal
  for (int i = 0; i < chain->Count && link;) {
    DwgEntityHeader h;
    DwgEntityRecord r;
    if (UnpackEntity(link, &h, &r) != 0) {
      ++i, link = link->Next;
      continue;
    }
    if (!model_shown) h.flags |= kEntityInPaperSpace;
    PackEntity(link, h, r);
    // The links that belong to this entity.
    ElementChain one;
    const int links = h.type == dk::kTypePolyline ? chain->Count - i : 1;
    uint32_t record = UINT32_MAX;
    if (links == 1 || link == chain) {
      const int32_t kept = chain->Count;
      if (link == chain) chain->Count = links;
      record = AddEntityToDrawing(*this, link);
      chain->Count = kept;
    }
    if (record == UINT32_MAX) {
      rc = kDwgWriteRefused;
      if (!write_refusal.empty()) HostShowError(instance, write_refusal);
    } else {
      modified = 1;
      // The node now carries the entity's handle.
      h.handle = drawing->records[record].handle;
      h.record = record;
      PackEntity(link, h, r);
      if (first && make_current) current_handle = h.handle;
      first = false;
      for (uint32_t k = 0; k <= drawing->records[record].children && record + k < drawing->records.size(); ++k)
        added.emplace_back(record + k, drawing->records[record + k]);
    }
    for (int k = 0; k < links && link; ++k) ++i, link = link->Next;
  }
  if (!added.empty()) {
    undo_states.push_back(std::move(added));
    AddDrawingUndoRecord(instance, node, -1, static_cast<int32_t>(undo_states.size() - 1), kUndoNewElements);
  }
  return rc;
}

// ---- Saving ------------------------------------------------------------------------------------

namespace {

// The DWG versions the kit writes on the file a drawing was read from.
bool WrittenInOwnVersion(const dk::Drawing& d) {
  return d.acadver == "AC1012" || d.acadver == "AC1014" || d.acadver == "AC1015";
}

bool IsDxfName(const std::string& path) {
  return path.size() >= 4 && ::strcasecmp(path.c_str() + path.size() - 4, ".dxf") == 0;
}

// An edited drawing's $EXTMIN and $EXTMAX: model space's extents as its entities now stand. A
// header that holds no such point, or a space that draws nothing, keeps what it has.
void UpdateExtents(dk::Drawing* d) {
  double range[6];
  if (!dk::KitSpaceExtents(*d, dk::kRegenModel, range)) return;
  auto set = [&](const char* name, const double* p) {
    const dk::HeaderVariable* v = d->FindHeader(name);
    if (!v) return;
    for (uint32_t i = 0; i < v->count && v->first + i < d->groups.size(); ++i) {
      dk::Group& g = d->groups[v->first + i];
      if (g.type != dk::GroupType::kReal) continue;
      if (g.code == 10) g.real = p[0];
      if (g.code == 20) g.real = p[1];
      if (g.code == 30) g.real = p[2];
    }
  };
  set("$EXTMIN", range);
  set("$EXTMAX", range + 3);
}

}  // namespace

int DwgDocument::WriteDrawingFile(const char* path, int form) {
  if (!drawing || !path || !*path) return kDwgCannotSave;
  if (!PathAllowed(instance, path)) {
    HostShowError(instance, std::string("Access denied: ") + path);
    return kDwgCannotSave;
  }
  std::string bytes;
  dk::KitStatus status;
  if (modified) UpdateExtents(drawing.get());
  if (form == 0) {
    // The writer builds on the file the drawing was read from, as it stands now: objects the
    // model holds unchanged are taken from it as they are.
    std::string base;
    if (std::FILE* f = std::fopen(file_name.c_str(), "rb")) {
      char buffer[65536];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) base.append(buffer, n);
      std::fclose(f);
    }
    if (!dk::WriteDwg(*drawing, reinterpret_cast<const uint8_t*>(base.data()), base.size(), &bytes, &status)) {
      HostShowError(instance, dk::KitErrorText(status));
      return kDwgCannotSave;
    }
  } else if (!dk::WriteDxf(*drawing, form, &bytes, &status)) {
    return kDwgCannotSave;
  }
  OutputFile out;
  if (!out.Begin(path, "saving") || !out.Write(bytes.data(), static_cast<int64_t>(bytes.size())) || !out.Commit())
    return kDwgCannotSave;
  return 0;
}

int DwgDocument::CreateEmptyDrawing(const char* path) {
  // A new drawing has no file to build on: the seed is AC1015 whatever this drawing's version.
  if (!path || !*path) return -1;
  dk::Drawing seed;
  dk::MakeSeedDrawing(&seed, dk::kVersionR2000);
  std::string bytes;
  dk::KitStatus status;
  if (!dk::WriteDwg(seed, nullptr, 0, &bytes, &status)) return -1;
  OutputFile out;
  if (!out.Begin(path, "creating") || !out.Write(bytes.data(), static_cast<int64_t>(bytes.size())) || !out.Commit())
    return -1;
  return 0;
}

int DwgDocument::Save() {
  const bool may = (instance_record && instance_record->OpenMode == 0) || open_mode == kDwgOverlay || opened_for_writing == 1;
  // A drawing opened read-only is never written over, whatever else holds.
  const bool read_only = instance_record && instance_record->OpenMode == kFileModeReadOnly;
  if (!may || read_only || !drawing) return 0;
  if (!modified) return 0;
  // A drawing goes back in the form it came from; a DWG only where the kit writes its version.
  const bool dxf = drawing->kind != dk::kKindDwg;
  if (!dxf && !WrittenInOwnVersion(*drawing)) {
    HostShowError(instance, "This drawing version cannot be written; use Save As");
    return 0;
  }
  const int form = !dxf ? 0 : drawing->kind == dk::kKindBinaryDxf ? dk::kDxfBinary : dk::kDxfAscii;
  if (WriteDrawingFile(file_name.c_str(), form) == 0) modified = 0;
  return 0;
}

int DwgDocument::SaveAs(int type, const char* path) {
  if (!drawing) return kDwgCannotSave;
  if (type == 1) {
    // A DWG drawing of a version the kit writes goes out in it; any other changes version.
    const bool same_version = drawing->kind == dk::kKindDwg ? WrittenInOwnVersion(*drawing) : drawing->version == dk::kVersionR2000;
    if (!same_version &&
        HostMessageBox(instance, "Save As DWG",
                       "This drawing will be written as an AC1015 (2000) drawing. Continue?",
                       kBoxYesNo) != kAnswerYes)
      return kDwgCannotSave;
    return WriteDrawingFile(path, 0);
  }
  if (type == 2) return WriteDrawingFile(path, dk::kDxfAscii);
  return kDwgCannotSave;
}

// ---- The engine's roads into the edits ----------------------------------------------------------

// The chain's entities change; the drawing is written by the callers (a rewrite in place, an
// append of a copy), so that dynamics, which transform on every step, write nothing.
int TransformDwgEntities(ElementChain* chain, const double offset[3], const double fixed_point[3]) {
  DwgDocument* doc = chain && chain->Node ? chain->Node->Dwg : nullptr;
  if (!doc) return kNoDocument;
  return doc->TransformEntities(chain, offset, fixed_point);
}

int ChangeDwgEntities(AttachedFileNode* at, int code, double value, const char* name) {
  DwgDocument* doc = at ? at->Dwg : nullptr;
  ElementChain* chain = ScratchChain(scratch_chain::kWorking);
  if (!doc || !chain) return kNoDocument;
  if (doc->ReadEntityNodes(chain) != 0 || chain->Count < 1) return kNoValidCurrentElement;
  chain->Node = at;
  return doc->ChangeEntities(code, value, name, chain);
}

int SetDwgEntityVertex(ElementChain* chain, const Point3d& point, int vertex) {
  DwgDocument* doc = chain && chain->Node ? chain->Node->Dwg : nullptr;
  if (!doc) return kNoDocument;
  doc->SetLineEndPoint(chain, point, vertex);
  return doc->WriteEntities(chain->Node, chain, 1);
}

int DeleteDwgEntity(int instance, ElementChain* chain) {
  DwgDocument* doc = chain && chain->Node ? chain->Node->Dwg : MasterDrawing(instance);
  if (!doc) return kNoDocument;
  return doc->EraseEntities(chain);
}

}  // namespace krt
