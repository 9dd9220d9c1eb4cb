/*
 * Turns drawing on a printer context into a PDF and delivers it to a CUPS queue or to a file
 * writer. CreatePrinterDC ties a device context to a bitmap the size of the printable area and
 * records both in a map keyed by the raw handle, where the other context calls find them. Between
 * StartDoc and EndDoc, each StartPage whitens that one bitmap and each EndPage paints it onto a
 * sheet of a cairo PDF kept in memory. EndDoc completes the PDF and sends it off. Failures on a
 * known context return 0 or false, and the document steps leave their reason for PrintErrorText.
 */
#include "platform/print/print.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace platform {
namespace {

constexpr int kDefaultDpi = 300;
// PDF lengths are in points, 72 to the inch: 210 mm becomes about 595.3 points.
constexpr double kPointsPerMm = 72.0 / 25.4;

// The server is looked up afresh each time, so that CUPS_SERVER counts as it stands now.
struct Dests {
  // Owned by this object and freed in the destructor, hence no copies. Pointers from Find lead
  // into this list and die with it.
  cups_dest_t* list = nullptr;
  int count = 0;
  Dests() {
    cupsSetServer(nullptr);
    count = cupsGetDests2(CUPS_HTTP_DEFAULT, &list);
  }
  ~Dests() { cupsFreeDests(count, list); }
  Dests(const Dests&) = delete;
  Dests& operator=(const Dests&) = delete;
  cups_dest_t* Find(const std::string& name) const {
    return cupsGetDest(name.c_str(), nullptr, count, list);
  }
};

struct PaperCode {
  int code;
  const char* pwg;
};
// Serves both directions of the code and name lookup, and is also the list of media the PDF file
// printer offers, so a new row shows up there too.
constexpr PaperCode kPaperCodes[] = {{DMPAPER_LETTER, "na_letter_8.5x11in"},
                                     {DMPAPER_LEGAL, "na_legal_8.5x14in"},
                                     {DMPAPER_A3, "iso_a3_297x420mm"},
                                     {DMPAPER_A4, "iso_a4_210x297mm"},
                                     {DMPAPER_A5, "iso_a5_148x210mm"}};

PrinterMedia A4() { return MediaForName("iso_a4_210x297mm"); }

// The closing zero ends an item just as a comma does, so the last one is not lost. Empty items are
// dropped: "a,,b" gives "a" and "b". A null text adds nothing.
void SplitList(const char* text, std::vector<std::string>* out) {
  if (!text) return;
  std::string item;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == 0) {
      if (!item.empty()) out->push_back(item);
      item.clear();
      if (*p == 0) break;
    } else {
      item += *p;
    }
  }
}

// One printer context: the page surface and the document in the making.
struct PrinterDoc {
  PrinterSetup setup;
  bool pdfFile = false;
  int dpi = kDefaultDpi;
  PrinterMedia media;  // as oriented
  BitmapHandle surface;
  std::string docName;
  // cairo appends to this string through its address for as long as document is open, so the
  // PrinterDoc must not move; the map therefore holds it by pointer.
  std::string pdf;
  cairo_surface_t* document = nullptr;
  bool inPage = false;
  std::string error;
  // Destroying an open surface still writes its remaining output into pdf. That works here because
  // members are destroyed only after this body has run.
  ~PrinterDoc() {
    if (document) cairo_surface_destroy(document);
  }
};

// Allocated once and never destroyed, so it can still be used while other static objects are being
// torn down at exit.
std::map<uint32_t, std::unique_ptr<PrinterDoc>>& Docs() {
  static auto* docs = new std::map<uint32_t, std::unique_ptr<PrinterDoc>>;
  return *docs;
}

PrinterDoc* DocOf(DcHandle dc) {
  auto it = Docs().find(dc.raw());
  return it == Docs().end() ? nullptr : it->second.get();
}

PdfFileWriter& Writer() {
  static auto* writer = new PdfFileWriter;
  return *writer;
}

cairo_status_t AppendPdf(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Returns 0, the failure value of the document calls, so that a caller can record the reason and
// return in one statement.
int Fail(PrinterDoc* d, const std::string& reason) {
  if (d) d->error = reason;
  return 0;
}

// The surface goes first because its destruction can still append to pdf; clearing the string
// before that would leave remnants in it.
void DropDocument(PrinterDoc* d) {
  if (d->document) cairo_surface_destroy(d->document);
  d->document = nullptr;
  d->pdf.clear();
  d->inPage = false;
}

// The finished PDF as one job of the queue, named after the document.
int Submit(PrinterDoc* d) {
  cupsSetServer(nullptr);
  const char* queue = d->setup.name.c_str();
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue, d->docName.c_str(), 0, nullptr);
  // CUPS numbers jobs from 1, and 0 means that none was created, so there is nothing to cancel
  // yet.
  if (job <= 0) return Fail(d, cupsLastErrorString());
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue, job, d->docName.c_str(), CUPS_FORMAT_PDF, 1) !=
          HTTP_STATUS_CONTINUE ||
      cupsWriteRequestData(CUPS_HTTP_DEFAULT, d->pdf.data(), d->pdf.size()) != HTTP_STATUS_CONTINUE) {
    // Copied before the clean-up, because the finish and cancel calls replace CUPS's last error
    // with their own outcome.
    const std::string reason = cupsLastErrorString();
    cupsFinishDocument(CUPS_HTTP_DEFAULT, queue);
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue, job, 0);
    return Fail(d, reason);
  }
  // The statuses up to this one are successes, including those where the server ignored or
  // replaced some attributes.
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue) > IPP_STATUS_OK_CONFLICTING)
    return Fail(d, cupsLastErrorString());
  return job;
}

}  // namespace

std::vector<std::string> ListPrinters() {
  std::vector<std::string> names;
  Dests dests;
  // Entries with an instance are saved option sets of a queue already listed by its plain name,
  // and Find looks up plain names only.
  for (int i = 0; i < dests.count; ++i)
    if (!dests.list[i].instance) names.push_back(dests.list[i].name);
  names.push_back(kPdfFilePrinter);
  return names;
}

std::string DefaultPrinterName() {
  Dests dests;
  for (int i = 0; i < dests.count; ++i)
    if (dests.list[i].is_default) return dests.list[i].name;
  return kPdfFilePrinter;
}

// The PWG table counts in hundredths of a millimetre: 21000 is 210 mm. Only name and size are set
// here; margins come from DestMedia, which asks the printer.
PrinterMedia MediaForName(const std::string& pwg_name) {
  PrinterMedia m;
  if (pwg_media_t* pwg = pwgMediaForPWG(pwg_name.c_str())) {
    m.name = pwg->pwg;
    m.widthMm = pwg->width / 100.0;
    m.heightMm = pwg->length / 100.0;
  }
  // A media without a size would divide the page by nothing: it counts as A4.
  if (m.widthMm <= 0 || m.heightMm <= 0) m = {"iso_a4_210x297mm", 210, 297};
  return m;
}

std::string MediaNameForPaperCode(int code) {
  for (const PaperCode& p : kPaperCodes)
    if (p.code == code) return p.pwg;
  return {};
}

// Gives 0 for a name outside the table, and MediaNameForPaperCode turns such a code into an empty
// name, which CreatePrinterDC takes as the printer's default.
int PaperCodeForMediaName(const std::string& pwg_name) {
  for (const PaperCode& p : kPaperCodes)
    if (pwg_name == p.pwg) return p.code;
  return 0;
}

namespace {

// The destination's media of that PWG name (its default with none), margins included; CUPS
// gives every length in hundredths of a millimetre.
bool DestMedia(cups_dest_t* dest, cups_dinfo_t* info, const std::string& pwg_name, PrinterMedia* out) {
  cups_size_t size{};
  const int found =
      pwg_name.empty()
          ? cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &size)
          : cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest, info, pwg_name.c_str(), CUPS_MEDIA_FLAGS_DEFAULT, &size);
  // A paper of width 21000 with left and right margins of 10500 each is refused just below, as its
  // printable width would be zero. On refusal *out stays untouched, so callers keep the value they
  // had.
  if (!found || size.width <= 0 || size.length <= 0) return false;
  // Margins that leave nothing to print on are no margins this printer can have.
  if (size.left < 0 || size.right < 0 || size.top < 0 || size.bottom < 0 || size.left + size.right >= size.width ||
      size.top + size.bottom >= size.length)
    return false;
  PrinterMedia m;
  m.name = size.media;
  m.widthMm = size.width / 100.0;
  m.heightMm = size.length / 100.0;
  m.leftMm = size.left / 100.0;
  m.topMm = size.top / 100.0;
  m.rightMm = size.right / 100.0;
  m.bottomMm = size.bottom / 100.0;
  *out = m;
  return true;
}

// The printer as DescribePrinter tells it; with a wanted media, that media's size and margins
// on this printer go into *wanted when the printer knows it.
bool Describe(const std::string& name, const std::string& wanted_media, PrinterDescription* out,
              PrinterMedia* wanted) {
  PrinterDescription d;
  d.name = name;
  // The file printer needs no server: it answers from the table, and *wanted keeps what the caller
  // put there.
  if (name == kPdfFilePrinter) {
    d.media = A4();
    for (const PaperCode& p : kPaperCodes) d.mediaSupported.push_back(p.pwg);
    *out = d;
    return true;
  }
  Dests dests;
  cups_dest_t* dest = dests.Find(name);
  if (!dest) return false;
  // The values returned belong to dests, which must stay alive until the last of them has been
  // read.
  auto option = [&](const char* key) { return cupsGetOption(key, dest->num_options, dest->options); };
  const char* mode = option("print-color-mode");
  d.monochrome = mode && std::strcmp(mode, "monochrome") == 0;
  if (const char* resolution = option("printer-resolution")) {
    // atoi stops at the first non-digit, so "600x1200dpi" counts as 600 in both directions. Text
    // without a leading number gives 0 and leaves the default resolution.
    const int dpi = std::atoi(resolution);
    if (dpi > 0) d.dpi = dpi;
  }
  const char* media = option("media");
  d.media = media ? MediaForName(media) : A4();
  // The destination knows its media better: the default it names and what it cannot print on.
  if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
    PrinterMedia found;
    // Without a media option the empty name asks for the destination's own default. If the
    // destination gives no usable answer, the size found above remains, without its margins.
    if (DestMedia(dest, info, media ? media : "", &found)) d.media = found;
    if (!wanted_media.empty() && DestMedia(dest, info, wanted_media, &found)) *wanted = found;
    cupsFreeDestInfo(info);
  }
  SplitList(option("media-supported"), &d.mediaSupported);
  // Callers can count on at least one supported media.
  if (d.mediaSupported.empty()) d.mediaSupported.push_back(d.media.name);
  *out = d;
  return true;
}

}  // namespace

bool DescribePrinter(const std::string& name, PrinterDescription* out) {
  // The null pointer is fine because Describe writes to *wanted only when a media name was asked
  // for.
  return Describe(name, {}, out, nullptr);
}

std::string PrinterDeviceEntry(const std::string& name) {
  if (name == kPdfFilePrinter) return "krtpdf,file";
  Dests dests;
  return dests.Find(name) ? "krtpdf,cups" : "";
}

DcHandle CreatePrinterDC(const std::string& name, int orientation, int paper_code) {
  PrinterDescription printer;
  const std::string chosen = MediaNameForPaperCode(paper_code);
  // Starts from the standard size of the paper, which stays in force if the printer does not know
  // it; otherwise Describe replaces it with the printer's own size and margins.
  PrinterMedia m = chosen.empty() ? PrinterMedia{} : MediaForName(chosen);
  if (!Describe(name, chosen, &printer, &m)) return DcHandle();
  if (chosen.empty()) m = printer.media;
  auto doc = std::make_unique<PrinterDoc>();
  doc->setup = {name, orientation == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT,
                paper_code};
  doc->pdfFile = name == kPdfFilePrinter;
  doc->dpi = printer.dpi;
  if (doc->setup.orientation == DMORIENT_LANDSCAPE) {
    // Landscape turns the sheet by a quarter: A4 becomes 297 by 210 mm, and each margin moves
    // round with its edge.
    m = {m.name, m.heightMm, m.widthMm, m.topMm, m.rightMm, m.bottomMm, m.leftMm};
  }
  doc->media = m;
  // At 300 dpi, 210 mm gives 2480.3 and so 2480 pixels.
  auto pixels = [&](double mm) { return static_cast<int>(std::lround(mm / 25.4 * doc->dpi)); };
  DeviceCapabilities caps;
  caps.technology = DT_RASPRINTER;
  caps.dpiX = caps.dpiY = doc->dpi;
  caps.physicalWidth = pixels(m.widthMm);
  caps.physicalHeight = pixels(m.heightMm);
  caps.physicalOffsetX = pixels(m.leftMm);
  caps.physicalOffsetY = pixels(m.topMm);
  const double printable_w = m.widthMm - m.leftMm - m.rightMm;
  const double printable_h = m.heightMm - m.topMm - m.bottomMm;
  // The printable size is rounded once from millimetres, and a very narrow strip still yields one
  // pixel, since a bitmap cannot be empty.
  caps.widthPixels = std::max(1, pixels(printable_w));
  caps.heightPixels = std::max(1, pixels(printable_h));
  caps.widthMm = std::max(1, static_cast<int>(std::lround(printable_w)));
  caps.heightMm = std::max(1, static_cast<int>(std::lround(printable_h)));
  caps.bitsPerPixel = 32;
  // Only the reported capability changes for a monochrome printer; the bitmap keeps 32 bits per
  // pixel.
  caps.numColors = printer.monochrome ? 2 : 256;
  doc->surface = CreateBitmap(caps.widthPixels, caps.heightPixels, 1, 32);
  if (!doc->surface) return DcHandle();
  const DcHandle dc = CreateDeviceContext(doc->surface, caps);
  if (!dc) {
    // PrinterDoc does not free its bitmap, so it has to be released here by hand.
    DeleteObject(doc->surface);
    return DcHandle();
  }
  Docs()[dc.raw()] = std::move(doc);
  return dc;
}

bool IsPrinterDC(DcHandle dc) { return DocOf(dc) != nullptr; }

bool DeletePrinterDC(DcHandle dc) {
  auto it = Docs().find(dc.raw());
  if (it == Docs().end()) return false;
  // Taken out first, since erasing the entry destroys the PrinterDoc and drops any open document
  // unsent. The context goes before the bitmap it draws on. An unknown handle is left alone.
  const BitmapHandle surface = it->second->surface;
  Docs().erase(it);
  DeleteDC(dc);
  DeleteObject(surface);
  return true;
}

bool GetPrinterSetup(DcHandle dc, PrinterSetup* out) {
  PrinterDoc* d = DocOf(dc);
  if (!d) return false;
  *out = d->setup;
  return true;
}

void SetPdfFileWriter(PdfFileWriter writer) { Writer() = std::move(writer); }

// Success is 1 and not a job number, since the queue hears nothing of the document before EndDoc.
int StartDoc(DcHandle dc, const std::string& document_name) {
  PrinterDoc* d = DocOf(dc);
  if (!d) return Fail(nullptr, "");
  if (d->document) return Fail(d, "a document is already open");
  d->error.clear();
  d->docName = document_name;
  d->pdf.clear();
  // The PDF page is the whole sheet, margins included, whereas the bitmap covers the printable
  // part only.
  d->document = cairo_pdf_surface_create_for_stream(AppendPdf, &d->pdf, d->media.widthMm * kPointsPerMm,
                                                    d->media.heightMm * kPointsPerMm);
  // cairo returns an error surface and not null on failure, so the status has to be asked for.
  if (cairo_surface_status(d->document) != CAIRO_STATUS_SUCCESS) {
    const std::string reason = cairo_status_to_string(cairo_surface_status(d->document));
    DropDocument(d);
    return Fail(d, reason);
  }
  return 1;
}

int StartPage(DcHandle dc) {
  PrinterDoc* d = DocOf(dc);
  if (!d) return 0;
  if (!d->document || d->inPage) return Fail(d, "no document to start a page in");
  BitmapDescription b;
  GetBitmapDescription(d->surface, &b);
  // All pages share one bitmap; without this the previous page would show through.
  PatBlt(dc, 0, 0, b.width, b.height, WHITENESS);
  d->inPage = true;
  return 1;
}

int EndPage(DcHandle dc) {
  PrinterDoc* d = DocOf(dc);
  if (!d) return 0;
  if (!d->inPage) return Fail(d, "no page was started");
  // Cleared before anything can fail, so that a failed page does not block the next StartPage.
  d->inPage = false;
  BitmapDescription b;
  if (!GetBitmapDescription(d->surface, &b) || !b.bits) return Fail(d, "the page has no pixels");
  // The surface's rows are top-down B, G, R, unused: cairo's RGB24 in memory.
  cairo_surface_t* page =
      cairo_image_surface_create_for_data(b.bits, CAIRO_FORMAT_RGB24, b.width, b.height, b.stride);
  cairo_t* cr = cairo_create(d->document);
  // The shift comes before the scaling and is therefore in points. After it one pixel measures 72
  // / dpi points, 0.24 at 300 dpi, and bitmap pixel 0,0 lands on the corner of the printable area.
  cairo_translate(cr, d->media.leftMm * kPointsPerMm, d->media.topMm * kPointsPerMm);
  cairo_scale(cr, 72.0 / d->dpi, 72.0 / d->dpi);
  cairo_set_source_surface(cr, page, 0, 0);
  // The page is at the printer's own resolution: a viewer that smoothed it would draw every
  // one-pixel line grey.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_show_page(cr);
  // cairo keeps the first error of a context, so this one check covers all the calls above, but it
  // must be read before cr is destroyed.
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(page);
  if (status != CAIRO_STATUS_SUCCESS) return Fail(d, cairo_status_to_string(status));
  return 1;
}

// Returns the CUPS job number for a queue, 1 for a written file and 0 on failure.
int EndDoc(DcHandle dc) {
  PrinterDoc* d = DocOf(dc);
  if (!d) return 0;
  if (!d->document) return Fail(d, "no document was started");
  // A page still open is painted first, so that its drawing gets into the PDF.
  if (d->inPage) EndPage(dc);
  // Finishing writes the end of the PDF through AppendPdf; before this call d->pdf is not a whole
  // file.
  cairo_surface_finish(d->document);
  const cairo_status_t status = cairo_surface_status(d->document);
  cairo_surface_destroy(d->document);
  d->document = nullptr;
  int result = 0;
  if (status != CAIRO_STATUS_SUCCESS) {
    result = Fail(d, cairo_status_to_string(status));
  } else if (d->pdfFile) {
    std::string reason;
    if (!Writer())
      result = Fail(d, "no file was chosen for the PDF");
    else if (!Writer()(d->pdf, &reason))
      result = Fail(d, reason);
    else
      result = 1;
  } else {
    result = Submit(d);
  }
  // The data goes whether or not delivery worked, so another attempt has to begin with StartDoc.
  d->pdf.clear();
  return result;
}

// Also succeeds with no document open. Nothing has reached the queue or the writer by then, so
// dropping the data is enough.
int AbortDoc(DcHandle dc) {
  PrinterDoc* d = DocOf(dc);
  if (!d) return 0;
  DropDocument(d);
  return 1;
}

// The reason stays readable until the next StartDoc that gets past its open-document check, even
// if later steps succeed.
std::string PrintErrorText(DcHandle dc) {
  PrinterDoc* d = DocOf(dc);
  return d ? d->error : "not a printer context";
}

}  // namespace platform
