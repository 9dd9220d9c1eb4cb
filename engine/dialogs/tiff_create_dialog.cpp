// The TIFF export dialog: the view written as a group 4 TIFF of a typed width, the file chosen
// with the create-file chooser in the folder of the last export.
#include <cstdlib>
#include <string>

#include "engine/attachments/raster_writers.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/registry_key.h"
#include "engine/core/text_util.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_services.h"
#include "engine/dialogs/precision_input.h"
#include "engine/dialogs/view_bitmap.h"
#include "engine/tools/content_trust.h"
#include "platform/dialogs/dialogs.h"

namespace krt {

namespace p = platform;

namespace {

constexpr int kWidthEdit = 1000, kCreate = 1095, kProgress = 1096, kStatus = 1097;
constexpr size_t kWidthChars = 64;  // 63 characters read
constexpr int kProgressTop = 100;
constexpr char kCommonKey[] = "SOFTWARE\\Morvane Works\\Common";
constexpr char kExportDirValue[] = "ExportDir";

// The dialog's instance, kept from WM_INITDIALOG (one export dialog at a time).
int& DialogInstance() {
  static int instance = -1;
  return instance;
}

void LinkProgressBar(int instance, p::Window bar) {
  if (InstanceRecord* r = GetInstanceRecord(instance)) r->ProgressWindow = bar;
}

void Create(p::Window dialog) {
  const int instance = DialogInstance();
  std::string path;
  const long width = std::strtol(p::GetDlgItemText(dialog, kWidthEdit, kWidthChars).c_str(), nullptr, 10);
  if (width <= 0) {
    HostShowError(instance, "invalid width");
    return;
  }
  RegistryKey common(kRegistryCurrentUser, kCommonKey);
  std::string folder;
  common.GetString(kExportDirValue, folder);
  if (ChooseNewFileName(dialog, kKindTiff, &path, folder) != 0) return;
  // The chooser's answer is a path like any other the work is given: it must lie where writing is allowed.
  if (!PathAllowed(instance, path)) return;

  const p::Window bar = p::GetDlgItem(dialog, kProgress);
  p::SetDlgItemText(dialog, kStatus, "Processing");
  p::ShowWindow(bar, p::SW_SHOW);
  p::SendMessage(bar, p::PBM_SETPOS, 0, 0);
  LinkProgressBar(instance, bar);
  const int written = CreateViewTiffG4(instance, path.c_str(), static_cast<int32_t>(width), 0);
  LinkProgressBar(instance, p::Window());
  p::ShowWindow(bar, p::SW_HIDE);
  if (written != 0) {
    // Nothing was written: the status does not say it was.
    p::SetDlgItemText(dialog, kStatus, "");
    HostShowError(instance, "Cannot create " + path);
    return;
  }
  common.SetString(kExportDirValue, GetDirectoryPart(path));
  p::SetDlgItemText(dialog, kStatus, "Complete");
}

}  // namespace

p::LRESULT TiffCreateDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  switch (message) {
    case p::WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
      DialogInstance() = request ? request->Instance : -1;
      const p::Window bar = p::GetDlgItem(dialog, kProgress);
      p::SendMessage(bar, p::PBM_SETRANGE, 0, p::MakeLParam(0, kProgressTop));
      p::ShowWindow(bar, p::SW_HIDE);
      TranslateDialogTexts(dialog);
      return 1;
    }
    case p::WM_COMMAND:
      switch (p::LowWord(wParam)) {
        case p::IDCANCEL:
          LinkProgressBar(DialogInstance(), p::Window());
          DialogInstance() = -1;
          p::EndDialog(dialog, 0);
          return 1;
        case kCreate: Create(dialog); return 1;
        default: return 0;
      }
  }
  return 0;
}

}  // namespace krt
