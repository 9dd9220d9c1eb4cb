// Drawing a drawing: the callbacks the kit's regenerator reports through (they draw into the
// view's context, record into its display list, or test segments for a locate), the display
// of a document into the current view, and the view block's mapping and operations.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/scoped_field.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/display_list.h"
#include "engine/display/display_state.h"
#include "engine/display/element_display.h"
#include "engine/display/device_points.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_record.h"
#include "engine/elements/builder_support.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/format_documents.h"
#include "engine/formats/kit_host_services.h"
#include "engine/geometry/geometry_state.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/geometry/reference_transform.h"
#include "engine/tools/tool_engine.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/regenerator.h"
#include "platform/gdi/gdi.h"

namespace krt {

namespace dk = platform::dwgkit;

namespace {

KitServicesState& Kit() { return Engine().core.kit; }

// The result can be null when the instance has no current view, so each caller in these callbacks
// and methods tests it before touching a context or a display list.
ViewRecord* ViewOf(const DwgDocument& d) { return builder::CurrentView(d.instance); }

// The view's centre goes over with x and y alone, since it is a point in the view's own plane and
// its z plays no part in the kit's mapping.
dk::KitViewBlock KitBlock(const DwgViewBlock& v) {
  dk::KitViewBlock k;
  k.direction[0] = v.direction.x, k.direction[1] = v.direction.y, k.direction[2] = v.direction.z;
  k.target[0] = v.target.x, k.target[1] = v.target.y, k.target[2] = v.target.z;
  k.up[0] = v.up.x, k.up[1] = v.up.y, k.up[2] = v.up.z;
  k.centre[0] = v.centre.x, k.centre[1] = v.centre.y;
  k.width = v.width, k.height = v.height;
  return k;
}

dk::KitRect KitRectOf(const std::array<int32_t, 4>& r) { return {r[0], r[1], r[2], r[3]}; }

// The output height the callbacks flip y against.
int OutputHeight(const DwgDocument& d) { return d.output_rect[3]; }

// Printing and a host's context: the page's pens, and the instance's print offsets on every point.
bool PrintOutput() { return (GetOutputMode() & kOutputOffsetBit) != 0; }

// The kit's point (y up) as a pixel of the output (y down), moved by the print offsets under
// print output: x by the offset x, y by minus the offset y before the flip.
platform::Point OutputPixel(const DwgDocument& d, int x, int y) {
  // With an output height of 600, the kit's point (100, 100) becomes pixel (100, 500). Under print
  // output with offsets (10, 20) it becomes (110, 520): y drops to 80 and the flip turns that into
  // 520.
  if (PrintOutput()) {
    if (const InstanceRecord* r = GetInstanceRecord(d.instance)) {
      x += r->PlotOffsetX;
      y -= r->PlotOffsetY;
    }
  }
  return {x, OutputHeight(d) - y};
}

// A monochrome document draws everything in colour 7. The index is clamped to 0..255 before the
// palette lookup, so a negative or oversized colour from an entity still gives a valid entry. The
// entry holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
platform::ColorRef PaletteColour(const DwgDocument& d, int c) {
  if (d.monochrome) c = 7;
  const uint32_t rgb = DwgPaletteEntry(std::clamp(c, 0, 255));
  return platform::RgbColor(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                            static_cast<uint8_t>(rgb));
}

// Gives the list to record into, or null when nothing may be recorded: no view, no list, a list
// mode without the record bit, or a locate pass, which tests segments and must leave the picture
// alone.
DisplayList* Recording(const DwgDocument& d) {
  ViewRecord* v = ViewOf(d);
  if (!v || !v->Display || d.draw_mode == kDwgDrawLocate) return nullptr;
  return (v->GetDisplayListMode() & display_list_mode::kRecord) ? v->Display : nullptr;
}

// Gives the context to draw into, or an empty handle. A view whose list mode has the record bit
// but not the draw bit gets none, so its output goes to the list alone. With both bits set, the
// callbacks draw and record in one pass. With neither, the context is still returned.
platform::DcHandle DrawingDc(const DwgDocument& d) {
  ViewRecord* v = ViewOf(d);
  if (!v || d.draw_mode == kDwgDrawLocate) return {};
  if (v->Display && !(v->GetDisplayListMode() & display_list_mode::kDrawToDevice) &&
      (v->GetDisplayListMode() & display_list_mode::kRecord))
    return {};
  return v->Dc;
}

// The slot is noted even when there is no view, because ReleasePens reads pens.selected to decide
// whether the stock objects must be put back before the cached pens are deleted. Both contexts of
// the view get the same pen and brush.
void SelectPenSlot(DwgDocument& d, int slot) {
  ViewRecord* v = ViewOf(d);
  d.pens.selected = slot;
  if (!v) return;
  const DwgPenSlot& s = d.pens.slots[static_cast<size_t>(slot)];
  for (platform::DcHandle dc : {v->Dc, v->SecondTarget}) {
    if (!dc) continue;
    platform::SelectObject(dc, s.pen);
    platform::SelectObject(dc, s.brush);
  }
}

void MoveToCallback(void*, int x, int y) {
  DwgDocument* d = CurrentDwgDocument();
  if (!d) return;
  const platform::Point p = OutputPixel(*d, x, y);
  if (d->draw_mode == kDwgDrawLocate) {
    d->pen_position = {p.x, p.y};
  } else {
    if (platform::DcHandle dc = DrawingDc(*d)) platform::MoveTo(dc, p.x, p.y);
    if (DisplayList* list = Recording(*d)) list->MoveTo(p.x, p.y);
  }
  // The kit's own coordinates are kept, before offset and flip, because LineToCallback compares
  // them with its raw x and y to recognise a segment of no length.
  d->last_point = {x, y};
}

// Continues from the last point in one of three ways: a segment of no length is set as a single
// pixel, a locate pass measures the segment against the locate point, and otherwise the line goes
// to the context, the recording or both, as DrawingDc and Recording allow.
void LineToCallback(void*, int x, int y) {
  DwgDocument* d = CurrentDwgDocument();
  if (!d) return;
  const platform::Point p = OutputPixel(*d, x, y);
  const std::array<int32_t, 2> previous = d->last_point;
  d->last_point = {x, y};
  if (previous[0] == x && previous[1] == y) {
    if (d->draw_mode == kDwgDrawLocate) return;
    // A point: one pixel in the pen's colour.
    platform::ColorRef c = d->draw_mode == kDwgDrawHighlight ? d->highlight_rgb
                           : PrintOutput()                    ? d->print_rgb
                                                              : PaletteColour(*d, d->colour_index);
    if (platform::DcHandle dc = DrawingDc(*d)) platform::SetPixel(dc, p.x, p.y, c);
    if (DisplayList* list = Recording(*d)) {
      // The recording keeps it as a segment one pixel long, which its replay draws as one.
      list->MoveTo(p.x, p.y);
      list->LineTo(p.x + 1, p.y);
    }
    return;
  }
  if (d->draw_mode == kDwgDrawLocate) {
    // TestLocateSegment takes pen_position as the start of the segment, so the position may move
    // on to this end only after the test.
    d->TestLocateSegment(p.x, p.y);
    d->pen_position = {p.x, p.y};
    return;
  }
  if (platform::DcHandle dc = DrawingDc(*d)) {
    platform::LineTo(dc, p.x, p.y);
    platform::MoveTo(dc, p.x, p.y);
  }
  if (DisplayList* list = Recording(*d)) list->LineTo(p.x, p.y);
}

void PolygonCallback(void*, int first, int last, const int16_t* xy) {
  DwgDocument* d = CurrentDwgDocument();
  if (!d || !xy || last < first) return;
  // The point arrays below have a fixed size of kKitPolygonPoints, so a longer run is cut to that
  // many points. The indexes are inclusive: first 0 and last 3 are four points.
  const int n = std::min(last - first + 1, dk::kKitPolygonPoints);
  if (d->draw_mode == kDwgDrawLocate) {
    for (int i = 0; i < n; ++i) {
      // Coordinates lie in pairs, x at 2 * i and y at 2 * i + 1, and i counts from first: with
      // first 2, the first pair read is xy[4] and xy[5].
      const platform::Point p = OutputPixel(*d, xy[2 * (first + i)], xy[2 * (first + i) + 1]);
      d->TestLocateSegment(p.x, p.y);
      d->pen_position = {p.x, p.y};
    }
    return;
  }
  platform::Point pts[dk::kKitPolygonPoints];
  int32_t flat[2 * dk::kKitPolygonPoints];
  for (int i = 0; i < n; ++i) {
    pts[i] = OutputPixel(*d, xy[2 * (first + i)], xy[2 * (first + i) + 1]);
    flat[2 * i] = pts[i].x;
    flat[2 * i + 1] = pts[i].y;
  }
  platform::DcHandle dc = DrawingDc(*d);
  // Under print output a normally drawn polygon is filled with the page's brush, chosen by
  // SelectPrintPen. In the other cases it is filled with whatever brush the context already holds.
  if (dc && PrintOutput() && d->draw_mode == kDwgDrawNormal && d->print_brush)
    platform::SelectObject(dc, d->print_brush);
  if (dc) platform::Polygon(dc, pts, n);
  if (DisplayList* list = Recording(*d)) list->RecordPolygon(flat, n);
}

void PenByColourCallback(void*, int c) {
  DwgDocument* d = CurrentDwgDocument();
  if (!d) return;
  d->SelectPenByColour(c);
}

void EntityColourWeightCallback(void*, const dk::KitEntityHeader& h) {
  DwgDocument* d = CurrentDwgDocument();
  if (!d || !d->loaded) return;
  const int width = std::max(0, LineWeightToDgnWeight(h.line_weight) - 8);
  // The width must be stored before the pen is selected: SelectPenByColour looks up shared pens by
  // colour and width together, and SelectPrintPen falls back on this width when the colour has no
  // plot width.
  d->pen_width = width;
  d->SelectPenByColour(d->colour_index);
  if (DisplayList* list = Recording(*d)) list->RecordWeight(width);
}

// Marks where an entity begins, so that what follows is recorded, or tested for a locate, under
// its handle. Block and end-of-block records just move the depth, and vertices and sequence ends
// stay part of the entity that owns them. Inside a block an ordinary entity gets no marker and so
// belongs to the insert around it, while inserts and dimensions are marked at any depth.
void BlockMarkerCallback(void*, const dk::KitEntityHeader& h) {
  DwgDocument* d = CurrentDwgDocument();
  if (!d) return;
  switch (h.type) {
    case dk::kTypeBlock: ++d->block_depth; return;
    case dk::kTypeEndBlock: --d->block_depth; return;
    case dk::kTypeSeqend:
    case dk::kTypeVertex: return;
    case dk::kTypeInsert:
      // The external-reference lookup that may follow names the attachment by this block.
      if (d->drawing && h.record) {
        const dk::RecordView v(*d->drawing, *h.record);
        d->xref_insert_block = dk::BlockRecordOf(*d->drawing, dk::ViewInsert(v).block);
      }
      break;
    case dk::kTypeDimension: break;
    default:
      if (d->block_depth != 0) return;
  }
  d->BeginEntityMarker(h.handle, h.colour, h.line_weight, h.type, h.paper);
}

void XrefLookupCallback(void*, const char* stored, char* out, int size) {
  // The output is made an empty string first, so the kit reads a terminated result even when no
  // document is current and no lookup runs.
  if (out && size > 0) out[0] = '\0';
  if (DwgDocument* d = CurrentDwgDocument()) DwgXrefLookup(*d, stored, out, size);
}

void FontLookupCallback(void*, const char* stored, char* out, int size) {
  if (out && size > 0) out[0] = '\0';
  if (DwgDocument* d = CurrentDwgDocument()) DwgFontLookup(*d, stored, out, size);
}

bool ExportOleFrameCallback(void*, const uint8_t* data, size_t size, dk::DataStream* picture) {
  return ExportOleFrameData(data, size, picture);
}

void PictureCallback(void*, const dk::KitPicture& picture) {
  if (DwgDocument* d = CurrentDwgDocument()) DrawEmbeddedPicture(*d, picture);
}

// Lets the user break off a long regeneration: pending abort input for this instance is answered
// with kAbortPollStop, and 0 lets the kit carry on.
int AbortPollCallback(void*) {
  DwgDocument* d = CurrentDwgDocument();
  if (!d) return 0;
  return PollAbortInput(d->instance) != 0 ? kAbortPollStop : 0;
}

// One constant table for the whole program, registered by address. The callbacks ignore their
// context argument and ask CurrentDwgDocument for the document instead, which is why the drawing
// methods set current_document before they call the kit.
const dk::KitCallbacks kCallbacks = [] {
  dk::KitCallbacks c;
  c.move_to = MoveToCallback;
  c.line_to = LineToCallback;
  c.polygon = PolygonCallback;
  c.pen_by_colour = PenByColourCallback;
  c.entity_colour_weight = EntityColourWeightCallback;
  c.block_marker = BlockMarkerCallback;
  c.abort_poll = AbortPollCallback;
  c.xref_lookup = XrefLookupCallback;
  c.font_lookup = FontLookupCallback;
  c.export_ole_frame = ExportOleFrameCallback;
  c.picture = PictureCallback;
  return c;
}();

// The view block as the display list keeps it: direction, middle and up as 4-vectors, then the
// width and height.
DwgViewParameters DwgListView(const DwgViewBlock& b) {
  DwgViewParameters p;
  const double vectors[3][4] = {{b.direction.x, b.direction.y, b.direction.z, 0},
                                {b.target.x + b.centre.x, b.target.y + b.centre.y, b.target.z, 1},
                                {b.up.x, b.up.y, b.up.z, 0}};
  // The list keeps these blocks as raw bytes filled by memcpy. The size checks stop the build if
  // the two layouts ever differ in size.
  static_assert(sizeof vectors[0] == sizeof p.blocks[0]);
  for (int i = 0; i < 3; ++i) std::memcpy(p.blocks[i], vectors[i], sizeof p.blocks[i]);
  const double size[2] = {b.width, b.height};
  static_assert(sizeof size == sizeof p.values);
  std::memcpy(p.values, size, sizeof p.values);
  return p;
}

// The aspect of the window: the view grows in one direction, never shrinks.
void KeepAspect(DwgViewBlock* v, int w, int h) {
  // A window or view without a size is left alone, which keeps the divisions below away from zero.
  // The negated comparison also catches a width that is not a number.
  if (w <= 0 || h <= 0 || !(v->width > 0)) return;
  const double a = static_cast<double>(h) / w;
  // A view of 100 x 100 in a window of 800 x 400 has a = 0.5 and becomes 200 x 100. A view of 100
  // x 50 in a window of 400 x 400 has a = 1 and becomes 100 x 100. What was visible before stays
  // visible.
  if (v->height / v->width >= a) v->width = v->height / a;
  else v->height = v->width * a;
}

}  // namespace

void InstallDwgDrawingCallbacks() { dk::RegisterKitCallbacks(&kCallbacks); }

// ---- Pens --------------------------------------------------------------------------------------

DwgPenCache::~DwgPenCache() { Release(); }

// Each slot is cleared after its handles are deleted, so a second call, as from the destructor,
// finds nothing to delete. The pens must be out of the contexts by then, which ReleasePens sees
// to.
void DwgPenCache::Release() {
  for (DwgPenSlot& s : slots) {
    if (s.pen) platform::DeleteObject(s.pen);
    if (s.brush) platform::DeleteObject(s.brush);
    s = DwgPenSlot{};
  }
  next = kDwgFirstSharedPen;
  selected = -1;
}

void DwgDocument::ReleasePens() {
  // A pen still selected into a context cannot be deleted: the stock ones go back first.
  if (ViewRecord* v = ViewOf(*this); v && pens.selected >= 0) {
    for (platform::DcHandle dc : {v->Dc, v->SecondTarget}) {
      if (!dc) continue;
      platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
      platform::SelectObject(dc, platform::GetStockObject(platform::WHITE_BRUSH));
    }
  }
  pens.Release();
  if (print_brush) {
    // SelectPrintPen does not set pens.selected, so the loop above may have been skipped after a
    // print. The print brush is therefore taken out of the context here by itself before it is
    // deleted.
    if (ViewRecord* v = ViewOf(*this); v && v->Dc) platform::SelectObject(v->Dc, platform::GetStockObject(platform::WHITE_BRUSH));
    platform::DeleteObject(print_brush);
    print_brush = {};
  }
}

// Makes the colour current for what follows. A locate pass just notes the index, a highlight pass
// keeps its one pen whatever the colour, print output uses SelectPrintPen, and otherwise a pen
// comes from the cache.
void DwgDocument::SelectPenByColour(int c) {
  colour_index = static_cast<int16_t>(monochrome ? 7 : c);
  if (draw_mode == kDwgDrawLocate) return;
  ViewRecord* v = ViewOf(*this);
  if (draw_mode == kDwgDrawHighlight) {
    if (v && highlight_pen) {
      for (platform::DcHandle dc : {v->Dc, v->SecondTarget})
        if (dc) platform::SelectObject(dc, highlight_pen);
    }
    return;
  }
  // The colour is recorded before the test for a context, because a view that just records has no
  // context to draw into but still needs the colour in its list.
  if (DisplayList* list = Recording(*this)) list->RecordColor(colour_index);
  if (!DrawingDc(*this)) return;
  if (PrintOutput()) {
    SelectPrintPen(c);
    return;
  }
  const int ci = colour_index;
  int slot = -1;
  // Colours below kDwgFirstSharedPen each own the slot of the same number. Its pen is made on
  // first use with width 0 and then kept until the cache is released, so pen_width has no effect
  // on it.
  if (ci >= 0 && ci < kDwgFirstSharedPen) {
    slot = ci;
    DwgPenSlot& s = pens.slots[static_cast<size_t>(slot)];
    if (!s.pen) {
      s.pen = platform::CreatePen(platform::PS_SOLID, 0, PaletteColour(*this, ci));
      s.brush = platform::CreateSolidBrush(PaletteColour(*this, ci));
      s.colour = ci;
      s.width = 0;
    }
  } else {
    // Other colours share the remaining slots. A pen there serves again only if both colour and
    // width match, since the width is fixed when the pen is created.
    for (int i = kDwgFirstSharedPen; i < kDwgPenSlots; ++i) {
      const DwgPenSlot& s = pens.slots[static_cast<size_t>(i)];
      if (s.pen && s.colour == ci && s.width == pen_width) slot = i;
    }
    if (slot < 0) {
      slot = pens.next;
      // Shared slots are reused in turn: the next index runs up to kDwgPenSlots - 1 and then
      // starts again at kDwgFirstSharedPen, so the slot filled longest ago gives way first.
      pens.next = pens.next + 1 >= kDwgPenSlots ? kDwgFirstSharedPen : pens.next + 1;
      DwgPenSlot& s = pens.slots[static_cast<size_t>(slot)];
      if (s.pen) platform::DeleteObject(s.pen);
      if (s.brush) platform::DeleteObject(s.brush);
      s.pen = platform::CreatePen(platform::PS_SOLID, pen_width, PaletteColour(*this, ci));
      s.brush = platform::CreateSolidBrush(PaletteColour(*this, ci));
      s.colour = ci;
      s.width = pen_width;
    }
  }
  SelectPenSlot(*this, slot);
}

// The page's pen: the palette colour (colour 0 when everything prints black), grey in a
// monochrome print, as wide as the plot width of that colour when one is set; polygons fill with
// a brush of the same colour.
void DwgDocument::SelectPrintPen(int c) {
  InstanceRecord* r = GetInstanceRecord(instance);
  const UserOptions& options = Engine().dialogs.options;
  // The clamp keeps the index valid for both the palette and PlotWidthByColor, and monochrome
  // printing takes the pen width of colour 0 as well as its colour.
  const int ci = std::clamp(options.Monochrome ? 0 : c, 0, 255);
  const uint32_t entry = DwgPaletteEntry(ci);
  int red = static_cast<uint8_t>(entry >> 16), green = static_cast<uint8_t>(entry >> 8), blue = static_cast<uint8_t>(entry);
  if (r && r->GreyPrint) {
    // The grey is a weighted brightness with a floor of 20. Pure red (255, 0, 0) gives 76.5 and is
    // cut to 76, pure blue gives 28, and black is raised to 20.
    const int g = std::max(20, static_cast<int>(0.3 * red + 0.59 * green + 0.11 * blue));
    red = green = blue = g;
  }
  const int plot_width = options.PlotWidthByColor[static_cast<size_t>(ci)];
  DisplayParams p;
  p.Flags = display_flag::kUseRgb;
  // The palette entry has red in its high byte, but Rgb wants red in the low byte, so the channels
  // are put together again in the opposite order.
  p.Rgb = static_cast<uint32_t>(red) | (static_cast<uint32_t>(green) << 8) | (static_cast<uint32_t>(blue) << 16);
  // A plot width of -1 means that none is set for this colour, and the width from the entity's
  // line weight is used instead.
  SelectElementPen(r, &p, plot_width != -1 ? plot_width : pen_width, 0);
  const platform::ColorRef rgb = platform::RgbColor(static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue));
  // While the colour stays the same the present brush is kept, which saves making a brush for each
  // entity. The pen above is selected in any case, because its width may have changed.
  if (print_brush && rgb == print_rgb) return;
  print_rgb = rgb;
  const platform::BrushHandle brush = platform::CreateSolidBrush(rgb);
  // The new brush goes into the context before the old one is deleted, since a brush that is still
  // selected cannot be deleted.
  if (ViewRecord* v = ViewOf(*this); v && v->Dc) platform::SelectObject(v->Dc, brush);
  if (print_brush) platform::DeleteObject(print_brush);
  print_brush = brush;
}

// The entity's handle, colour, space and type are noted before the test for a list, because a
// locate pass has no list and TestLocateSegment reads exactly these fields. The line weight is
// passed in but not used.
void DwgDocument::BeginEntityMarker(KitHandle handle, int colour, int, int type, int paper) {
  drawn_entity_handle = handle;
  drawn_colour = colour;
  drawn_paper = paper;
  entity_type = type;
  DisplayList* list = Recording(*this);
  if (!list) return;
  // The 64-bit handle is split with its low word first: 0x100000002A becomes 0x2A and 0x10.
  // HandleWords splits in the same order, and FindEntityRange finds the entity again only while
  // the two agree.
  const int32_t words[2] = {static_cast<int32_t>(handle & 0xFFFFFFFFu), static_cast<int32_t>(handle >> 32)};
  list->BeginDwgEntity(words, paper);
}

// Measures the segment from pen_position to (x, y) against the locate point. The result is -1 if
// the entity's type is not wanted by the locate flags and 0 otherwise, near or not. A hit shows in
// hit_count and found.
int DwgDocument::TestLocateSegment(int x, int y) {
  // The type code of lightweight polylines is held in polyline_type and need not lie within the
  // flag table, so they have a flag index of their own. A polyline_type of 0 means that the
  // drawing has no such type.
  int flag_index = entity_type == polyline_type && polyline_type != 0 ? kDwgLwPolylineFlag : entity_type;
  if (flag_index < 0 || flag_index >= kDwgLocateFlags || !locate_flags[static_cast<size_t>(flag_index)]) return -1;
  const double ax = pen_position[0], ay = pen_position[1];
  const double dx = x - ax, dy = y - ay;
  const double px = locate_point[0], py = locate_point[1];
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
  // t is the position along the segment of the point nearest the locate point, held to the ends.
  // From (0, 0) to (10, 0), the point (4, 3) gives t = 0.4 and distance 3. The point (14, 3) gives
  // 1.4, held to 1, and distance 5. A segment of no length uses t = 0.
  t = std::clamp(t, 0.0, 1.0);
  const double distance = std::hypot(ax + t * dx - px, ay + t * dy - py);
  if (distance >= kDwgLocateReach) return 0;
  ++hit_count;
  // hit_count counts near segments, not entities, so one entity can raise it several times. The
  // first segment to reach wanted_hit fixes the result, unless it belongs to the entity found last
  // time. This is how a repeated locate moves on to another entity.
  if (hit_count >= wanted_hit && !found && drawn_entity_handle != previous_hit_handle) {
    found = 1;
    found_handle = drawn_entity_handle;
    found_colour = drawn_colour;
    entity_space = drawn_paper;
  }
  return 0;
}

// ---- Regeneration ------------------------------------------------------------------------------

int DwgDocument::RegenerateInto(const std::array<int32_t, 4>& rect, int what, uint32_t record) {
  if (!drawing) return -1;
  InstallDwgDrawingCallbacks();
  Kit().current_document = this;
  std::array<int32_t, 4> kept = output_rect;
  // The callbacks flip y against output_rect, so it has to be the rectangle being regenerated,
  // which for a recording is the enlarged one. The document's own rectangle comes back after the
  // kit returns.
  output_rect = rect;
  block_depth = 0;
  // A position no real point has, so that the first line of the run is not mistaken for a segment
  // of no length left over from an earlier run.
  last_point = {INT32_MIN, INT32_MIN};
  dk::RegenRequest request;
  request.what = what;
  request.record = record;
  request.curve_factor = curve_factor;
  request.xrefs = Xrefs();
  dk::RegenStats stats;
  ++regenerations;
  // The request is cleared before the kit runs, so one made while it is drawing survives to the
  // next round.
  regenerate_next = 0;
  const int rc = dk::Regenerate(*drawing, KitBlock(view), KitRectOf(rect), request, &stats);
  output_rect = kept;
  last_regen_entities = stats.entities;
  // This is said once per document, as are the messages below for each kind, or every redraw would
  // bring them up again.
  if (stats.depth_cut && !depth_said) {
    depth_said = 1;
    HostShowError(instance, "Blocks nested deeper than 16 are not drawn");
  }
  for (const auto& [kind, count] : stats.not_drawn) {
    if (std::find(not_drawn_said.begin(), not_drawn_said.end(), kind) != not_drawn_said.end()) continue;
    not_drawn_said.push_back(kind);
    char text[300];
    // The kit reports an unreadable reference as a kind starting with "XREF ", and the five
    // characters skipped leave its name for the message.
    if (kind.rfind("XREF ", 0) == 0)
      std::snprintf(text, sizeof text, "External reference %s cannot be read", kind.c_str() + 5);
    else
      std::snprintf(text, sizeof text, "%d %s entities are not drawn", count, kind.c_str());
    HostShowMessage(instance, text);
  }
  regenerated_view = view;
  return rc;
}

// Loads the document if need be, fits its size or placement to the window, and draws it either
// straight into the context or into the view's display list. A drawing that cannot be loaded is
// reported to the user and its code kept in LastError. A reference that is switched off returns 0
// without drawing.
int DwgDocument::Display(AttachedFileNode* drawn) {
  if (file_name.empty()) return kDwgCannotOpen;
  Kit().current_document = this;
  SetCurrentDwgInstance(instance);
  (void)drawn;
  block_depth = 0;
  const int rc = loaded ? 0 : Load();
  if (rc != 0 && rc != kDwgAlreadyLoaded) {
    HostShowError(instance, "Bad Dwg File");
    if (instance_record) instance_record->LastError = rc;
    return kDwgNoDrawingToLocate;
  }
  if (is_reference && reference && !reference->DisplayFlag) return 0;
  if (!is_reference) RefreshScreenSize();
  // Sizing and placing come after the load because SetScreenSize and ZoomToRange refuse to work on
  // a document that is not loaded.
  if (is_reference) PlaceOverDesign();
  ViewRecord* v = ViewOf(*this);
  if (v && v->Dc) platform::SetPolyFillMode(v->Dc, platform::WINDING);
  const bool direct = GetOutputMode() != kOutputScreen || direct_drawing || !v || !v->Display ||
                      !(v->GetDisplayListMode() & display_list_mode::kRecord);
  if (direct) {
    // Printing, a host context or a view without its recording: drawn straight into the context.
    const int kept_mode = v ? v->GetDisplayListMode() : 0;
    // Switching the list mode to drawing alone makes DrawingDc return the context and Recording
    // return null. On the screen the old mode is put back afterwards, and for other outputs it is
    // set to 0.
    if (v) v->SetDisplayListMode(display_list_mode::kDrawToDevice);
    RegenerateInto(output_rect, model_shown ? dk::kRegenModel : dk::kRegenPaper, 0);
    if (v) v->SetDisplayListMode(GetOutputMode() != kOutputScreen ? 0 : kept_mode);
    ReleasePens();
    return 0;
  }
  // Recorded at the list's enlarged scale; the list's own end of recording draws it.
  DisplayList* list = v->Display;
  const double f = list->Factor() > 0 ? list->Factor() : 1.0;
  // With a factor of 4, a window of 800 x 600 is recorded at 3200 x 2400, which leaves detail for
  // zooming in before the drawing must be regenerated.
  std::array<int32_t, 4> scaled = {0, 0, static_cast<int32_t>(output_rect[2] * f),
                                   static_cast<int32_t>(output_rect[3] * f)};
  // The recorded view and its pixel size are kept together: DwgReplayTransform needs both to place
  // the recording in a later view, and UpdateDisplayListValidity compares the current view with
  // the recorded one.
  saved_view = view;
  saved_window_rect = scaled;
  list->ResetSymbology();
  RegenerateInto(scaled, model_shown ? dk::kRegenModel : dk::kRegenPaper, 0);
  replay_view = view;
  ReleasePens();
  return 0;
}

// A reference takes the master's window at the window's own size (while the view records,
// its magnified size is the recording's: the recording branch scales it), then stands where
// its placement puts it: two of its points on the design points they are placed at.
void DwgDocument::PlaceOverDesign() {
  ViewRecord* shown = ViewOf(*this);
  if (!shown) return;
  double f = 1.0;
  if (shown->Display && shown->MagnifiedRecording && shown->Display->Factor() > 0) f = shown->Display->Factor();
  const int pw = shown->PixelWidth > 0 ? shown->PixelWidth : shown->PixelRect[2] - shown->PixelRect[0];
  const int ph = shown->PixelHeight > 0 ? shown->PixelHeight : shown->PixelRect[3] - shown->PixelRect[1];
  // A magnified recording of 1600 pixels with a factor of 2 stands for a window of 800. Without
  // this division the placement would be worked out at the enlarged size and then scaled a second
  // time by Display.
  const int w = static_cast<int>(std::lround(pw / f)), h = static_cast<int>(std::lround(ph / f));
  if (w <= 0 || h <= 0) return;
  // Over a design the drawing is seen in plan, whatever view it was saved in.
  if (instance_record && instance_record->MasterKind != kKindDwg) {
    view.direction = {0, 0, 1};
    view.up = {0, 1, 0};
  }
  if (output_rect[2] != w || output_rect[3] != h) SetScreenSize(0, 0, w, h);
  // Two drawing points a span apart that lies inside the drawing: far enough apart for the
  // scale, near enough that neither leaves what the view can project.
  double range[6];
  Point3d p[4] = {{0, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}};
  if (Extents(range) == 0) {
    // The span is the larger side of the drawing and at least 1, so a drawing that is flat or a
    // single point still gives two separate points to measure a scale from.
    const double span = std::max({range[3] - range[0], range[4] - range[1], 1.0});
    p[2] = {range[0], range[1], 0};
    p[3] = {range[0] + span, range[1] + span, 0};
  }
  // ZoomToRange expects design points in p[0] and p[1] and the matching drawing points in p[2] and
  // p[3]. The drawing points are copied first, so that the reference transform changes the design
  // pair alone.
  p[0] = p[2];
  p[1] = p[3];
  // Without an attachment (an overlay) one drawing unit is one design unit.
  if (reference) {
    ApplyReferenceTransform3d(reference, &p[0]);
    ApplyReferenceTransform3d(reference, &p[1]);
  }
  ZoomToRange(p);
}

// Takes the view's size over into the document. It returns -1 if no size can be found and 0 at
// once if nothing has changed, so a redraw at the same size keeps its recording.
int DwgDocument::RefreshScreenSize() {
  ViewRecord* v = ViewOf(*this);
  if (!v) return -1;
  // While the view records, its size is the recording's, enlarged by the list's factor.
  double f = 1.0;
  if (v->Display && v->MagnifiedRecording && v->Display->Factor() > 0) f = v->Display->Factor();
  int pw = v->PixelWidth > 0 ? v->PixelWidth : v->PixelRect[2] - v->PixelRect[0];
  int ph = v->PixelHeight > 0 ? v->PixelHeight : v->PixelRect[3] - v->PixelRect[1];
  int w = static_cast<int>(std::lround(pw / f)), h = static_cast<int>(std::lround(ph / f));
  platform::Rect client;
  if ((w <= 0 || h <= 0) && v->Window && platform::GetClientRect(v->Window, &client)) {
    w = client.right - client.left;
    h = client.bottom - client.top;
    if (!v->MagnifiedRecording && w > 0 && h > 0) {
      v->PixelRect[0] = v->PixelRect[1] = 0;
      v->PixelRect[2] = w;
      v->PixelRect[3] = h;
    }
  }
  // A view no resize has sized yet takes its window's size, as a resize would give it.
  if (!v->MagnifiedRecording && w > 0 && h > 0 && (v->PixelWidth <= 0 || v->PixelHeight <= 0)) {
    v->PixelWidth = w;
    v->PixelHeight = h;
  }
  if (w <= 0 || h <= 0) return -1;
  if (window_rect[2] == w && window_rect[3] == h && output_rect[2] == w && output_rect[3] == h) return 0;
  const int rc = SetScreenSize(0, 0, w, h);
  // A recording made for another window size no longer fits, so it is dropped, except while a
  // magnified recording is being made, whose list is being filled at that moment.
  if (rc == 0 && v->Display && !v->MagnifiedRecording) v->ClearDisplayList();
  return rc;
}

// Sets the window and output rectangles and widens the view to the new aspect. The kit's service
// state gets the same sizes, since Reload later reads the screen size back from there. The output
// rectangle starts at (0, 0) even if the window does not.
int DwgDocument::SetScreenSize(int left, int top, int width, int height) {
  curve_factor = 1.0;
  if (!loaded) return -1;
  KitServicesState& k = Kit();
  k.screen_width = static_cast<int16_t>(width);
  k.screen_height = static_cast<int16_t>(height);
  window_rect = {left, top, width, height};
  k.output_rect = output_rect = {0, 0, width, height};
  KeepAspect(&view, width, height);
  k.view_width = view.width;
  k.view_height = view.height;
  return 0;
}

int DwgDocument::ScreenToDrawing(double x, double y, Point3d* p) const {
  if (!loaded || !drawing) {
    if (p) *p = {};
    return -1;
  }
  // The kit counts pixels upwards, the screen downwards, so y is flipped here and again in
  // DrawingToScreen. In an output 600 high, screen row 0 is the kit's 600.
  dk::Point3 q = dk::KitPixelToDrawing(KitBlock(view), KitRectOf(output_rect), x, output_rect[3] - y);
  if (p) *p = {q.x, q.y, q.z};
  return 0;
}

// When the document is not loaded or the kit cannot project the point, the result is -1 and x and
// y keep their old values. Either pointer may be null if that coordinate is not wanted.
int DwgDocument::DrawingToScreen(const Point3d& p, double* x, double* y) const {
  if (!loaded || !drawing) return -1;
  double px = 0, py = 0;
  if (!dk::KitDrawingToPixel(KitBlock(view), KitRectOf(output_rect), {p.x, p.y, p.z}, &px, &py)) return -1;
  if (x) *x = px;
  if (y) *y = output_rect[3] - py;
  return 0;
}

int DwgDocument::Pan(int dx, int dy) {
  if (!loaded) return -1;
  const int w = output_rect[2] - output_rect[0], h = output_rect[3] - output_rect[1];
  if (w <= 0 || h <= 0) return -1;
  // A pan of (dx, dy) pixels shows what lay that far right and down: the picture moves by
  // (-dx, -dy), as the shifted recording does.
  view.centre.x += dx * view.width / w;
  view.centre.y -= dy * view.height / h;
  return 0;
}

void DwgDocument::ViewWindow(const DwgViewBlock& b, double range[6]) const {
  // The view's middle in drawing units (a plan view's axes).
  const double cx = b.target.x + b.centre.x, cy = b.target.y + b.centre.y;
  range[0] = cx - b.width / 2, range[1] = cy - b.height / 2, range[2] = b.target.z;
  range[3] = cx + b.width / 2, range[4] = cy + b.height / 2, range[5] = b.target.z;
}

// The extents are worked out once and cached. extents_known is 0 before the first try, 1 when they
// are held and -1 when there are none, and a failure is not tried again. The cache does not note
// which space it was made for, so it holds as long as model_shown stays the same. On failure range
// is left untouched.
int DwgDocument::Extents(double range[6]) {
  if (!drawing) return -1;
  if (!extents_known) {
    InstallDwgDrawingCallbacks();
    Kit().current_document = this;
    extents_known = dk::KitSpaceExtents(*drawing, model_shown ? dk::kRegenModel : dk::kRegenPaper,
                                        drawing_extents.data(), Xrefs())
                        ? 1
                        : -1;
  }
  if (extents_known < 0) return -1;
  std::copy(drawing_extents.begin(), drawing_extents.end(), range);
  return 0;
}

namespace {

// The view's middle, at pixel (cx, cy) of a w x h window, moved onto pixel (mx, my).
void CentreOnPixel(double mx, double my, double cx, double cy, int w, int h, DwgViewBlock* b) {
  b->centre.x += (mx - cx) * b->width / w;
  b->centre.y += (my - cy) * b->height / h;
}

// The view sized to a box of bw x bh pixels, widened along one side to keep its aspect.
void ZoomToPixelSize(double bw_px, double bh_px, int w, int h, DwgViewBlock* b) {
  double bw = std::fabs(bw_px) * (b->width / w);
  double bh = std::fabs(bh_px) * (b->height / h);
  const double a = b->height / b->width;
  // A box without size in both directions gives no scale, and the view is left as it was.
  if (bw <= 0 && bh <= 0) return;
  // The shorter direction is extended to the view's aspect. For a view of 200 x 100 in a window of
  // 800 x 400, a box of 200 x 50 pixels measures 50 x 12.5 units, and its height is raised to 25.
  if (bw <= 0 || bh / bw < a) bh = bw * a;
  else bw = bh / a;
  b->width = bw;
  b->height = bh;
}

}  // namespace

void CentreOnPixelBox(const int p1[2], const int p2[2], int w, int h, DwgViewBlock* b) {
  if (w <= 0 || h <= 0) return;
  CentreOnPixel((p1[0] + p2[0]) / 2, (p1[1] + p2[1]) / 2, w / 2, h / 2, w, h, b);
}

void ZoomToPixelBox(const int p1[2], const int p2[2], int w, int h, DwgViewBlock* b) {
  if (w <= 0 || h <= 0 || !(b->width > 0)) return;
  ZoomToPixelSize(p2[0] - p1[0], p2[1] - p1[1], w, h, b);
}

// Zooms the view to a range given by any two opposite corners, as the minimum and maximum are
// taken first. Mode 1 also pins the range's top-left corner to that of the window, where otherwise
// the range is centred.
int DwgDocument::ShowRange(const double range[6], int mode) {
  if (!loaded) return -1;
  const int w = output_rect[2] - output_rect[0], h = output_rect[3] - output_rect[1];
  double lo[2] = {std::min(range[0], range[3]), std::min(range[1], range[4])};
  double hi[2] = {std::max(range[0], range[3]), std::max(range[1], range[4])};
  // Pixels y upwards: the mapping's own orientation.
  double ax = 0, ay = 0, bx = 0, by = 0;
  if (!dk::KitDrawingToPixel(KitBlock(view), KitRectOf(output_rect), {lo[0], lo[1], 0}, &ax, &ay) ||
      !dk::KitDrawingToPixel(KitBlock(view), KitRectOf(output_rect), {hi[0], hi[1], 0}, &bx, &by))
    return -1;
  // The corners stay fractional: cut to whole pixels of a view much larger than the range, the
  // box would land up to a pixel of that view away from where it was asked for.
  if (w <= 0 || h <= 0 || !(view.width > 0)) return -1;
  // Centring comes before zooming because it turns pixels into units with the present width and
  // height, which the zoom then replaces.
  CentreOnPixel((ax + bx) / 2, (ay + by) / 2, w / 2.0, h / 2.0, w, h, &view);
  ZoomToPixelSize(bx - ax, by - ay, w, h, &view);
  if (mode == 1) {
    // The range's low x and high y go to the window's top-left pixel.
    Reload();
    Point3d q;
    ScreenToDrawing(0, 0, &q);
    // If pixel (0, 0) shows (5, 95) and the range asks for (10, 90), the centre moves 5 right and
    // 5 down.
    view.centre.x -= q.x - lo[0];
    view.centre.y -= q.y - hi[1];
    Reload();
  }
  Kit().view_width = view.width;
  Kit().view_height = view.height;
  if (ViewRecord* v = ViewOf(*this); v && v->Display) v->Display->SetDwgCurrentView(DwgListView(view));
  UpdateDisplayListValidity();
  // Far from the view at load the cached regeneration no longer serves.
  const double r = view.width > 0 ? initial_view_width / view.width : 1;
  // With a view 100 units wide at load, zooming in to 40 gives 2.5 and zooming out to 300 gives
  // 0.33. Both lie outside 0.4 to 2 and ask for a new regeneration.
  if (r > 2 || r < 0.4) regenerate_next = 1;
  return 0;
}

// Decides whether the recording can still serve the current view and clears it if not; the result
// is 1 when it was discarded. It serves if the view lies inside what was recorded, or if the whole
// drawing does, since nothing is then missing outside.
int DwgDocument::UpdateDisplayListValidity() {
  double now[6], recorded[6];
  ViewWindow(view, now);
  ViewWindow(saved_view, recorded);
  auto inside = [&](const double* a) {
    return a[0] >= recorded[0] && a[3] <= recorded[3] && a[1] >= recorded[1] && a[4] <= recorded[4];
  };
  bool discard = true;
  double extents[6];
  if (saved_view.width > 0 && (inside(now) || (Extents(extents) == 0 && inside(extents)))) discard = false;
  // Even a recording that covers the view is dropped once it would be enlarged more than 40 times:
  // recorded at a width of 1000, a view of 20 gives 0.02.
  if (replay_view.width > 0 && view.width / replay_view.width < 0.025) discard = true;
  if (discard) {
    if (ViewRecord* v = ViewOf(*this); v && v->Display) v->ClearDisplayList();
  }
  return discard ? 1 : 0;
}

int DwgDocument::Fit() {
  if (!loaded) return -1;
  RefreshScreenSize();
  double range[6];
  // A drawing without extents leaves the view as it stands, and this still counts as success.
  if (Extents(range) != 0) return 0;
  const int w = output_rect[2] - output_rect[0], h = output_rect[3] - output_rect[1];
  double width = range[3] - range[0], height = range[4] - range[1];
  if (!(width > 0) && !(height > 0)) width = height = 1;
  // A small margin keeps the outermost lines inside the window.
  width = std::max(width, 1e-9) * 1.02;
  height = std::max(height, 1e-9) * 1.02;
  view.direction = {0, 0, 1};
  view.up = {0, 1, 0};
  // The centre is kept relative to the target, as ViewWindow adds the two, so the target is taken
  // off the middle of the range.
  view.centre = {(range[0] + range[3]) / 2 - view.target.x, (range[1] + range[4]) / 2 - view.target.y, 0};
  view.width = width;
  view.height = height;
  KeepAspect(&view, w, h);
  Kit().view_width = view.width;
  Kit().view_height = view.height;
  if (ViewRecord* v = ViewOf(*this); v && v->Display) v->ClearDisplayList();
  return 0;
}


// ---- Single entities ---------------------------------------------------------------------------

namespace {

void HandleWords(KitHandle h, int32_t words[2]) {
  words[0] = static_cast<int32_t>(h & 0xFFFFFFFFu);
  words[1] = static_cast<int32_t>(h >> 32);
}

// Channel 0 is the low byte, which in a ColorRef is red, followed by green and blue.
uint8_t ChannelOf(uint32_t rgb, int n) { return static_cast<uint8_t>(rgb >> (8 * n)); }

// A highlight too near the entity's own colour would not show: the mean of that colour and the
// background takes its place.
uint32_t ContrastingHighlight(const DwgDocument& d, int colour, uint32_t wanted) {
  InstanceRecord* r = d.instance_record ? d.instance_record : GetInstanceRecord(d.instance);
  if (!r || !r->Settings) return wanted;
  const auto& entry = r->Settings->ColorTables[kDrawingColors][static_cast<size_t>(std::clamp(colour, 0, 255))];
  int difference = 0;
  // The three channel differences are added up, so the sum runs from 0 for the same colour to 765
  // for black against white.
  for (int n = 0; n < 3; ++n) difference += std::abs(entry[static_cast<size_t>(n)] - ChannelOf(wanted, n));
  if (difference >= kDwgHighlightContrast) return wanted;
  const uint32_t bg = r->BackgroundColor;
  // An entity of (200, 0, 0) on a black background is highlighted in (100, 0, 0), whatever colour
  // was wanted.
  return platform::RgbColor(static_cast<uint8_t>((entry[0] + ChannelOf(bg, 0)) / 2),
                            static_cast<uint8_t>((entry[1] + ChannelOf(bg, 1)) / 2),
                            static_cast<uint8_t>((entry[2] + ChannelOf(bg, 2)) / 2));
}

// Takes away the document's pen and, if a list is given, the list's as well. Passing null leaves
// the list's pen as it is.
void DeleteHighlightPens(DwgDocument& d, DisplayList* list) {
  if (d.highlight_pen) {
    // A pen still selected into a context cannot be deleted: the stock one goes back first.
    if (ViewRecord* v = ViewOf(d)) {
      for (platform::DcHandle dc : {v->Dc, v->SecondTarget})
        if (dc) platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
    }
    platform::DeleteObject(d.highlight_pen);
  }
  d.highlight_pen = {};
  if (list) list->SetHighlightPen({});
}

// The document and the list get separate pens of the same colour, so deleting the document's pen
// leaves the list's handle valid. draw_mode is switched to highlighting here, and the callers must
// set it back.
void CreateHighlightPens(DwgDocument& d, DisplayList* list, uint32_t rgb) {
  d.highlight_rgb = rgb;
  d.highlight_pen = platform::CreatePen(platform::PS_SOLID, 0, rgb);
  if (list) list->SetHighlightPen(platform::CreatePen(platform::PS_SOLID, 0, rgb));
  d.draw_mode = kDwgDrawHighlight;
}

}  // namespace

// Looks up the recorded run of the entity in found_handle and keeps it in entity_range for
// ReplayEntity. It returns -1 and leaves the earlier range in place when there is no recording or
// the entity is not in it.
int DwgDocument::FindEntityRange(int32_t range[2], int mark) {
  ViewRecord* v = ViewOf(*this);
  if (!v || !v->Display) return -1;
  int32_t words[2];
  HandleWords(found_handle, words);
  ReplayRange r;
  if (!v->Display->FindDwgEntity(words, &r, mark == 1)) return -1;
  entity_range = {r.from, r.to};
  if (range) range[0] = r.from, range[1] = r.to;
  return 0;
}

// Draws again what FindEntityRange found last, so that call has to come first. An empty range is
// refused. The highlight pen is asked for just when the list holds one.
int DwgDocument::ReplayEntity() {
  ViewRecord* v = ViewOf(*this);
  if (!v || !v->Display || entity_range[1] <= entity_range[0]) return -1;
  ReplayRange r;
  r.from = entity_range[0];
  r.to = entity_range[1];
  return v->Display->Replay(kReplayDraw, &r, v->Display->HasHighlightPen());
}

int DwgDocument::MarkEntityErased() { return FindEntityRange(nullptr, 1); }

// Draws the located entity once more, highlighted if params carry an RGB colour and in its own
// colours otherwise. A recording is replayed for the entity's range alone, and without one the kit
// draws the entity from the drawing by its handle.
int DwgDocument::HighlightEntities(const DisplayParams* params, int32_t value) {
  if (!drawing) return -1;
  Kit().current_document = this;
  const int32_t kept_mode = draw_mode;
  highlight_value = value;
  InstanceRecord* r = instance_record ? instance_record : GetInstanceRecord(instance);
  if (r) AcquireViewDC(r);
  ViewRecord* v = ViewOf(*this);
  DisplayList* list = v ? v->Display : nullptr;
  DeleteHighlightPens(*this, list);
  if (params && params->Flags == display_flag::kUseRgb)
    CreateHighlightPens(*this, list, ContrastingHighlight(*this, found_colour, params->Rgb));
  if (list && list->Count() > 0) {
    if (FindEntityRange(nullptr, 0) == 0) ReplayEntity();
    draw_mode = kDwgDrawNormal;
  } else {
    // No recording to replay from: the kit draws the entity by its handle.
    const uint32_t record = RecordOfHandle(found_handle);
    if (record != UINT32_MAX) {
      const int kept_list_mode = v ? v->GetDisplayListMode() : 0;
      if (v) v->SetDisplayListMode(display_list_mode::kDrawToDevice);
      // RegenerateInto draws the single record into the context, for which the list mode was
      // switched to direct drawing and is set back right after.
      RegenerateInto(output_rect, dk::kRegenRecord, record);
      if (v) v->SetDisplayListMode(kept_list_mode);
    }
    draw_mode = kept_mode;
  }
  DeleteHighlightPens(*this, nullptr);
  // The pens go before the context is released, because ReleasePens has to select stock objects
  // into that context first.
  ReleasePens();
  if (r) ReleaseViewDC(r);
  return 0;
}

// Draws the entity that the chain carries, or the last one located if the chain has no handle. On
// a screen with a display list it is appended to the list, replayed and cut off again, and
// otherwise it goes straight to the context.
int DwgDocument::DrawEntities(ElementChain* chain, const DisplayParams* params) {
  if (!drawing || !chain) return -1;
  const int32_t kept_mode = draw_mode;
  Kit().current_document = this;
  SetCurrentDwgInstance(instance);
  ViewRecord* v = ViewOf(*this);
  DisplayList* list = v && v->Display && GetOutputMode() == kOutputScreen ? v->Display : nullptr;
  int32_t kept_count = 0;
  int kept_list_mode = v ? v->GetDisplayListMode() : 0;
  std::array<int32_t, 4> rect = output_rect;
  if (list) {
    // Recorded at the list's scale, replayed, and then dropped from the picture again.
    const double f = list->Factor() > 0 ? list->Factor() : 1.0;
    rect = {0, 0, static_cast<int32_t>(output_rect[2] * f), static_cast<int32_t>(output_rect[3] * f)};
    kept_count = list->Count();
    // The mode must be set before the marker, as BeginEntityMarker writes to the list only while
    // recording is on. Recording alone also keeps the kit from drawing into the context before the
    // replay.
    v->SetDisplayListMode(display_list_mode::kRecord);
    BeginEntityMarker(0, 0, 0, 0, entity_space);
  } else if (v) {
    v->SetDisplayListMode(display_list_mode::kDrawToDevice);
  }
  DeleteHighlightPens(*this, list);
  // The chain's head carries the entity's handle in its carrier.
  KitHandle handle = found_handle;
  if (chain->Count > 0) {
    KitHandle carried = 0;
    if (GetEntityHandle(chain, &carried) == 0) handle = carried;
  }
  const uint32_t record = RecordOfHandle(handle);
  const int colour = record != UINT32_MAX ? static_cast<int>(dk::RecordView(*drawing, drawing->records[record]).Colour())
                                          : found_colour;
  // The highlight flag uses the engine's highlight colour, adjusted for contrast with the entity's
  // own. A plain RGB request is taken exactly as given.
  if (params && (params->Flags & display_flag::kHighlight))
    CreateHighlightPens(*this, list, ContrastingHighlight(*this, colour, Engine().display.highlight_color));
  else if (params && params->Flags == display_flag::kUseRgb)
    CreateHighlightPens(*this, list, params->Rgb);
  if (record != UINT32_MAX) RegenerateInto(rect, dk::kRegenRecord, record);
  // The mode goes back before the replay, which takes its highlighting from the list's own pen and
  // not from draw_mode.
  draw_mode = kept_mode;
  if (list) {
    ReplayRange r;
    r.from = kept_count;
    r.to = list->Count();
    list->Replay(kReplayDraw, &r, list->HasHighlightPen());
    // Entries from kept_count on belong to this call alone. Cutting them off leaves the recorded
    // picture as it was.
    list->TruncateTo(kept_count);
  }
  if (v) v->SetDisplayListMode(kept_list_mode);
  DeleteHighlightPens(*this, list);
  ReleasePens();
  return 0;
}

// Draws a picture of the block that an insert refers to, as for a preview. Other kinds of entity
// are refused, and a block that produces no entities gives -1 like any other failure.
int DwgDocument::DrawNodeInDC(const ElementChain* node, int width, int height, double zoom) {
  if (!drawing || !node || node->Count < 1 || width <= 0 || height <= 0 || !(zoom > 0)) return -1;
  DwgEntityHeader h;
  DwgEntityRecord r;
  if (UnpackEntity(node, &h, &r) != 0 || h.type != dk::kTypeInsert) return -1;
  const dk::Block* block = drawing->FindBlock(r.insert.block);
  double range[6];
  if (!block || !dk::KitBlockExtents(*drawing, *block, range)) return -1;
  // A view of its own, fitted to the block and zoomed out about its middle by the factor: the
  // drawing's view, which its window shows, is not moved for a picture drawn elsewhere.
  DwgViewBlock shown;
  shown.centre = {(range[0] + range[3]) / 2, (range[1] + range[4]) / 2, 0};
  double w = range[3] - range[0], hgt = range[4] - range[1];
  if (!(w > 0) && !(hgt > 0)) w = hgt = 1;
  // At zoom 1 the view is twice the block, so a block of 10 x 10 is seen in 20 x 20 units and
  // fills half the picture. At zoom 2 it fits exactly.
  shown.width = std::max(w, 1e-9) * 2 / zoom;
  shown.height = std::max(hgt, 1e-9) * 2 / zoom;
  KeepAspect(&shown, width, height);

  InstallDwgDrawingCallbacks();
  Kit().current_document = this;
  SetCurrentDwgInstance(instance);
  const std::array<int32_t, 4> rect{0, 0, width, height};
  // The callbacks flip y against output_rect and choose their output by draw_mode, so both must
  // describe this picture while the kit runs.
  ScopedField<std::array<int32_t, 4>> output(output_rect, rect);
  ScopedField<int32_t> mode(draw_mode, kDwgDrawNormal);
  block_depth = 0;
  last_point = {INT32_MIN, INT32_MIN};
  dk::RegenRequest request;
  request.what = dk::kRegenBlock;
  request.block = block;
  request.curve_factor = curve_factor;
  dk::RegenStats stats;
  const int rc = dk::Regenerate(*drawing, KitBlock(shown), KitRectOf(rect), request, &stats);
  ReleasePens();
  return rc == 0 && stats.entities > 0 ? 0 : -1;
}

int DrawDwgNodeInDC(DwgDocument* document, const ElementChain* node, int width, int height, double zoom) {
  return document ? document->DrawNodeInDC(node, width, height, zoom) : -1;
}

int HighlightDwgEntity(DwgDocument* document, const DisplayParams* params, int32_t value) {
  return document ? document->HighlightEntities(params, value) : -1;
}

// ---- View states and placements ----------------------------------------------------------------

namespace {

// The order of these 14 values is shared with UnpackBlock, and a change in one needs the same
// change in the other.
std::array<double, 14> PackBlock(const DwgViewBlock& b) {
  return {b.direction.x, b.direction.y, b.direction.z, b.target.x, b.target.y, b.target.z, b.up.x,
          b.up.y,        b.up.z,        b.centre.x,    b.centre.y, b.centre.z, b.width,    b.height};
}

DwgViewBlock UnpackBlock(const std::array<double, 14>& a) {
  DwgViewBlock b;
  b.direction = {a[0], a[1], a[2]};
  b.target = {a[3], a[4], a[5]};
  b.up = {a[6], a[7], a[8]};
  b.centre = {a[9], a[10], a[11]};
  b.width = a[12];
  b.height = a[13];
  return b;
}


}  // namespace

// Reads nothing from the file. It takes the output rectangle afresh from the kit's screen size,
// fits the view to that aspect and passes the view's size back to the kit.
int DwgDocument::Reload() {
  if (file_name.empty()) return kDwgCannotOpen;
  Kit().current_document = this;
  KitServicesState& k = Kit();
  k.output_rect = output_rect = {0, 0, k.screen_width, k.screen_height};
  KeepAspect(&view, k.screen_width, k.screen_height);
  k.view_width = view.width;
  k.view_height = view.height;
  return 0;
}

namespace {

// The slots belong to the engine and not to the document, so saving from a second document
// replaces what the first one left there. Slot 0 is used for the view state and slot 1 for the
// page view state.
int SaveState(DwgDocument& d, int slot) {
  KitServicesState::SavedDwgView& s = Engine().core.kit.saved_views[static_cast<size_t>(slot)];
  s.window = d.window_rect;
  s.block = PackBlock(d.view);
  s.saved = 1;
  return 0;
}

int RestoreState(DwgDocument& d, int slot) {
  const KitServicesState::SavedDwgView& s = Engine().core.kit.saved_views[static_cast<size_t>(slot)];
  // A slot that was never saved changes nothing and still reports success.
  if (!s.saved) return 0;
  // The view goes in before the size, because SetScreenSize fits the view to the window and hands
  // its width and height to the kit.
  d.view = UnpackBlock(s.block);
  d.SetScreenSize(s.window[0], s.window[1], s.window[2], s.window[3]);
  d.Reload();
  return 0;
}

}  // namespace

int DwgDocument::SaveViewState() { return SaveState(*this, 0); }
int DwgDocument::RestoreViewState() { return RestoreState(*this, 0); }
int DwgDocument::SavePageViewState() { return SaveState(*this, 1); }
int DwgDocument::RestorePageViewState() { return RestoreState(*this, 1); }

int DwgDocument::GetWindowRect(int32_t rect[4]) const {
  std::copy(window_rect.begin(), window_rect.end(), rect);
  return 0;
}

// Scales and moves the view so that drawing points p[2] and p[3] fall on the pixels of design
// points p[0] and p[1]. It returns 1 with the view unchanged if the design points share one x,
// since the scale is taken from x alone.
int DwgDocument::ZoomToRange(const Point3d p[4]) {
  if (!loaded) return -1;
  KitServicesState& k = Kit();
  const int kept_reference = k.reference_drawing;
  // The reference drawing is set aside while the design points are projected and is put back on
  // both ways out below.
  k.reference_drawing = 0;
  double a[2] = {}, b[2] = {}, c[2] = {}, dd[2] = {};
  ProjectDesignPoint(instance, p[0], a, 0, 0);
  ProjectDesignPoint(instance, p[1], b, 0, 0);
  DrawingToScreen(p[2], &c[0], &c[1]);
  DrawingToScreen(p[3], &dd[0], &dd[1]);
  if (b[0] - a[0] == 0) {
    k.reference_drawing = kept_reference;
    return 1;
  }
  // If the design points lie 100 pixels apart and the drawing points 400, the factor is 4. The
  // view then shows four times as much, and the drawing points close up to 100 pixels.
  const double factor = std::fabs(dd[0] - c[0]) / std::fabs(b[0] - a[0]);
  view.width *= factor;
  view.height *= factor;
  // The drawing offset that moves C onto A.
  DrawingToScreen(p[2], &c[0], &c[1]);
  Point3d origin, shifted;
  ScreenToDrawing(0, 0, &origin);
  ScreenToDrawing(a[0] - c[0], a[1] - c[1], &shifted);
  // The centre moves against the wanted shift. With A at pixel 300, C at 200 and one unit per
  // pixel, the centre goes 100 to the left and the picture 100 to the right.
  view.centre.x -= shifted.x - origin.x;
  view.centre.y -= shifted.y - origin.y;
  k.view_width = view.width;
  k.view_height = view.height;
  k.reference_drawing = kept_reference;
  regenerate_next = 1;
  return 0;
}

// Passes a changed view on. With a display list, the recording is checked and told the current
// view, so that it can be replayed there. Without one the next display has to regenerate.
int DwgDocument::SyncView() {
  if (!drawing || !loaded) return -1;
  ViewRecord* v = ViewOf(*this);
  if (v && v->Display) {
    UpdateDisplayListValidity();
    v->Display->SetDwgCurrentView(DwgListView(view));
  } else {
    Kit().view_width = view.width;
    Kit().view_height = view.height;
    regenerate_next = 1;
  }
  return 0;
}

int SyncDwgView(DwgDocument* document) { return document ? document->SyncView() : -1; }
int SaveDwgViewState(DwgDocument* document) { return document ? document->SaveViewState() : -1; }
int RestoreDwgViewState(DwgDocument* document) { return document ? document->RestoreViewState() : -1; }
int SetDwgScreenSize(DwgDocument* document, int left, int top, int width, int height) {
  return document ? document->SetScreenSize(left, top, width, height) : -1;
}

// ---- Named views -------------------------------------------------------------------------------

namespace {

const dk::Table* ViewTable(const DwgDocument& d) { return d.drawing ? d.drawing->FindTable("VIEW") : nullptr; }

// The n-th entry (from 0) of the view table; null without one. The model keeps no purged
// entries, so every entry counts.
const dk::Record* ViewEntry(const DwgDocument& d, int n) {
  const dk::Table* t = ViewTable(d);
  if (!t || n < 0 || static_cast<size_t>(n) >= t->entries.size()) return nullptr;
  const uint32_t r = t->entries[static_cast<size_t>(n)];
  return r < d.drawing->records.size() ? &d.drawing->records[r] : nullptr;
}

}  // namespace

int DwgDocument::GetViewCount() const {
  const dk::Table* t = ViewTable(*this);
  return t ? static_cast<int>(t->entries.size()) : 0;
}

int DwgDocument::GetViewName(int n, char* text, int size) const {
  const dk::Record* e = ViewEntry(*this, n);
  if (!e) return kDwgNoSuchView;
  const std::string name = dk::TextToUtf8(*drawing, dk::RecordView(*drawing, *e).Text(2));
  // The name is cut to size - 1 bytes so that the terminator still fits. Without a buffer the call
  // just tells whether the view exists.
  if (text && size > 0) {
    const size_t n_bytes = std::min(name.size(), static_cast<size_t>(size - 1));
    std::memcpy(text, name.data(), n_bytes);
    text[n_bytes] = '\0';
  }
  return 0;
}

int DwgDocument::ApplyView(int n) {
  const dk::Record* e = ViewEntry(*this, n);
  if (!e) return kDwgNoSuchView;
  const dk::RecordView rv(*drawing, *e);
  const dk::Point3 dir = rv.Point(11), target = rv.Point(12);
  const double height = rv.Real(40), twist = rv.Real(50) * std::acos(-1.0) / 180;
  // A stored direction of zero length cannot define a view, so plan view is used instead.
  view.direction = dir.x == 0 && dir.y == 0 && dir.z == 0 ? Point3d{0, 0, 1} : Point3d{dir.x, dir.y, dir.z};
  view.target = {target.x, target.y, target.z};
  // The twist is stored in degrees. At 0 the up vector is (0, 1, 0), and at 90 it is (-1, 0, 0).
  view.up = {-std::sin(twist), std::cos(twist), 0};
  // The stored centre lies in the view's own plane, from the target.
  const dk::Point3 centre = {rv.Real(10), rv.Real(20), 0};
  view.centre = {centre.x, centre.y, 0};
  if (height > 0 && view.height > 0 && view.width > 0) {
    // The width follows the stored height at the present aspect and has to be set first, while the
    // old height is still there: 200 x 100 with a stored height of 50 becomes 100 x 50.
    view.width = view.width / view.height * height;
    view.height = height;
  }
  Kit().view_width = view.width;
  Kit().view_height = view.height;
  regenerate_next = 1;
  if (ViewRecord* v = ViewOf(*this); v && v->Display) v->ClearDisplayList();
  return 0;
}

// ---- The services the engine calls -------------------------------------------------------------

int GetDwgExtents(DwgDocument* document, double range[6]) {
  if (!document || !range) return -1;
  // Extents does not load by itself, so the document is loaded here on demand. If that leaves no
  // drawing, Extents returns -1.
  if (!document->loaded && (document->drawing || document->is_reference)) document->Load();
  return document->Extents(range);
}

int FitDwgDocument(DwgDocument* document) {
  if (!document) return -1;
  if (!document->loaded && document->drawing) document->Load();
  return document->Fit();
}

int DwgDrawingToScreen(DwgDocument* document, const Point3d& point, double* x, double* y) {
  return document ? document->DrawingToScreen(point, x, y) : -1;
}

int DwgScreenToDrawing(DwgDocument* document, double pixel_x, double pixel_y, Point3d* point) {
  return document ? document->ScreenToDrawing(pixel_x, pixel_y, point) : -1;
}

int GetDwgViewRange(DwgDocument* document, double range[6]) {
  if (!document || !document->loaded || !range) return -1;
  document->ViewWindow(document->view, range);
  return 0;
}

int SetDwgViewRange(DwgDocument* document, const double range[6], int mode) {
  if (!document || !range) return -1;
  return document->ShowRange(range, mode);
}

int PanDwgView(DwgDocument* document, int dx, int dy) { return document ? document->Pan(dx, dy) : -1; }

int IsDwgLightweightPolylineType(DwgDocument* document, int code) {
  return document ? document->IsLightweightPolylineType(code) : 0;
}

// Gives the scale and offset that carry a recorded pixel into a window showing the current view: x
// becomes x * sx + ox, and y likewise. Both views are taken as plan views, by their middles and
// sizes.
int DwgReplayTransform(DwgDocument* document, int width, int height, double* sx, double* sy, double* ox,
                       double* oy) {
  if (!document || !document->loaded) return -1;
  const DwgViewBlock& b = document->saved_view;
  const DwgViewBlock& c = document->view;
  const double wb = document->saved_window_rect[2], hb = document->saved_window_rect[3];
  // Without a recorded view, a current view and two real pixel sizes there is no scale, and the
  // four results are left unset.
  if (!(b.width > 0) || !(c.width > 0) || wb <= 0 || hb <= 0 || width <= 0 || height <= 0) return -1;
  // Say 200 units were recorded on 3200 pixels, and the view now shows 100 units around the same
  // middle in a window of 800. Then sx is 0.5 and ox is -400, so the recorded middle, 1600, lands
  // on 400.
  const double bx = b.target.x + b.centre.x, by = b.target.y + b.centre.y;
  const double cx = c.target.x + c.centre.x, cy = c.target.y + c.centre.y;
  *sx = b.width / wb * width / c.width;
  *sy = b.height / hb * height / c.height;
  *ox = width / 2.0 + (bx - cx - b.width / 2) * width / c.width;
  *oy = height / 2.0 - (by - cy + b.height / 2) * height / c.height;
  return 0;
}

// Asks much the same as UpdateDisplayListValidity but clears nothing, and it measures the
// enlargement against saved_view. The result is 1 when the recording no longer serves, and 0 when
// it does or when there is none.
int CheckDwgScaleDrift(DwgDocument* document) {
  if (!document || !document->loaded || !(document->saved_view.width > 0)) return 0;
  double now[6], recorded[6];
  document->ViewWindow(document->view, now);
  document->ViewWindow(document->saved_view, recorded);
  const bool inside = now[0] >= recorded[0] && now[3] <= recorded[3] && now[1] >= recorded[1] && now[4] <= recorded[4];
  double extents[6];
  const bool all = document->Extents(extents) == 0 && extents[0] >= recorded[0] && extents[3] <= recorded[3] &&
                   extents[1] >= recorded[1] && extents[4] <= recorded[4];
  if (!inside && !all) return 1;
  return document->view.width / document->saved_view.width < 0.025 ? 1 : 0;
}

// The same distance test as TestLocateSegment for a segment given by both ends, but without the
// type flags and without counting the hit. It returns 0 for a segment within reach and -1 for a
// miss.
int DwgHitTestSegment(DwgDocument* document, int x1, int y1, int x2, int y2) {
  if (!document) return -1;
  const double dx = x2 - x1, dy = y2 - y1, px = document->locate_point[0], py = document->locate_point[1];
  const double l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((px - x1) * dx + (py - y1) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(x1 + t * dx - px, y1 + t * dy - py) < kDwgLocateReach ? 0 : -1;
}

}  // namespace krt
