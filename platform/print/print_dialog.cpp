// The system print dialog, drawn with the dialog layer: the printers, the chosen printer's paper
// and the orientation. It opens on the default printer.
#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "platform/print/print.h"

namespace platform {

namespace {

// The function below takes the same name and hides this type from there on, so the table that
// needs the type has to stay above the function.
struct PaperName {
  int code;
  const char* name;
};
constexpr PaperName kPaperNames[] = {{DMPAPER_LETTER, "Letter"}, {DMPAPER_LEGAL, "Legal"}, {DMPAPER_A3, "A3"},
                                     {DMPAPER_A4, "A4"},         {DMPAPER_A5, "A5"}};

// Null for a code not in the table, 0 included; FillPaper takes that as the sign to skip a medium.
const char* PaperName(int code) {
  for (const auto& p : kPaperNames)
    if (p.code == code) return p.name;
  return nullptr;
}

// What one run of the dialog works on; the dialog's window holds it for its lifetime.
struct PrintDialogRun {
  // In the order of the printer list's rows, so a row number is an index here; a sorting style on
  // that list would break the match.
  std::vector<std::string> printers;
  std::string initial;
  std::vector<int> paperCodes;  // one per row of the paper list
  PrintDialogAnswer answer;
};
constexpr char kRunProp[] = "krt.printdialog";

PrintDialogRun* RunOf(Window w) { return static_cast<PrintDialogRun*>(GetProp(w, kRunProp)); }

// The selected row, or a negative number when none is selected, so callers check the range before
// they use it as an index.
int Selection(Window dialog, int id) {
  return static_cast<int>(SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0));
}

// The paper list of the printer: the papers of its media the device modes name, its own media
// selected; a printer whose media none of them names offers that media alone, as code 0.
void FillPaper(Window dialog, PrintDialogRun& run, const std::string& printer_name) {
  // The rows and paperCodes are cleared and refilled together, since OK reads the code by row
  // number. For a printer that can't be described both stay empty, and OK then answers paper code
  // 0.
  SendDlgItemMessage(dialog, kPrintDialogPaper, CB_RESETCONTENT, 0, 0);
  run.paperCodes.clear();
  PrinterDescription printer;
  if (!DescribePrinter(printer_name, &printer)) return;
  int selected = 0;
  for (const std::string& media : printer.mediaSupported) {
    const int code = PaperCodeForMediaName(media);
    const char* name = PaperName(code);
    if (!name) continue;
    // The row is the count of papers added so far, not the place in mediaSupported. With an
    // unnamed medium, Letter and A4 supported and A4 the default, the first is skipped, Letter
    // takes row 0 and A4 is selected as row 1. A default that gets no row leaves row 0 selected.
    if (media == printer.media.name) selected = static_cast<int>(run.paperCodes.size());
    run.paperCodes.push_back(code);
    SendDlgItemMessage(dialog, kPrintDialogPaper, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  if (run.paperCodes.empty()) {
    run.paperCodes.push_back(0);
    SendDlgItemMessage(dialog, kPrintDialogPaper, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(printer.media.name.c_str()));
  }
  SendDlgItemMessage(dialog, kPrintDialogPaper, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

LRESULT PrintDialogProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_INITDIALOG: {
      auto* run = reinterpret_cast<PrintDialogRun*>(lp);
      SetProp(w, kRunProp, run);
      int selected = 0;
      for (size_t i = 0; i < run->printers.size(); ++i) {
        if (run->printers[i] == run->initial) selected = static_cast<int>(i);
        SendDlgItemMessage(w, kPrintDialogPrinter, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(run->printers[i].c_str()));
      }
      SendDlgItemMessage(w, kPrintDialogPrinter, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
      // The index is valid even when initial isn't in the list: selected stays 0, and
      // RunPrintDialog opens no dialog for an empty list.
      FillPaper(w, *run, run->printers[static_cast<size_t>(selected)]);
      CheckDlgButton(w, kPrintDialogPortrait, BST_CHECKED);
      return 1;
    }
    case WM_COMMAND: {
      PrintDialogRun* run = RunOf(w);
      if (!run) return 0;
      const int id = LowWord(wp);
      if (id == kPrintDialogPrinter && HighWord(wp) == CBN_SELCHANGE) {
        const int row = Selection(w, kPrintDialogPrinter);
        if (row >= 0 && static_cast<size_t>(row) < run->printers.size())
          FillPaper(w, *run, run->printers[static_cast<size_t>(row)]);
        return 1;
      }
      if (id == IDOK) {
        const int printer = Selection(w, kPrintDialogPrinter);
        const int paper = Selection(w, kPrintDialogPaper);
        // With no printer selected OK is swallowed and the dialog stays open; a missing paper
        // selection is milder and gives code 0.
        if (printer < 0 || static_cast<size_t>(printer) >= run->printers.size()) return 1;
        run->answer.printer = run->printers[static_cast<size_t>(printer)];
        run->answer.paperCode =
            paper >= 0 && static_cast<size_t>(paper) < run->paperCodes.size() ? run->paperCodes[static_cast<size_t>(paper)] : 0;
        run->answer.orientation =
            IsDlgButtonChecked(w, kPrintDialogLandscape) == BST_CHECKED ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        EndDialog(w, IDOK);
        return 1;
      }
      if (id == IDCANCEL) {
        EndDialog(w, IDCANCEL);
        return 1;
      }
      return 0;
    }
    case WM_DESTROY: RemoveProp(w, kRunProp); return 0;
  }
  return 0;
}

DialogItem Item(const char* cls, uint32_t style, int id, int x, int y, int cx, int cy, const char* text = "") {
  return MakeDialogItem(cls, WS_VISIBLE | style, id, x, y, cx, cy, text);
}

}  // namespace

DialogTemplate PrintDialogTemplate() {
  DialogTemplate t;
  t.name = "Print";
  t.caption = "Print";
  t.cx = 200;
  t.cy = 112;
  // WS_GROUP on Portrait and again on OK bounds the radio pair, so checking one button clears the
  // other. Positions are dialog units with a margin of 7: Cancel spans 143 to 193 of the 200 wide.
  t.items = {
      Item(kStaticClass, SS_LEFT, kUnaddressedItem, 7, 9, 40, 10, "Printer:"),
      Item(kComboBoxClass, WS_TABSTOP | CBS_DROPDOWNLIST, kPrintDialogPrinter, 50, 7, 143, 80),
      Item(kStaticClass, SS_LEFT, kUnaddressedItem, 7, 27, 40, 10, "Paper:"),
      Item(kComboBoxClass, WS_TABSTOP | CBS_DROPDOWNLIST, kPrintDialogPaper, 50, 25, 143, 80),
      Item(kButtonClass, BS_GROUPBOX, kPrintDialogOrientation, 7, 44, 186, 36, "Orientation"),
      Item(kButtonClass, WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, kPrintDialogPortrait, 15, 58, 70, 12, "Portrait"),
      Item(kButtonClass, BS_AUTORADIOBUTTON, kPrintDialogLandscape, 100, 58, 70, 12, "Landscape"),
      Item(kButtonClass, WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, 89, 90, 50, 14, "OK"),
      Item(kButtonClass, WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, 143, 90, 50, 14, "Cancel"),
  };
  return t;
}

// The default printer must be describable in both modes; answer is left untouched whenever this
// returns false.
bool RunPrintDialog(Window owner, bool return_default, PrintDialogAnswer* answer) {
  PrintDialogRun run;
  run.initial = DefaultPrinterName();
  PrinterDescription printer;
  if (!DescribePrinter(run.initial, &printer)) return false;
  if (return_default) {
    *answer = {run.initial, DMORIENT_PORTRAIT, PaperCodeForMediaName(printer.media.name)};
    return true;
  }
  run.printers = ListPrinters();
  if (run.printers.empty()) return false;
  // The call is modal, so run, a local of this function, outlives the window that keeps a pointer
  // to it.
  if (DialogBoxIndirectParam(owner, PrintDialogTemplate(), PrintDialogProc, reinterpret_cast<LPARAM>(&run)) != IDOK)
    return false;
  *answer = run.answer;
  return true;
}

}  // namespace platform
