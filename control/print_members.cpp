// The print members: the printer of the instance's print job, the size a print takes, and the
// print of the current view itself, in millimetres as the control keeps them.
#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "control/krtcustom_ctrl.h"
#include "control/view_members.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/plot_file.h"
#include "engine/dialogs/print_job.h"
#include "platform/print/print.h"
#include "platform/automation/converters.h"
#include "platform/automation/errors.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

// HpglCreatePlotFile: no plot file was written (a refused path, no folder, nothing to plot).
constexpr int32_t kPlotRefused = -1;
// The plot size when the control keeps none, in millimetres a side.
constexpr double kWholePlotMm = 2000;

// Holds the bodies behind the print members. Find picks one by name, and each body goes through
// JobOf at call time, so the instance is bound and its print job found before any work. State
// passes between calls in two places: the control's PrintWidth, PrintHeight and PrintLabel, and
// the instance record with its job, offsets, page range and label.
struct PrintMembers {
  using Body = std::function<Variant(KrtcustomCtrl&, PrintJob&, Invocation&)>;

  // Binding comes first because the index tested next belongs to the bound instance. Null means no
  // open file, no record or no job. The record keeps ownership of the job, so the pointer is for
  // the current call only.
  static PrintJob* JobOf(KrtcustomCtrl& c) {
    c.BindInstance();
    if (c.IsFileOpen(c.instance_index_) == 0) return nullptr;
    InstanceRecord* r = GetInstanceRecord(c.instance_index_);
    return r ? r->Printing.get() : nullptr;
  }

  // The job is looked up at each call, not when the member is built, so a file opened or closed in
  // between is noticed and the body always gets a real job. The control is captured by reference
  // and must outlive the returned bodies.
  static MemberBodies Method(KrtcustomCtrl& c, Variant without_file, Body body) {
    MemberBodies b;
    b.method_or_get = [&c, without_file, body](Invocation& call) {
      PrintJob* job = JobOf(c);
      if (!job) return without_file;
      return body(c, *job, call);
    };
    return b;
  }

  // A call without arguments gives an empty text, which WritePlot takes as a request for the
  // default name.
  static std::string Text(Invocation& call) {
    std::string text;
    if (call.arg_count() > 0) platform::VariantToString(call.arg(0), &text);
    return text;
  }

  // Overwrites the size the control keeps with the job's page size. PrintView and WritePlot read
  // these two values, so a later print or plot uses this size until a script sets another.
  static void KeepPageSize(KrtcustomCtrl& c, PrintJob& job) {
    int w = 0, h = 0;
    job.GetMaxSize(&w, &h);
    c.props_.PrintWidth = w;
    c.props_.PrintHeight = h;
  }

  // Orientation 0 leaves the job as it is; 1 and 2 come from PrintViewPortrait and
  // PrintViewLandScape.
  static Variant PrintView(KrtcustomCtrl& c, PrintJob& job, Invocation& call, int orientation) {
    int page_w = 0, page_h = 0;
    job.GetMaxSize(&page_w, &page_h);
    // Turning the page changes its printable size, so the size read above is stale and must be
    // read again before it can serve as the default.
    if (orientation) {
      job.SetOrientation(orientation);
      job.GetMaxSize(&page_w, &page_h);
    }
    double w = c.props_.PrintWidth, h = c.props_.PrintHeight;
    // With neither size set the page itself is the size: on a page of 210 by 297, 0 and 0 become
    // 210 and 297.
    if (w == 0 && h == 0) w = page_w, h = page_h;
    // A negative size raises a script error and returns before the label is stored or anything is
    // printed. An orientation given with the call has been set on the job by then.
    if (w < 0) {
      call.errors().Raise(platform::kBadArgumentError, "PrintWidth out of range");
      return Variant();
    }
    if (h < 0) {
      call.errors().Raise(platform::kBadArgumentError, "PrintHeight out of range");
      return Variant();
    }
    // The label has to be in the record before the print starts, as the print call itself is given
    // none.
    KeepLabel(c);
    // Only the width is handed over; the null stands where PrintGetInfoByHeight passes a height
    // instead.
    job.PrintAtSize(&w, nullptr, kRenderPrint);
    c.InvalidateControl();
    return Variant();
  }

  // Both page counts share this body: down gives the rows of pages, otherwise the pages across.
  static MemberBodies Pages(KrtcustomCtrl& c, bool down) {
    MemberBodies b;
    b.method_or_get = [&c, down](Invocation&) {
      PrintJob* job = JobOf(c);
      if (!job) return Variant::I4(kNoFileOpen);
      return Variant::I4(down ? job->pagesDown : job->pagesAcross);
    };
    // The counts belong to the job, so a write is accepted and dropped without an error.
    b.put = [](Invocation&) { return Variant(); };
    return b;
  }

  // A long of the instance: -11 without a file, where a put without one changes nothing.
  static MemberBodies InstanceLong(KrtcustomCtrl& c, int32_t& (*field)(InstanceRecord&)) {
    // The field function returns a reference into the record, so one accessor serves both reading
    // and writing. JobOf gives a job only when the record exists, which is why the record is
    // dereferenced here without a test of its own.
    MemberBodies b;
    b.method_or_get = [&c, field](Invocation&) {
      if (!JobOf(c)) return Variant::I4(kNoFileOpen);
      return Variant::I4(field(*GetInstanceRecord(c.instance_index_)));
    };
    b.put = [&c, field](Invocation& call) {
      if (JobOf(c)) field(*GetInstanceRecord(c.instance_index_)) = platform::VariantToLong(call.value());
      return Variant();
    };
    return b;
  }

  // Copies the control's label into the fixed array of the record. The record must exist, so
  // callers come here only after JobOf has found a job.
  static void KeepLabel(KrtcustomCtrl& c) {
    InstanceRecord* r = GetInstanceRecord(c.instance_index_);
    const std::string& label = c.props_.PrintLabel;
    // One byte is kept back for the closing zero: in an array of 64 bytes a label of 100
    // characters would keep its first 63, with the zero at index 63.
    const size_t n = std::min(label.size(), sizeof r->Print.Label - 1);
    label.copy(r->Print.Label, n);
    r->Print.Label[n] = 0;
  }

  // The plot goes where the script says only where the access policy allows; the default one
  // beside the design passes the same test.
  static Variant WritePlot(KrtcustomCtrl& c, Invocation& call) {
    const std::string given = Text(call);
    KeepLabel(c);
    // A name of nothing but spaces and tabs counts as not given.
    const std::string target = given.find_first_not_of(" \t") == std::string::npos
                                   ? DefaultPlotFileName(GetInstanceRecord(c.instance_index_)->MasterFileName)
                                   : given;
    if (!c.AllowPath(target)) return Variant::I4(kPlotRefused);
    double w = c.props_.PrintWidth, h = c.props_.PrintHeight;
    // A width of 0 replaces the height too, so a height kept alone is dropped. A width of 300 with
    // a height of 0 skips this block and becomes 300 by 300 below.
    if (w == 0) {
      // The default printer's printable size; the built-in PDF printer has no paper of its own.
      w = h = kWholePlotMm;
      if (platform::DefaultPrinterName() != platform::kPdfFilePrinter) {
        int page_w = 0, page_h = 0;
        GetInstanceRecord(c.instance_index_)->Printing->GetMaxSize(&page_w, &page_h);
        // Both sides must be positive, otherwise the square of kWholePlotMm stays; a half-known
        // page is not used.
        if (page_w > 0 && page_h > 0) {
          w = page_w;
          h = page_h;
        }
      }
    }
    // The height does not set the scale; without one the plot dialog would ask for both.
    if (h == 0) h = w;
    // A plot that wrote no file is a failure the script must see; the user was told why.
    return Variant::I4(CreatePlotFile(c.instance_index_, c.window(), w, h, given.c_str()) == 0 ? 0 : kPlotRefused);
  }

  // The page counts and the longs of the record are matched first, as they need a put as well; the
  // rest are methods from the table. An unknown name gives empty bodies.
  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    if (name == "PrintGetXPages") return Pages(c, false);
    if (name == "PrintGetYPages") return Pages(c, true);
    if (name == "PrintXOffset") return InstanceLong(c, [](InstanceRecord& r) -> int32_t& { return r.PlotOffsetX; });
    if (name == "PrintYOffset") return InstanceLong(c, [](InstanceRecord& r) -> int32_t& { return r.PlotOffsetY; });
    if (name == "PrintMinPage") return InstanceLong(c, [](InstanceRecord& r) -> int32_t& { return r.Print.FirstPage; });
    if (name == "PrintMaxPage") return InstanceLong(c, [](InstanceRecord& r) -> int32_t& { return r.Print.LastPage; });
    // Built once and shared by every control, so the entries capture nothing and receive the
    // control and job as arguments. The first of each pair is the answer without a file.
    static const std::map<std::string, std::pair<Variant, Body>> methods = {
        {"PrintView", {Variant(), [](KrtcustomCtrl& c, PrintJob& j, Invocation& call) {
                         return PrintView(c, j, call, 0);
                       }}},
        {"PrintViewPortrait", {Variant(), [](KrtcustomCtrl& c, PrintJob& j, Invocation& call) {
                                 return PrintView(c, j, call, 1);
                               }}},
        {"PrintViewLandScape", {Variant(), [](KrtcustomCtrl& c, PrintJob& j, Invocation& call) {
                                  return PrintView(c, j, call, 2);
                                }}},
        {"HpglCreatePlotFile", {Variant::I4(kNoFileOpen), [](KrtcustomCtrl& c, PrintJob&, Invocation& call) {
                                  return WritePlot(c, call);
                                }}},
        {"PrintSetJobName", {Variant(), [](KrtcustomCtrl&, PrintJob& j, Invocation& call) {
                               j.SetJobName(Text(call));
                               return Variant();
                             }}},
        {"PrintShowPrinter", {Variant::I4(kNoFileOpen), [](KrtcustomCtrl&, PrintJob& j, Invocation&) {
                                return Variant::I4(j.ShowPrinterDialog());
                              }}},
        {"PrintSetPaperSize", {Variant::I4(kNoFileOpen), [](KrtcustomCtrl&, PrintJob& j, Invocation& call) {
                                 // A missing argument is passed on as code 0.
                                 const int code = call.arg_count() > 0 ? platform::VariantToLong(call.arg(0)) : 0;
                                 return Variant::I4(j.SetPaperSize(code));
                               }}},
        {"PrintSetDefaultPrinter",
         {Variant::I4(kNoFileOpen), [](KrtcustomCtrl& c, PrintJob& j, Invocation& call) {
            const std::string name = Text(call);
            const int result = j.SetPrinter(name.c_str());
            // Another printer may have another page, so the kept size is read again, whatever
            // SetPrinter returned.
            KeepPageSize(c, j);
            return Variant::I4(result);
          }}},
        {"PrintSetHDC", {Variant::I4(kNoFileOpen), [](KrtcustomCtrl&, PrintJob& j, Invocation& call) {
                           const uint32_t value = call.arg_count() > 0
                                                      ? static_cast<uint32_t>(platform::VariantToLong(call.arg(0)))
                                                      : 0;
                           const platform::DcHandle dc = platform::DcHandle::From(platform::GdiObject(value));
                           // A null or invalid handle leaves the job's device context alone, and
                           // the script gets 0 either way.
                           if (dc && platform::IsValidObject(dc)) j.SetDC(dc);
                           return Variant::I4(0);
                         }}},
        {"PrintGetMaxSizeInMillimeters", {Variant::I4(0), [](KrtcustomCtrl& c, PrintJob& j, Invocation&) {
                                            // The size is not the result: the script reads it from
                                            // PrintWidth and PrintHeight afterwards.
                                            KeepPageSize(c, j);
                                            return Variant::I4(0);
                                          }}},
        {"PrintGetInfoByWidth", {Variant::R8(kNoFileOpen), [](KrtcustomCtrl&, PrintJob& j, Invocation& call) {
                                   const double w = call.arg_count() > 0 ? platform::VariantToDouble(call.arg(0)) : 0;
                                   // The same call as the print itself but in layout mode, with
                                   // the width given and the height left null. The result is a
                                   // double, so the code for no file is one too.
                                   return Variant::R8(j.PrintAtSize(&w, nullptr, kRenderLayout));
                                 }}},
        {"PrintGetInfoByHeight", {Variant::R8(kNoFileOpen), [](KrtcustomCtrl&, PrintJob& j, Invocation& call) {
                                    const double h = call.arg_count() > 0 ? platform::VariantToDouble(call.arg(0)) : 0;
                                    // Mirror of PrintGetInfoByWidth: here the height is given and
                                    // the width left null.
                                    return Variant::R8(j.PrintAtSize(nullptr, &h, kRenderLayout));
                                  }}},
    };
    const auto it = methods.find(name);
    if (it == methods.end()) return MemberBodies{};
    return Method(c, it->second.first, it->second.second);
  }
};

MemberBodies PrintMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  return PrintMembers::Find(control, name);
}

}  // namespace krt::control
