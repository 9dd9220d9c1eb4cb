// Typing into a dialog's edit, and a user answering the "Edit Text" dialogs of a test, one answer a dialog: the text typed into
// its edit, then OK; with no answer left, Cancel. The observer goes with the object.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "tests/support/dialog_input.h"

namespace krt::test {

// Replaces the edit's text by typing: a click into it, Ctrl+A, Backspace, then each character.
inline void TypeInto(platform::Window dialog, int id, const std::string& text) {
  ClickMiddle(platform::GetDlgItem(dialog, id));
  for (unsigned char c : std::string("\x01\b") + text) {
    platform::InjectChar(c);
    platform::PumpMessages();
  }
}

class TextEditAnswers {
 public:
  explicit TextEditAnswers(std::vector<std::string> answers) {
    Queue() = std::deque<std::string>(answers.begin(), answers.end());
    Shown().clear();
    platform::SetDialogShownObserver([](platform::Window d) {
      const platform::DialogTemplate* t = platform::DialogTemplateOf(d);
      if (!t || t->name != "TextEditDlgBox") return;
      Shown().push_back(platform::GetDlgItemText(d, 101));
      if (Queue().empty()) {
        ClickMiddle(platform::GetDlgItem(d, platform::IDCANCEL));
        return;
      }
      platform::SetDlgItemText(d, 101, Queue().front());
      Queue().pop_front();
      ClickMiddle(platform::GetDlgItem(d, 10234));
    });
  }
  ~TextEditAnswers() { platform::SetDialogShownObserver(nullptr); }
  TextEditAnswers(const TextEditAnswers&) = delete;
  TextEditAnswers& operator=(const TextEditAnswers&) = delete;

  // What each dialog's edit held as it showed.
  static std::vector<std::string>& Shown() {
    static std::vector<std::string> shown;
    return shown;
  }

 private:
  static std::deque<std::string>& Queue() {
    static std::deque<std::string> queue;
    return queue;
  }
};

}  // namespace krt::test
