// The print members: the printer of the instance's print job, the size a print takes, and the
// print of the current view itself, in millimetres as the control keeps them.
#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "control/krtcustom_ctrl.h"
#include "control/view_members.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/print_job.h"
#include "platform/automation/converters.h"
#include "platform/automation/errors.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

struct PrintMembers {
  using Body = std::function<Variant(KrtcustomCtrl&, PrintJob&, Invocation&)>;

  static PrintJob* JobOf(KrtcustomCtrl& c) {
    c.BindInstance();
    if (c.IsFileOpen(c.instance_index_) == 0) return nullptr;
    InstanceRecord* r = GetInstanceRecord(c.instance_index_);
    return r ? r->Printing.get() : nullptr;
  }

  static MemberBodies Method(KrtcustomCtrl& c, Variant without_file, Body body) {
    MemberBodies b;
    b.method_or_get = [&c, without_file, body](Invocation& call) {
      PrintJob* job = JobOf(c);
      if (!job) return without_file;
      return body(c, *job, call);
    };
    return b;
  }

  static std::string Text(Invocation& call) {
    std::string text;
    if (call.arg_count() > 0) platform::VariantToString(call.arg(0), &text);
    return text;
  }

  static void KeepPageSize(KrtcustomCtrl& c, PrintJob& job) {
    int w = 0, h = 0;
    job.GetMaxSize(&w, &h);
    c.props_.PrintWidth = w;
    c.props_.PrintHeight = h;
  }

  static Variant PrintView(KrtcustomCtrl& c, PrintJob& job, Invocation& call, int orientation) {
    int page_w = 0, page_h = 0;
    job.GetMaxSize(&page_w, &page_h);
    if (orientation) {
      job.SetOrientation(orientation);
      job.GetMaxSize(&page_w, &page_h);
    }
    double w = c.props_.PrintWidth, h = c.props_.PrintHeight;
    if (w == 0 && h == 0) w = page_w, h = page_h;
    if (w < 0) {
      call.errors().Raise(platform::kBadArgumentError, "PrintWidth out of range");
      return Variant();
    }
    if (h < 0) {
      call.errors().Raise(platform::kBadArgumentError, "PrintHeight out of range");
      return Variant();
    }
    InstanceRecord* r = GetInstanceRecord(c.instance_index_);
    const std::string& label = c.props_.PrintLabel;
    const size_t n = std::min(label.size(), sizeof r->Print.Label - 1);
    label.copy(r->Print.Label, n);
    r->Print.Label[n] = 0;
    job.PrintAtSize(&w, nullptr, kRenderPrint);
    c.InvalidateControl();
    return Variant();
  }

  static MemberBodies Pages(KrtcustomCtrl& c, bool down) {
    MemberBodies b;
    b.method_or_get = [&c, down](Invocation&) {
      PrintJob* job = JobOf(c);
      if (!job) return Variant::I4(kNoFileOpen);
      return Variant::I4(down ? job->pagesDown : job->pagesAcross);
    };
    b.put = [](Invocation&) { return Variant(); };
    return b;
  }

  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    if (name == "PrintGetXPages") return Pages(c, false);
    if (name == "PrintGetYPages") return Pages(c, true);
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
        {"PrintSetJobName", {Variant(), [](KrtcustomCtrl&, PrintJob& j, Invocation& call) {
                               j.SetJobName(Text(call));
                               return Variant();
                             }}},
        {"PrintShowPrinter", {Variant::I4(kNoFileOpen), [](KrtcustomCtrl&, PrintJob& j, Invocation&) {
                                return Variant::I4(j.ShowPrinterDialog());
                              }}},
        {"PrintSetPaperSize", {Variant::I4(kNoFileOpen), [](KrtcustomCtrl&, PrintJob& j, Invocation& call) {
                                 const int code = call.arg_count() > 0 ? platform::VariantToLong(call.arg(0)) : 0;
                                 return Variant::I4(j.SetPaperSize(code));
                               }}},
        {"PrintSetDefaultPrinter",
         {Variant::I4(kNoFileOpen), [](KrtcustomCtrl& c, PrintJob& j, Invocation& call) {
            const std::string name = Text(call);
            const int result = j.SetPrinter(name.c_str());
            KeepPageSize(c, j);
            return Variant::I4(result);
          }}},
        {"PrintSetHDC", {Variant::I4(kNoFileOpen), [](KrtcustomCtrl&, PrintJob& j, Invocation& call) {
                           const uint32_t value = call.arg_count() > 0
                                                      ? static_cast<uint32_t>(platform::VariantToLong(call.arg(0)))
                                                      : 0;
                           const platform::DcHandle dc = platform::DcHandle::From(platform::GdiObject(value));
                           if (dc && platform::IsValidObject(dc)) j.SetDC(dc);
                           return Variant::I4(0);
                         }}},
        {"PrintGetMaxSizeInMillimeters", {Variant::I4(0), [](KrtcustomCtrl& c, PrintJob& j, Invocation&) {
                                            KeepPageSize(c, j);
                                            return Variant::I4(0);
                                          }}},
        {"PrintGetInfoByWidth", {Variant::R8(kNoFileOpen), [](KrtcustomCtrl&, PrintJob& j, Invocation& call) {
                                   const double w = call.arg_count() > 0 ? platform::VariantToDouble(call.arg(0)) : 0;
                                   return Variant::R8(j.PrintAtSize(&w, nullptr, kRenderLayout));
                                 }}},
        {"PrintGetInfoByHeight", {Variant::R8(kNoFileOpen), [](KrtcustomCtrl&, PrintJob& j, Invocation& call) {
                                    const double h = call.arg_count() > 0 ? platform::VariantToDouble(call.arg(0)) : 0;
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
