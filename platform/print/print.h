// Printers: the CUPS destinations of the machine (the server CUPS_SERVER names) and a built-in
// "PDF file" printer. A printer context is a gdi context over one page surface at the printer's
// resolution; each finished page becomes a page of a PDF document (cairo), which the end of the
// document hands to the spooler as a job of its own, or to the PDF file writer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs/dialog_template.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace platform {

inline constexpr char kPdfFilePrinter[] = "PDF file";

// The paper-size codes of device modes.
inline constexpr int DMPAPER_LETTER = 1, DMPAPER_LEGAL = 5, DMPAPER_A3 = 8, DMPAPER_A4 = 9,
                     DMPAPER_A5 = 11;
inline constexpr int DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;

struct PrinterMedia {
  std::string name;              // its PWG name, e.g. "na_letter_8.5x11in"
  double widthMm = 0, heightMm = 0;
  double leftMm = 0, topMm = 0, rightMm = 0, bottomMm = 0;  // margins
};

struct PrinterDescription {
  std::string name;
  bool monochrome = false;       // print-color-mode monochrome
  int dpi = 300;
  PrinterMedia media;            // the media it prints on unless told otherwise
  std::vector<std::string> mediaSupported;  // PWG names; the default alone when it lists none
};

// Every CUPS destination, then "PDF file".
std::vector<std::string> ListPrinters();
// The CUPS default destination, else "PDF file".
std::string DefaultPrinterName();
// False when no destination has that name.
bool DescribePrinter(const std::string& name, PrinterDescription* out);
// The printer's entry of the "devices" profile ("driver,port"), empty for an unknown name.
std::string PrinterDeviceEntry(const std::string& name);

// A PWG media name's size (no margins); A4 for a name it does not know.
PrinterMedia MediaForName(const std::string& pwg_name);
// The PWG name of a paper code, empty for a code not listed; and back (0 for none).
std::string MediaNameForPaperCode(int code);
int PaperCodeForMediaName(const std::string& pwg_name);

// A context for the printer with an orientation (1, 2) and a paper code (0: the printer's own
// media). None for an unknown printer. Release it with DeletePrinterDC.
DcHandle CreatePrinterDC(const std::string& name, int orientation = DMORIENT_PORTRAIT,
                         int paper_code = 0);
bool IsPrinterDC(DcHandle dc);
bool DeletePrinterDC(DcHandle dc);
// What the context was made for: the printer's name, orientation and paper code.
struct PrinterSetup {
  std::string name;
  int orientation = DMORIENT_PORTRAIT;
  int paperCode = 0;
};
bool GetPrinterSetup(DcHandle dc, PrinterSetup* out);

// Writes a finished document of the "PDF file" printer; false with a reason when it cannot.
// Until one is installed, a "PDF file" document cannot end.
using PdfFileWriter = std::function<bool(const std::string& pdf, std::string* reason)>;
void SetPdfFileWriter(PdfFileWriter writer);

// The spooler's document calls. Each returns > 0 on success (EndDoc: the job id, or 1 for a PDF
// file) and <= 0 on failure, with the reason in PrintErrorText.
int StartDoc(DcHandle dc, const std::string& document_name);
int StartPage(DcHandle dc);
int EndPage(DcHandle dc);
int EndDoc(DcHandle dc);
// Drops the document being made; nothing is spooled.
int AbortDoc(DcHandle dc);
std::string PrintErrorText(DcHandle dc);

// The system print dialog. With return_default it answers the default printer at once; else a
// drawn dialog "Print" owned by the window runs modally, opened on the default printer: the
// printer list, the chosen printer's paper, Portrait/Landscape, OK/Cancel. False on cancel or
// when there is no printer.
struct PrintDialogAnswer {
  std::string printer;
  int orientation = DMORIENT_PORTRAIT;
  int paperCode = 0;
};
bool RunPrintDialog(Window owner, bool return_default, PrintDialogAnswer* answer);
// The dialog's controls (the system's own numbers) and its template.
inline constexpr int kPrintDialogPaper = 1137, kPrintDialogPrinter = 1139, kPrintDialogPortrait = 1056,
                     kPrintDialogLandscape = 1057, kPrintDialogOrientation = 1072;
DialogTemplate PrintDialogTemplate();

}  // namespace platform
