// The fuzz entries: each feeds outside bytes through the engine's own entry points, as a user's
// file or a downloaded package would arrive. The libFuzzer programs and the regression replay
// call the same functions, so a committed crash input replays exactly what the fuzzer ran.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace krt::fuzz {

// A design file: probe, open, load pass, draw of the first open view into a small bitmap, a
// locate at the view's centre, every association key resolved, every element read through the
// current element and analyzed (to the container and into the analyze dialog), and a text and a
// link search repeated until nothing is left.
void FuzzDesign(const uint8_t* data, size_t size);
// A package or downloaded file: loaded whole from a file, then received block by block (the
// first byte picks the block size), with every entry opened and read through its handle.
void FuzzPackage(const uint8_t* data, size_t size);
// Text inputs, the first byte choosing which: working units, key-in tokens, the translation
// table, the registry's text store; each text also as point arguments and as an element text
// a link is cut out of.
void FuzzTextInputs(const uint8_t* data, size_t size);

// A font: the first byte chooses a .fon image or a resource-file image; the font is loaded into
// a free slot and texts are measured with it.
void FuzzFonts(const uint8_t* data, size_t size);

// A raster file: the first byte picks the extension it is probed under; the rest is probed by
// path and by buffer, described by the TIFF and JPEG adapters, attached to a small design with
// its elements written, and moved, resized, renamed and detached through the raster iterator.
void FuzzRaster(const uint8_t* data, size_t size);
// An Intergraph raster held in memory, the first byte choosing the kind it is read as (group
// 4, run-length, tiled, tiled with levels, bytes) and the image it selects: the run-length and
// group 4 loads, the tile directory at two view scales and the decode of every tile.
void FuzzIntergraphRaster(const uint8_t* data, size_t size);
// A raster drawn by its kind into a small view: the first byte the kind and placement, the
// second the raster options, the third the view's scale; the rest the raster itself.
void FuzzRasterDisplay(const uint8_t* data, size_t size);
// What a container hands the control, the first byte choosing which: a web page's property
// values (name=value lines, every value as text) loaded into a control and saved again, or a
// krtview script parsed and its values formatted.
void FuzzControlInputs(const uint8_t* data, size_t size);
// One element's words, the first byte choosing the type it is given (arc, ellipse, curve, cone,
// line string, shape, text) and whether it is of a 2D or a 3D file: stroked by the element
// strokers, the curve stroker and the cone stroker, then transformed. Words the element says it
// has beyond the input are never handed on, as the element reader refuses them too.
void FuzzCurveStrokers(const uint8_t* data, size_t size);
// B-spline and multi-line elements in file order, the first byte choosing the file's dimension,
// the draw flag and the secondary output; the rest a run of elements whose type bytes pick
// curve and surface headers, poles, knots, weights, boundaries and multi-lines. Each goes to a
// B-spline renderer or is loaded, stroked and queried as a multi-line.
void FuzzBsplines(const uint8_t* data, size_t size);

// User-defined line styles, the first byte choosing: a ".ls" definition held in memory, the same
// bytes read as a ".ls" file, or a design file's name-table block loaded and merged into a
// style table that is then read back.
void FuzzLineStyles(const uint8_t* data, size_t size);

// Texts a script hands the control's file and active-setting members, the first byte choosing
// which: an active parameter list, a logical name to expand, a path to describe (through the
// access policy), or a line style and grid spacing; on a control with a small design open.
void FuzzMemberTexts(const uint8_t* data, size_t size);
// A BMP file: read from a file and from memory, measured, given its palette and bitmap, and
// stretched into a small bitmap.
void FuzzBmp(const uint8_t* data, size_t size);
// A PCX file: measured, its header and palette read, its lines decoded into a DIB that is
// stretched into a small bitmap.
void FuzzPcx(const uint8_t* data, size_t size);
// An options file: read into a fresh options record, then read again over the record it filled.
void FuzzOptionsFile(const uint8_t* data, size_t size);

// A design handed to the package builder: indexed as a design-file image over the bytes, then
// built into a package with every folder the private work directory.
void FuzzPackageBuilder(const uint8_t* data, size_t size);
// A criteria text a host hands the locate search, parsed into the criteria of a small design's
// file, and the same bytes read as short, long and double value lists.
void FuzzLocateCriteria(const uint8_t* data, size_t size);

// A cell library and a design of the element model: the bytes as the library a small design
// names, a cell looked up in it, built as a graphic object and tracked; then the same bytes as a
// design whose elements are collected into an element list, scanned near a point and joined.
void FuzzElementModel(const uint8_t* data, size_t size);

// What a serial GPS receiver sends: the bytes cut into the reads they arrive in (the first byte
// gives the read size) and collected into NMEA sentences, each of which must run from its '$'
// without a carriage return and fit the sentence buffer.
void FuzzNmeaSentences(const uint8_t* data, size_t size);
// A menu definition text parsed into a popup menu and a menu bar.
void FuzzMenuText(const uint8_t* data, size_t size);
// LZSS: the bytes expanded as a stream (whole, in pieces the first byte sizes, into a small
// output, and as a file), then compressed and expanded back, which must give them again.
void FuzzLzss(const uint8_t* data, size_t size);
// A received stream: the bytes fed to the stream sink in blocks the first byte sizes, as a
// browser or a download delivers a design, a package or a mismatch record.
void FuzzStreamSink(const uint8_t* data, size_t size);
// A stream the browser hands the plug-in: the first byte picks the block size, whether the
// length is announced and how the stream ends; the embed is then printed and destroyed.
void FuzzPluginStreams(const uint8_t* data, size_t size);
// One reference attachment element (the bytes after the first, which picks how its length is
// taken) in a master, attached by the load pass, drawn, changed through the iterator, detached.
void FuzzReferences(const uint8_t* data, size_t size);
// A cell library compiled into a font: the first byte picks the fill-shapes and record-origins
// switches and whether a .fon file or a font slot is the target; a written file is loaded and
// drawn with.
void FuzzCellFonts(const uint8_t* data, size_t size);
// The redline file's name from outside texts: the lines after the first byte are the design
// name (a URL or a package's file name), a package's redline folder and QUILLAREDLINEPATH; the
// first byte picks whether a package gives the folder, its mode and REDLINESAMEDIR. The file
// must lie in the folder it belongs to, with no component that climbs out.
void FuzzRedlineNames(const uint8_t* data, size_t size);
// A linkage text a script hands the linkage members: built into the active linkage, appended
// until the buffer is full, its linkages counted, decoded and stripped; then the same bytes as
// raw linkage words.
void FuzzLinkageText(const uint8_t* data, size_t size);
// A file a script names to the control, the first byte choosing which: a cursor file decoded
// and set through MousePointer 99, a text file read into an array by UtilityGetFile, or a
// colour table loaded by ColorTableLoadExternal; on a control with a small design open.
void FuzzControlFiles(const uint8_t* data, size_t size);
// The comma lists a script hands the settings members, on an open design: an active parameter
// list, a level list and an element type list (each read back), and a linkage search text.
void FuzzSettingsLists(const uint8_t* data, size_t size);

// A V8 design: its compound file walked from memory with every stream read whole and seeked,
// then the design read for a preview and for a package, and opened into an instance with its
// levels, views and attachments asked for.
void FuzzV8Design(const uint8_t* data, size_t size);
// The inflated graphics stream of a V8 design (the first byte's bit 0 makes it 3D), framed into a
// design of its own: every record drawn, measured, decoded, stroked and located as the viewer does.
void FuzzV8Records(const uint8_t* data, size_t size);
// A DXF drawing, ASCII or binary: read by the kit from a file through the engine's host
// services and from memory, then every record read through the typed view of its kind, the
// extended data walked and the model dumped.
void FuzzDxf(const uint8_t* data, size_t size);
// A binary drawing (AC1.2 .. AC1015): read by the kit's DWG readers from memory and every record
// viewed, then the same bytes through the DXF entry's file and document paths.
void FuzzDwg(const uint8_t* data, size_t size);
// Macro source: each line compiled into one interpreter, then the names it made assigned
// through the arrays' indexing and the settings written back to an instance.
void FuzzMacroCompile(const uint8_t* data, size_t size);
// Macro source run as outside content: the lines compiled, linked and run through a key-in, an
// event statement and a program of their own, within a bound of words executed.
void FuzzMacroRun(const uint8_t* data, size_t size);
// One dimension element: the first byte picks a 2D or 3D design-file element or a V8 record of
// either kind, the rest are its bytes; decoded, its points, texts and value texts read.
void FuzzDimensions(const uint8_t* data, size_t size);
// A cell library's bytes: attached, walked, listed, its cells read, found, deleted and one
// made at its end.
void FuzzCellLibrary(const uint8_t* data, size_t size);
// The bytes as a tag element and as a tag-set definition of a 2D or 3D design: decoded, drawn,
// read through the element interface and the tag-set table.
void FuzzTags(const uint8_t* data, size_t size);

// An OLE frame's picture, the first byte choosing how the rest arrives: as a frame's data
// itself, or inside a compound file as its presentation stream (behind the 40-byte header) or
// its native data; the picture taken out of it is played as a metafile into a small bitmap,
// and the bytes are played as a metafile too.
void FuzzOleFrames(const uint8_t* data, size_t size);

// A WAV file's first bytes as the speech recogniser reads them: read as the whole file and as
// the start of a longer one; the samples found begin within the bytes and end within the file.
void FuzzWavFormat(const uint8_t* data, size_t size);

// A compiled shape file (shapes, font, unicode font or big font): read, every shape stroked with
// the file as its own big font, and a text measured in it.
void FuzzShapeFont(const uint8_t* data, size_t size);

struct FuzzTarget {
  std::string_view name;  // the program's name: tests/fuzz/targets/<name>.cpp
  void (*run)(const uint8_t* data, size_t size);
};
inline constexpr FuzzTarget kFuzzTargets[] = {
    {"fuzz_design", FuzzDesign},
    {"fuzz_package", FuzzPackage},
    {"fuzz_text_inputs", FuzzTextInputs},
    {"fuzz_fonts", FuzzFonts},
    {"fuzz_raster", FuzzRaster},
    {"fuzz_intergraph_raster", FuzzIntergraphRaster},
    {"fuzz_control_inputs", FuzzControlInputs},
    {"fuzz_curve_strokers", FuzzCurveStrokers},
    {"fuzz_bsplines", FuzzBsplines},
    {"fuzz_line_styles", FuzzLineStyles},
    {"fuzz_member_texts", FuzzMemberTexts},
    {"fuzz_bmp", FuzzBmp},
    {"fuzz_pcx", FuzzPcx},
    {"fuzz_options_file", FuzzOptionsFile},
    {"fuzz_package_builder", FuzzPackageBuilder},
    {"fuzz_locate_criteria", FuzzLocateCriteria},
    {"fuzz_raster_display", FuzzRasterDisplay},
    {"fuzz_element_model", FuzzElementModel},
    {"fuzz_nmea_sentences", FuzzNmeaSentences},
    {"fuzz_menu_text", FuzzMenuText},
    {"fuzz_lzss", FuzzLzss},
    {"fuzz_stream_sink", FuzzStreamSink},
    {"fuzz_references", FuzzReferences},
    {"fuzz_plugin_streams", FuzzPluginStreams},
    {"fuzz_cell_fonts", FuzzCellFonts},
    {"fuzz_redline_names", FuzzRedlineNames},
    {"fuzz_linkage_text", FuzzLinkageText},
    {"fuzz_control_files", FuzzControlFiles},
    {"fuzz_settings_lists", FuzzSettingsLists},
    {"fuzz_v8_design", FuzzV8Design},
    {"fuzz_dxf", FuzzDxf},
    {"fuzz_dwg", FuzzDwg},
    {"fuzz_macro_compile", FuzzMacroCompile},
    {"fuzz_dimensions", FuzzDimensions},
    {"fuzz_cell_library", FuzzCellLibrary},
    {"fuzz_tags", FuzzTags},
    {"fuzz_wav_format", FuzzWavFormat},
    {"fuzz_macro_run", FuzzMacroRun},
    {"fuzz_v8_records", FuzzV8Records},
    {"fuzz_ole_frames", FuzzOleFrames},
    {"fuzz_shape_font", FuzzShapeFont},
};

}  // namespace krt::fuzz
