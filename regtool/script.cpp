/*
 * Drives the form from a text file without a display. Each line becomes injected keys or clicks,
 * or a reply queued for a later dialog, while boxes, help requests and the final rows are written
 * to the output. Replies are taken in order when a dialog asks, so a script has to queue them
 * before the click that opens it. Windowing must be up before ScriptRun is built and stay up until
 * it is destroyed.
 */
#include "regtool/script.h"

#include <deque>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "regtool/registry_ext.h"
#include "regtool/string_grid.h"

namespace quilla {

using namespace platform;

namespace {

class ScriptRun {
 public:
  ScriptRun(std::ostream& out) : out_(out) {
    // The responders capture this, so the object must stay in place while they are set. Each box
    // is printed before an answer is sought; with none queued the reply is 0, which is none of the
    // answers a script can give.
    SetMessageBoxResponder([this](const MessageBoxRequest& request) {
      out_ << "box: " << request.text << "\n";
      if (answers_.empty()) return 0;
      int answer = answers_.front();
      answers_.pop_front();
      return answer;
    });
    // An empty queue and a queued cancel both refuse the dialog, but the latter uses up its entry.
    // A path is passed on unchecked, which lets a script reach the form's own "File not found"
    // box.
    SetOpenFileResponder([this](OpenFileRequest* request) {
      if (files_.empty()) return false;
      std::optional<std::string> file = files_.front();
      files_.pop_front();
      if (!file) return false;
      request->fileName = *file;
      return true;
    });
    form_ = TForm1::Create([this](const std::string& path) { out_ << "open " << path << "\n"; });
    if (form_) {
      ShowWindow(form_->Form1, SW_SHOW);
      PumpMessages();
    }
  }
  ~ScriptRun() {
    // The form goes first, while the queues and responders it may call still exist. The responders
    // are then cleared because they point to this object.
    form_.reset();
    SetMessageBoxResponder(nullptr);
    SetOpenFileResponder(nullptr);
  }

  bool ok() const { return form_ != nullptr; }

  // "" when the line ran, else what is wrong with it.
  std::string Run(const std::string& line) {
    // Splits at the first space, so "cell 0 a b" leaves "0 a b" as the rest. A bare "edit" has an
    // empty rest and clears the field.
    size_t space = line.find(' ');
    std::string action = line.substr(0, space);
    std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (action == "cell") return Cell(rest);
    if (action == "edit") {
      TypeInto(form_->Edit1, rest);
      return "";
    }
    if (action == "click") return Click(rest);
    if (action == "menu") {
      if (rest != "Help") return "no menu item \"" + rest + "\"";
      ChooseMenuBarItem(form_->Form1, kHelp1Id);
      PumpMessages();
      return "";
    }
    if (action == "answer") {
      if (rest == "ok") answers_.push_back(IDOK);
      else if (rest == "yes") answers_.push_back(IDYES);
      else if (rest == "no") answers_.push_back(IDNO);
      else return "an answer is ok, yes or no";
      return "";
    }
    if (action == "file") {
      if (rest.empty()) return "file needs a path or cancel";
      // A file really named cancel can be given as "./cancel".
      files_.push_back(rest == "cancel" ? std::nullopt : std::optional<std::string>(rest));
      return "";
    }
    return "unknown action \"" + action + "\"";
  }

  void PrintRows() {
    out_ << "rows: ";
    // Cells "a", "b" and "" print as "rows: a|b|".
    for (int row = 0; row < GridRowCount(form_->StringGrid1); ++row)
      out_ << (row ? "|" : "") << GridCell(form_->StringGrid1, row);
    out_ << "\n";
  }

 private:
  // Pumping after each half lets the form finish with the press before the release arrives.
  static void Key(int key) {
    InjectKey(key, true);
    PumpMessages();
    InjectKey(key, false);
    PumpMessages();
  }

  // Whatever the window holds is selected and typed over, key by key.
  static void TypeText(const std::string& text) {
    InjectChar(0x01);  // Ctrl+A
    PumpMessages();
    Key(VK_DELETE);
    // Unsigned, so that bytes from 0x80 up do not turn negative when widened.
    for (unsigned char c : text) {
      InjectChar(c);
      PumpMessages();
    }
  }

  static void TypeInto(Window w, const std::string& text) {
    SetFocus(w);
    PumpMessages();
    TypeText(text);
  }

  std::string Cell(const std::string& rest) {
    size_t space = rest.find(' ');
    std::string number = rest.substr(0, space);
    std::string text = space == std::string::npos ? std::string() : rest.substr(space + 1);
    // Nine digits at most, 999999999, fit an int, so stoi cannot throw.
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
      return "cell needs a row number";
    int row = std::stoi(number);
    Window grid = form_->StringGrid1;
    if (row >= GridRowCount(grid)) return "the grid has no row " + number;
    // Selection and focus come first because the keys that follow go to whichever window has the
    // focus.
    SelectGridRow(grid, row);
    SetFocus(grid);
    PumpMessages();
    Key(VK_RETURN);  // edit the selected cell
    TypeText(text);
    Key(VK_RETURN);  // and keep it
    return "";
  }

  std::string Click(const std::string& caption) {
    for (Window b : {form_->Button1, form_->Button2, form_->Button3, form_->Button4, form_->Button5}) {
      if (GetWindowText(b) != caption) continue;
      Rect r;
      GetWindowRect(b, &r);
      // Screen coordinates, as GetWindowRect gives them.
      Point centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      InjectMouseButton(1, true, centre);
      PumpMessages();
      InjectMouseButton(1, false, centre);
      PumpMessages();
      return "";
    }
    return "no button \"" + caption + "\"";
  }

  std::ostream& out_;
  std::unique_ptr<TForm1> form_;
  std::deque<int> answers_;
  std::deque<std::optional<std::string>> files_;
};

}  // namespace

int RunScript(const std::string& path, std::ostream& out, std::ostream& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "quilla_ext: cannot read the script " << path << "\n";
    return 1;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Empty lines are kept here and skipped later, so that i + 1 stays the line number in the
    // file.
    lines.push_back(line);
  }
  if (in.bad()) {
    err << "quilla_ext: cannot read the script " << path << "\n";
    return 1;
  }
  InitializeWindowing(Backend::kHeadless);
  int status = 0;
  {
    // The inner scope destroys the run, and the form with it, before windowing is shut down.
    ScriptRun run(out);
    if (!run.ok()) {
      err << "quilla_ext: the form could not be built\n";
      status = 1;
    }
    // Stops at the first bad line with status 2; the rows are then not printed.
    for (size_t i = 0; status == 0 && i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      std::string problem = run.Run(lines[i]);
      if (!problem.empty()) {
        err << "quilla_ext: " << path << ":" << i + 1 << ": " << problem << "\n";
        status = 2;
      }
    }
    if (status == 0) run.PrintRows();
  }
  ShutdownWindowing();
  return status;
}

}  // namespace quilla
