// A user answering the "Place TextNode" dialogs of a test, one answer a dialog: the lines typed
// into its edit (Enter between them), then OK; with no answer left, Cancel. What each dialog's
// caption read is kept. The observer goes with the object.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "tests/support/dialog_input.h"
#include "tests/support/text_edit_answers.h"

namespace krt::test {

class TextNodeAnswers {
 public:
  TextNodeAnswers() : TextNodeAnswers(std::vector<std::string>{}) {}
  explicit TextNodeAnswers(std::vector<std::string> answers) {
    Queue() = std::deque<std::string>(answers.begin(), answers.end());
    Captions().clear();
    platform::SetDialogShownObserver([](platform::Window d) {
      const platform::DialogTemplate* t = platform::DialogTemplateOf(d);
      if (!t || t->name != "TnodeDlgBox") return;
      Captions().push_back(platform::GetWindowText(d));
      if (Queue().empty()) {
        ClickMiddle(platform::GetDlgItem(d, platform::IDCANCEL));
        return;
      }
      std::string typed;
      for (char c : Queue().front())
        if (c != '\r') typed += c == '\n' ? '\r' : c;
      Queue().pop_front();
      TypeInto(d, 101, typed);
      ClickMiddle(platform::GetDlgItem(d, 10234));
    });
  }
  ~TextNodeAnswers() { platform::SetDialogShownObserver(nullptr); }
  TextNodeAnswers(const TextNodeAnswers&) = delete;
  TextNodeAnswers& operator=(const TextNodeAnswers&) = delete;

  // One more answer, for the next dialog that shows.
  static void Add(const std::string& text) { Queue().push_back(text); }
  static std::vector<std::string>& Captions() {
    static std::vector<std::string> captions;
    return captions;
  }

 private:
  static std::deque<std::string>& Queue() {
    static std::deque<std::string> queue;
    return queue;
  }
};

}  // namespace krt::test
