/*
 * Hosts one control from a loadable module and either lists its members or runs a script against
 * it. RunControlCommand reads the arguments, starts windowing when a window is wanted, installs
 * the dialog answers and goes on to PrintMembers or RunScript. RunScript checks the dialog steps
 * and the script before Embedding::Start creates the control, then passes lines to RunLine, which
 * invokes members by name. Results and events go to stdout, diagnostics and dialog reports to
 * stderr. Downloads the control asks its site for end up in DownloadToCache, whose folder lasts as
 * long as the process.
 */
#include "hosts/container/control_host.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hosts/container/control_script.h"
#include "hosts/container/dialog_steps.h"
#include "platform/automation/control.h"
#include "platform/dialogs/dialogs.h"
#include "platform/net/http.h"
#include "platform/system/environment.h"
#include "platform/window/window.h"

namespace krtview {

namespace {

constexpr char kControlClass[] = "{6D2A0F4E-93B1-4C57-A8E2-1F0B7C5D3A96}";
constexpr char kModuleName[] = "libKRTCUSTOM.so";
constexpr char kPageClass[] = "KrtviewPage";
constexpr int16_t kZoomFitAll = 7;

using platform::MemberInfo;
using platform::MemberKind;
using platform::Variant;

// A declared type name wins over the variant type. Types outside the switch are listed as "void",
// so a new VT_ value needs a case here to show up in the listing.
std::string TypeName(platform::VarType type, const std::string& type_name) {
  if (!type_name.empty()) return type_name;
  switch (type) {
    case platform::VT_I2: return "short";
    case platform::VT_I4: return "long";
    case platform::VT_R8: return "double";
    case platform::VT_BOOL: return "BOOL";
    case platform::VT_BSTR: return "BSTR";
    case platform::VT_COLOR: return "OLE_COLOR";
    case platform::VT_VARIANT: return "VARIANT";
    default: return "void";
  }
}

// A required VT_I2 parameter Index and an optional VT_BSTR parameter Name give
// "Index:short,Name:BSTR?". The type name is passed empty, so parameters are listed by variant
// type alone.
std::string ParamList(const std::vector<platform::ParamInfo>& params) {
  std::string out;
  for (const platform::ParamInfo& p : params) {
    if (!out.empty()) out += ",";
    out += p.name + ":" + TypeName(p.type, "") + (p.optional ? "?" : "");
  }
  return out;
}

// KRT_CONTROL replaces the whole path, file name included, not just the folder. Otherwise folder
// and name are joined as they are, so the separator has to come with ModuleDirectory().
std::string ModulePath() {
  const std::string chosen = platform::EnvironmentValue("KRT_CONTROL");
  return chosen.empty() ? platform::ModuleDirectory() + kModuleName : chosen;
}

// Prints tab-separated lines of dispid, name, kind, parameters, type, help and build state;
// members come first, in table order, and events last.
void PrintMembers(platform::Control& control) {
  const platform::MemberTable& table = control.members();
  auto line = [](int dispid, const std::string& name, const char* kind, const std::string& params,
                 const std::string& type, const std::string& help, bool built) {
    std::printf("%d\t%s\t%s\t%s\t%s\t%s\t%s\n", dispid, name.c_str(), kind, params.c_str(), type.c_str(),
                help.c_str(), built ? "built" : "not built");
  };
  for (const MemberInfo& m : table.members()) {
    // A put gets no line of its own; the line of the matching get stands for the pair.
    if (m.kind == MemberKind::kPropertyPut || m.kind == MemberKind::kIndexedPropertyPut) continue;
    const bool indexed = m.kind == MemberKind::kIndexedPropertyGet;
    const char* kind = m.kind == MemberKind::kMethod ? "method" : indexed ? "indexed" : "property";
    // A get and its put share one dispid, so the kind is needed to tell them apart. A read-only
    // property finds no put.
    const MemberInfo* put = table.Find(m.dispid, indexed ? MemberKind::kIndexedPropertyPut : MemberKind::kPropertyPut);
    // A property counts as built only when both halves are: a built get with an unbuilt put prints
    // "not built", while a property with no put is judged by its get alone.
    const bool built = m.built && (m.kind == MemberKind::kMethod || !put || put->built);
    const std::string params = m.kind == MemberKind::kPropertyGet ? "" : ParamList(m.params);
    const std::string type = TypeName(m.type, m.type_name);
    line(m.dispid, m.name, kind, params, type, m.help, built);
    // Aliases repeat the member's dispid and details, so that a reader searching for either name
    // finds a full line.
    for (const std::string& alias : m.aliases) line(m.dispid, alias, "alias", params, type, m.help, built);
  }
  for (const platform::EventInfo& e : control.connection().events().events())
    line(e.dispid, e.name, "event", ParamList(e.params), "void", "", true);
}

// Error details raised with the call take precedence over the bare result code, for the number as
// well as the text. The fixed texts serve only calls that failed without such details.
std::string ErrorText(const platform::InvokeResult& r, uint32_t* code) {
  if (r.error) {
    *code = static_cast<uint32_t>(r.error->code);
    return r.error->text;
  }
  *code = static_cast<uint32_t>(r.hr);
  switch (r.hr) {
    case platform::DISP_E_UNKNOWNNAME: return "Unknown name";
    case platform::DISP_E_MEMBERNOTFOUND: return "Member not found";
    case platform::DISP_E_BADPARAMCOUNT: return "Wrong number of arguments";
    case platform::DISP_E_TYPEMISMATCH: return "Type mismatch";
    case platform::DISP_E_OVERFLOW: return "Overflow";
    case platform::DISP_E_PARAMNOTFOUND: return "Argument not optional";
    case platform::E_INVALIDARG: return "Invalid argument";
    default: return "Call failed";
  }
}

// The queue is drained before the deadline is looked at, so PumpFor(0) still handles what is
// pending once. A slow message handler makes the wait longer than asked, never shorter.
void PumpFor(int64_t ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  platform::Message msg;
  do {
    while (platform::PeekMessage(&msg, platform::Window(), 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(msg);
    // Gives up the processor between rounds; without it the loop would spin at full load for the
    // whole wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < until);
}

// The container's grant to the control's scripts: they are the user's own, and may name the
// working directory and each folder named by --allow.
class ScriptSite : public platform::ControlSite {
 public:
  explicit ScriptSite(std::vector<std::string> roots) : roots_(std::move(roots)) {}
  bool AmbientTrustedContent() override { return true; }
  std::vector<std::string> GrantedRoots() override { return roots_; }
  // The control is handed the path of a local file rather than the bytes; an empty optional tells
  // it that there is no file.
  std::optional<std::string> DownloadToCacheFile(std::string_view url) override { return DownloadToCache(url); }

 private:
  std::vector<std::string> roots_;
};

// Name.Field: the property's object, then its field read or written.
void RunFieldLine(platform::Control& control, ScriptLine& line) {
  const std::string what = line.name + "." + line.field;
  std::vector<Variant> none;
  // The object is fetched anew for each line, so a script can replace the property between two
  // field lines.
  const platform::InvokeResult r = control.InvokeByName(line.name, platform::DISPATCH_PROPERTYGET, none);
  platform::HResult hr = r.hr;
  Variant value;
  // A property may be read successfully and still hold no object. That is turned into a type
  // mismatch here, because the next step calls through the object pointer.
  if (hr == platform::S_OK && !r.value.object()) hr = platform::DISP_E_TYPEMISMATCH;
  if (hr == platform::S_OK) {
    // args[0] exists for a put because ParseLine refuses a field line with anything but one value
    // after the equals sign.
    hr = line.kind == ScriptLine::Kind::kPut ? r.value.object()->PutProperty(line.field, line.args[0])
                                             : r.value.object()->GetProperty(line.field, &value);
  }
  if (hr != platform::S_OK) {
    uint32_t code = 0;
    // The failure may come from the field and not from the property read, so a copy of the result
    // carries the code of the step that failed into ErrorText.
    platform::InvokeResult failed = r;
    failed.hr = hr;
    const std::string text = ErrorText(failed, &code);
    std::printf("%s !! 0x%08X %s\n", what.c_str(), code, FormatValue(Variant::Str(text)).c_str());
  } else {
    std::printf("%s -> %s\n", what.c_str(), FormatValue(value).c_str());
  }
  // Stdout is buffered when it is a pipe; flushing here lets a reader see this result before the
  // next line runs, and keeps it in step with what goes to stderr.
  std::fflush(stdout);
}

// Runs one parsed line: a wait, a field access or a plain invoke. A failure is printed and nothing
// is returned, so the script goes on with its next line.
void RunLine(platform::Control& control, ScriptLine& line) {
  if (line.kind == ScriptLine::Kind::kWait) {
    // A wait is where the user's hand of the --dialog view block acts on the view.
    RunViewSteps(control.window());
    PumpFor(line.wait_ms);
    // Comes after the pump, since a dialog opened during the wait is only up once its messages
    // have been handled.
    RunWindowSteps();
    return;
  }
  if (!line.field.empty()) {
    RunFieldLine(control, line);
    return;
  }
  // A script writes a method call and a property read alike, so both flags are passed and the
  // control's own table decides which it is.
  const platform::InvokeFlags flags = line.kind == ScriptLine::Kind::kPut
                                          ? platform::DISPATCH_PROPERTYPUT
                                          : platform::DISPATCH_METHOD | platform::DISPATCH_PROPERTYGET;
  const platform::InvokeResult r = control.InvokeByName(line.name, flags, line.args);
  if (r.hr != platform::S_OK) {
    uint32_t code = 0;
    const std::string text = ErrorText(r, &code);
    std::printf("%s !! 0x%08X %s\n", line.name.c_str(), code, FormatValue(Variant::Str(text)).c_str());
  } else {
    std::printf("%s -> %s\n", line.name.c_str(), FormatValue(r.value).c_str());
  }
  // Array arguments are printed as they stand after the call, which shows what the control wrote
  // into them. A call given [1,2] that leaves it alone adds the line "[1,2]". This happens after a
  // failed call too.
  for (const Variant& a : line.args)
    if (a.array_target()) std::printf("%s\n", FormatValue(a).c_str());
  std::fflush(stdout);
}

// Sets a property silently: the result is dropped, so a refused value neither prints nor stops the
// run. Settings whose outcome the user should see go through RunLine instead.
void Put(platform::Control& control, const char* name, Variant value) {
  std::vector<Variant> args{std::move(value)};
  control.InvokeByName(name, platform::DISPATCH_PROPERTYPUT, args);
}

// Only a successful call that yields the long value 1 counts as open; a failure or a value of
// another type reads as not open.
bool FileIsOpen(platform::Control& control) {
  std::vector<Variant> none;
  const platform::InvokeResult r =
      control.InvokeByName("IsFileOpen", platform::DISPATCH_PROPERTYGET | platform::DISPATCH_METHOD, none);
  return r.hr == platform::S_OK && r.value.i4().value_or(0) == 1;
}

// The steps of --dialog, read before anything starts; false after the line on stderr.
bool ReadDialogSteps(const std::string& path, std::vector<DialogSteps>* groups) {
  // No --dialog given is a success with no groups, not an error.
  if (path.empty()) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "krtview: cannot read dialog steps %s\n", path.c_str());
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  int bad = 0;
  std::string why;
  if (!ParseDialogSteps(text.str(), groups, &bad, &why)) {
    std::fprintf(stderr, "krtview: %s:%d: %s\n", path.c_str(), bad, why.c_str());
    return false;
  }
  return true;
}

// The page of --window: closing it ends the run.
platform::LRESULT WindowedPageProc(platform::Window w, uint32_t m, platform::WPARAM wp, platform::LPARAM lp) {
  if (m == platform::WM_DESTROY) platform::PostQuitMessage(0);
  return platform::DefWindowProc(w, m, wp, lp);
}

// Returns 2 when the dialog steps cannot be used or the script does not parse, 1 when the script
// cannot be read or the control does not load, and 0 otherwise. Script lines that fail leave the
// exit code at 0; they are told only in the output.
int RunScript(const std::string& design, const std::string& path, bool events,
              const std::vector<std::string>& allowed, int view, const std::string& dialog_path, bool windowed) {
  std::vector<DialogSteps> dialog_groups;
  if (!ReadDialogSteps(dialog_path, &dialog_groups)) return 2;
  WatchDialogs(std::move(dialog_groups), events && windowed);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "krtview: cannot read script %s\n", path.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<ScriptLine> lines;
  int bad = 0;
  std::string why;
  // The whole script is parsed before the control is loaded, so a typo in the last line is
  // reported before the first line has had any effect.
  if (!ParseScript(text.str(), &lines, &bad, &why)) {
    std::fprintf(stderr, "krtview: %s:%d: %s\n", path.c_str(), bad, why.c_str());
    return 2;
  }
  Embedding embedding;
  // The site has to be in place before Start, which passes it to the new control.
  embedding.site = std::make_unique<ScriptSite>(GrantedFolders(allowed));
  if (!embedding.Start(&why, windowed ? WindowedPageProc : platform::DefWindowProc, "krtview")) {
    std::fprintf(stderr, "krtview: cannot load the control: %s\n", why.c_str());
    return 1;
  }
  // The rectangle matches the 800 by 600 size Start gives the page. Without a page the control is
  // not activated, and the script runs all the same.
  if (embedding.page) embedding.control->InPlaceActivate(embedding.page, platform::Rect{0, 0, 800, 600});
  platform::Control& control = *embedding.control;
  if (windowed && embedding.page) platform::ShowWindow(embedding.page, platform::SW_SHOW);
  if (events) {
    // Connected before the design is opened, so that events raised by the opening are printed as
    // well.
    control.connection().Advise(
        [&control](platform::DispId dispid, std::span<Variant> args) { PrintEvent(control, dispid, args); });
  }
  if (!design.empty()) {
    // The design opens as a script's own first lines would open it, and is then shown and
    // fitted as a picture or the window shows it, so that the script starts from what a user
    // would see.
    Put(control, "ScrollBars", Variant::Bool(false));
    // These two go through RunLine, so their results are printed just like lines of the script.
    // The name has to be set first, as the function put after it acts on that file.
    ScriptLine name{0, ScriptLine::Kind::kPut, "DesignFile", "", {Variant::Str(design)}, 0};
    ScriptLine verb{0, ScriptLine::Kind::kPut, "DesignFileFunction", "", {Variant::I2(1)}, 0};
    RunLine(control, name);
    RunLine(control, verb);
    // A design that did not open skips the view and the fit, but the script still runs.
    if (FileIsOpen(control)) {
      // The command line counts views from 1 and the property from 0, so --view 3 puts 2. Without
      // --view the value is -1 and the control keeps its own choice.
      if (view > 0) Put(control, "ViewNum", Variant::I2(static_cast<int16_t>(view - 1)));
      Put(control, "Zoom", Variant::I2(kZoomFitAll));
      if (embedding.page) platform::ShowWindow(embedding.page, platform::SW_SHOW);
      // Paints and then handles what is queued, so the first script line meets a view that is
      // already drawn.
      platform::UpdateWindow(control.window());
      platform::PumpMessages();
    }
  }
  // Lines run strictly in order, and the queue is emptied between them, so effects a line posted
  // as messages are in place for the next one.
  for (ScriptLine& line : lines) {
    RunLine(control, line);
    // A modeless dialog the line opened shows, and its steps run, before the next line.
    platform::PumpMessages();
    RunWindowSteps();
  }
  // Without --window the run ends with the last line. With it, the loop below lasts until the page
  // is destroyed: WindowedPageProc then posts the quit message, on which GetMessage returns 0.
  if (!windowed) return 0;
  platform::Message m;
  while (platform::GetMessage(&m, platform::Window{}, 0, 0)) {
    // The control sees a message first; one it has consumed must not be dispatched too, or it
    // would be handled twice.
    if (control.PreTranslateMessage(m)) continue;
    platform::DispatchMessage(m);
  }
  return 0;
}

}  // namespace

// The order matters. The control's code lives in the module, so the control is released before the
// module goes, and the page it was shown in is destroyed between the two. The site is a member and
// dies after this body, so it is still there for the release.
Embedding::~Embedding() {
  if (control) control->Release();
  if (page) platform::DestroyWindow(page);
  module.reset();
}

// On failure, whatever was already created stays in the members and is taken down by the
// destructor, so the caller needs no cleanup of its own.
bool Embedding::Start(std::string* why, platform::WindowProc page_proc, const std::string& title) {
  module = platform::ControlModule::Load(ModulePath(), why);
  if (!module) return false;
  platform::ClassFactory* factory = nullptr;
  // The second call depends on the first: the factory pointer is only used once GetClassObject has
  // succeeded.
  if (module->GetClassObject(kControlClass, &factory) != platform::S_OK ||
      factory->CreateInstance(&control) != platform::S_OK) {
    *why = "the module creates no control";
    return false;
  }
  // Given before ResetState, so that the site is already connected when the state is set up. The
  // control gets a plain pointer; ownership stays with the Embedding.
  if (site) control->SetClientSite(site.get());
  control->ResetState();
  platform::WindowClass page_class;
  // The class is registered once per process and keeps the procedure of that first Start; a later
  // Start with another page_proc gets windows of the existing class.
  if (!platform::GetWindowClassInfo(kPageClass, &page_class)) {
    page_class.className = kPageClass;
    page_class.proc = page_proc;
    platform::RegisterWindowClass(page_class);
  }
  // A page that could not be created is not reported as a failure, which is why callers test page
  // before they activate or show it.
  page = platform::CreateWindowEx(0, kPageClass, title, platform::WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                                  platform::Window(), platform::Menu());
  return true;
}

void PrintEvent(platform::Control& control, platform::DispId dispid, std::span<Variant> args) {
  const platform::EventInfo* e = control.connection().events().Find(dispid);
  // An event whose dispid is not in the table is still printed, with its number in place of the
  // name, as in "event 12".
  std::string out = "event " + (e ? e->name : std::to_string(dispid));
  for (const Variant& a : args) out += " " + FormatValue(a);
  std::printf("%s\n", out.c_str());
  std::fflush(stdout);
}

int ButtonOfName(const std::string& name) {
  static const std::pair<const char*, int> kButtons[] = {
      {"ok", platform::IDOK},       {"cancel", platform::IDCANCEL}, {"abort", platform::IDABORT},
      {"retry", platform::IDRETRY}, {"ignore", platform::IDIGNORE}, {"yes", platform::IDYES},
      {"no", platform::IDNO}};
  // Names match in any mix of case, so "Yes" and "YES" both give IDYES. The cast to unsigned char
  // is needed because tolower is undefined for negative values.
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [text, id] : kButtons)
    if (lower == text) return id;
  return 0;
}

void AnswerDialogs(DialogAnswers answers, bool interactive) {
  // A user at the window answers what the command line leaves open, in the drawn dialogs.
  if (interactive && answers.buttons.empty()) platform::SetMessageBoxResponder(platform::ShowDrawnMessageBox);
  if (interactive && answers.save_paths.empty()) platform::SetOpenFileResponder(nullptr);
  // The control's popup menus are drawn for the user at the window; without one they are dismissed.
  if (interactive) platform::SetMenuResponder(platform::ShowDrawnPopupMenu);
  // Worked out before answers is moved from, as its lists cannot be relied on afterwards. With a
  // window, --answer yes and no --save-as, boxes is true and saves is false: boxes are answered
  // here and file dialogs are left to the user.
  const bool boxes = !interactive || !answers.buttons.empty(), saves = !interactive || !answers.save_paths.empty();
  // Both responders outlive this call and use up the same lists. Sharing the state also keeps a
  // copied responder from handing out an answer a second time.
  auto state = std::make_shared<DialogAnswers>(std::move(answers));
  if (boxes) platform::SetMessageBoxResponder([state](const platform::MessageBoxRequest& box) {
    int answer = 0;
    if (!state->buttons.empty()) {
      answer = state->buttons.front();
      state->buttons.erase(state->buttons.begin());
    } else {
      // Indexed by the button set of the box, in the standard order: OK, OK/Cancel,
      // Abort/Retry/Ignore, Yes/No/Cancel, Yes/No, Retry/Cancel.
      static const int kFirstButton[] = {platform::IDOK,  platform::IDOK,   platform::IDABORT,
                                         platform::IDYES, platform::IDYES, platform::IDRETRY};
      // The mask drops the icon and default-button bits. A Yes/No box with a question icon has
      // type 0x24, masks to 4 and is answered IDYES; a type beyond the table gets 0.
      const uint32_t type = box.type & platform::MB_TYPEMASK;
      answer = type < std::size(kFirstButton) ? kFirstButton[type] : 0;
    }
    std::fprintf(stderr, "krtview: box %s %s -> %d\n", FormatValue(Variant::Str(box.caption)).c_str(),
                 FormatValue(Variant::Str(box.text)).c_str(), answer);
    return answer;
  });
  if (saves) platform::SetOpenFileResponder([state](platform::OpenFileRequest* dialog) {
    // A save dialog is answered from the command line; an open dialog is the drawn one, which
    // --dialog steps may answer (headless, what they leave open is cancelled).
    bool chosen = false;
    if (dialog->save) {
      chosen = !state->save_paths.empty();
      if (chosen) {
        // The path goes back in the request itself; the return value only says whether one was
        // chosen.
        dialog->fileName = state->save_paths.front();
        state->save_paths.erase(state->save_paths.begin());
      }
    } else {
      chosen = platform::RunFileDialog(dialog);
    }
    std::fprintf(stderr, "krtview: %s dialog %s -> %s\n", dialog->save ? "save" : "open",
                 FormatValue(Variant::Str(dialog->title)).c_str(),
                 chosen ? FormatValue(Variant::Str(dialog->fileName)).c_str() : "cancel");
    return chosen;
  });
}

namespace {

// The cache folder, made on first use and removed with what it holds when krtview ends.
class CacheFolder {
 public:
  // The path is empty when nothing was downloaded, and then there is nothing to remove.
  ~CacheFolder() {
    if (!path_.empty()) platform::RemoveDirectoryTree(path_);
  }
  const std::string& Path() {
    // A failed creation leaves the path empty, so the next call tries again.
    if (path_.empty()) path_ = platform::CreatePrivateDirectory(platform::TempDirectory(), "krtview-cache-");
    return path_;
  }

 private:
  std::string path_;
};

// The last part of the URL's path, in letters, digits, '.', '-' and '_' only.
std::string CacheName(std::string_view url) {
  // The query and fragment go first, since a slash inside them would otherwise be taken for the
  // last one of the path.
  std::string path(url.substr(0, url.find_first_of("?#")));
  const size_t scheme = path.find("://");
  const size_t start = scheme == std::string::npos ? 0 : path.find('/', scheme + 3);
  path = start == std::string::npos ? "" : path.substr(start);
  std::string name = path.substr(path.rfind('/') + 1);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  // A name of dots alone, such as "..", would mean a folder and not a file.
  if (name.empty() || name.find_first_not_of('.') == std::string::npos) name = "download";
  return name;
}

// The download's limits: the user's own (30 s to connect, under 1 byte a second for 60 s ends
// it), but KRTVIEW_STALL_SECONDS may shorten the low-speed time, for a check that must not
// wait a minute. While it runs the windows are painted and Escape stops it; other input waits.
platform::HttpLimits DownloadLimits() {
  platform::HttpLimits limits;
  const std::string stall = platform::EnvironmentValue("KRTVIEW_STALL_SECONDS");
  char* end = nullptr;
  const long seconds = stall.empty() ? 0 : std::strtol(stall.c_str(), &end, 10);
  // The value must be a whole positive number below the present limit: with 60 seconds, "5" is
  // taken, while "5s", "0" and "90" change nothing.
  if (seconds > 0 && seconds < limits.low_speed_seconds && end && *end == '\0') limits.low_speed_seconds = seconds;
  limits.abort = [] {
    platform::Message m;
    // At most 16 paints are handled per call, so a window that keeps asking to be painted cannot
    // hold up the transfer.
    for (int n = 0; n < 16 && platform::PeekMessage(&m, platform::Window(), platform::WM_PAINT, platform::WM_PAINT,
                                                    platform::PM_REMOVE);
         ++n)
      platform::DispatchMessage(m);
    // The key is only looked at here, so one that is not Escape stays queued for the window.
    if (!platform::PeekMessage(&m, platform::Window(), platform::WM_KEYDOWN, platform::WM_KEYDOWN, platform::PM_NOREMOVE) ||
        m.wParam != platform::VK_ESCAPE)
      return false;
    // Now Escape is taken out, or the window would receive it as well once the download has ended.
    platform::PeekMessage(&m, platform::Window(), platform::WM_KEYDOWN, platform::WM_KEYDOWN, platform::PM_REMOVE);
    return true;
  };
  return limits;
}

}  // namespace

std::optional<std::string> DownloadToCache(std::string_view url) {
  // Built on the first call and destroyed at normal process exit, so paths handed out earlier stay
  // valid for the whole run.
  static CacheFolder cache;
  const std::string given(url);
  if (!platform::IsHttpUrl(given)) return std::nullopt;
  const platform::HttpReply reply = platform::HttpGet(given, "krtview", DownloadLimits());
  // An empty body is refused even with a 2xx status, as is a transfer that broke off part way.
  if (!reply.complete || reply.status < 200 || reply.status > 299 || reply.body.empty()) {
    std::fprintf(stderr, "krtview: cannot download %s: %s\n", given.c_str(),
                 reply.error.empty() ? ("the server answered " + std::to_string(reply.status)).c_str()
                                     : reply.error.c_str());
    return std::nullopt;
  }
  // The folder is first asked for after a good reply, so failed downloads leave nothing on disk.
  if (cache.Path().empty()) return std::nullopt;
  // A folder per download keeps the server's file name, which tells the file's kind.
  const std::string folder = platform::CreatePrivateDirectory(cache.Path(), "d");
  if (folder.empty()) return std::nullopt;
  const std::string file = folder + "/" + CacheName(url);
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(reply.body.data()), static_cast<std::streamsize>(reply.body.size()));
  // Closed before the check, because buffered data may fail to reach the disk only at this point.
  // A file that was not fully written is removed and not handed out.
  out.close();
  if (!out) {
    std::remove(file.c_str());
    return std::nullopt;
  }
  return file;
}

std::vector<std::string> GrantedFolders(const std::vector<std::string>& allowed) {
  std::vector<std::string> roots;
  // With the error code, an unreadable working directory does not throw; it is left out, and only
  // the --allow folders are granted.
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (!ec) roots.push_back(here.string());
  roots.insert(roots.end(), allowed.begin(), allowed.end());
  return roots;
}

int RunControlCommand(int argc, char** argv) {
  bool members = false, events = false, windowed = false;
  int view = -1;
  std::string script, design, dialog_steps;
  std::vector<std::string> allowed;
  DialogAnswers answers;
  // Words that fit no branch are passed over: an unknown option, an option whose value is lacking
  // at the end, or a second bare word after the design.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--answer") == 0 && i + 1 < argc) {
      const int button = ButtonOfName(argv[++i]);
      if (button == 0) {
        std::fprintf(stderr, "krtview: bad answer %s (want ok, cancel, yes, no, abort, retry or ignore)\n", argv[i]);
        return 2;
      }
      answers.buttons.push_back(button);
    } else if (std::strcmp(argv[i], "--save-as") == 0 && i + 1 < argc) {
      answers.save_paths.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--members") == 0) {
      members = true;
    } else if (std::strcmp(argv[i], "--events") == 0) {
      events = true;
    } else if (std::strcmp(argv[i], "--allow") == 0 && i + 1 < argc) {
      allowed.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--view") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      // The first test catches an empty argument, where strtol stops at the end without having
      // read a digit; the second catches trailing text, as in "3x".
      if (!*argv[i] || *end || n < 1 || n > 8) {
        std::fprintf(stderr, "krtview: bad view %s (want 1 to 8)\n", argv[i]);
        return 2;
      }
      view = static_cast<int>(n);
    } else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
      script = argv[++i];
    } else if (std::strcmp(argv[i], "--dialog") == 0 && i + 1 < argc) {
      dialog_steps = argv[++i];
    } else if (std::strcmp(argv[i], "--window") == 0) {
      windowed = true;
    } else if (argv[i][0] != '-' && design.empty()) {
      design = argv[i];
    }
  }
  // Returned before windowing or responders are touched, so the caller can carry on as if this
  // function had not been called.
  if (!members && script.empty()) return -1;
  if (windowed && !members) {
    std::string why;
    if (!platform::InitializeWindowing(platform::Backend::kX11, &why)) {
      std::fprintf(stderr, "krtview: no display for --window (%s)\n", why.c_str());
      return 1;
    }
  }
  // Installed once the backend is chosen: starting one forgets the responders.
  AnswerDialogs(std::move(answers), windowed);
  // --members wins over --script. Its Embedding gets no site, so the control is listed without any
  // granted folders or download service.
  if (members) {
    Embedding embedding;
    std::string why;
    if (!embedding.Start(&why, platform::DefWindowProc, "krtview")) {
      std::fprintf(stderr, "krtview: cannot load the control: %s\n", why.c_str());
      return 1;
    }
    if (embedding.page) embedding.control->InPlaceActivate(embedding.page, platform::Rect{0, 0, 800, 600});
    PrintMembers(*embedding.control);
    return 0;
  }
  return RunScript(design, script, events, allowed, view, dialog_steps, windowed);
}

}  // namespace krtview
