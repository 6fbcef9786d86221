#pragma once
// Drives the form's logic (TFormLogic) with no toolkit: a view that records what the logic shows
// in it, string lists as the panes, and the main thread's queue pumped while waiting.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <spawnlink/String.h>
#include <spawnlink/Strings.h>

#include "FormLogic.h"
#include "FormView.h"
#include "PaneSink.h"

namespace spawnlink::testing {

// The controls a view would hold, as plain values.
class TRecordingView : public demo::TFormView {
 public:
  String Edit1Text() const override { return edit1; }
  void SetEdit1Text(const String& Text) override {
    Touch();
    edit1 = Text;
  }
  String Edit2Text() const override { return edit2; }
  void SetEdit2Text(const String& Text) override {
    Touch();
    edit2 = Text;
  }
  String Edit3Text() const override { return edit3; }
  void SetButton1Caption(std::string_view Caption) override {
    Touch();
    button1_caption = std::string(Caption);
  }
  void SetComboBox1Enabled(bool Enabled) override {
    Touch();
    combo_enabled = Enabled;
  }
  void ShowPending(demo::TPaneStream Stream, const String& Text) override {
    Touch();
    pending[Index(Stream)] = Text;
    pending_log.push_back(Name(Stream) + " shows " + Text);
  }
  void ClearPending(demo::TPaneStream Stream) override {
    Touch();
    pending[Index(Stream)].reset();
    pending_log.push_back(Name(Stream) + " clears");
  }
  std::optional<String> ExecuteOpenDialog1() override {
    Touch();
    ++dialogs;
    return chosen_file;
  }
  void Close() override {
    Touch();
    ++closes;
  }

  String edit1, edit2, edit3;
  // As the form resource sets them up.
  std::string button1_caption = "実行";
  bool combo_enabled = true;
  // What the file dialog gives back; nothing: cancelled.
  std::optional<String> chosen_file;
  int dialogs = 0;
  int closes = 0;
  // The unfinished text each pane shows (StdOut, ErrOut), and every change of them in order
  // ("out shows TEXT", "err clears").
  std::optional<String> pending[2];
  std::vector<std::string> pending_log;
  // Every call that changed the view.
  int changes = 0;

 private:
  void Touch() { ++changes; }
  static std::size_t Index(demo::TPaneStream Stream) {
    return Stream == demo::TPaneStream::StdOut ? 0 : 1;
  }
  static std::string Name(demo::TPaneStream Stream) {
    return Stream == demo::TPaneStream::StdOut ? "out" : "err";
  }
};

// A pane's lines, in the order the logic and the runner appended them, and what the logic took
// back or set.
class TCountingLines : public demo::TPaneSink {
 public:
  void Add(const String& S) override { lines.push_back(S); }
  void DropLast(std::size_t Count) override {
    lines.resize(lines.size() - std::min(Count, lines.size()));
  }
  void Clear() override { lines.clear(); }
  void SetHistoryLimit(std::size_t Rows) override { history_limit = Rows; }
  std::vector<String> lines;
  std::size_t history_limit = 0;
};

class LogicDriver {
 public:
  LogicDriver() { logic.FormCreate(); }

  const std::vector<String>& Memo1() const { return memo1.lines; }
  const std::vector<String>& Memo2() const { return memo2.lines; }

  // Puts the program and its arguments into Edit1 and Edit3 and clicks "実行".
  void Start(const String& program, const std::vector<String>& arguments = {});

  bool WaitMemo1Count(std::size_t count);
  bool WaitMemo2Count(std::size_t count);
  bool WaitMemo1Has(const String& line);
  // Until the run has ended and the view shows the idle look after the exit line.
  bool WaitRunEnded();

  // "GetText[PrcessID:<id of the last child>]: " + text
  String GetText(const String& text) const;

  TRecordingView view;
  TCountingLines memo1;
  TCountingLines memo2;
  demo::TFormLogic logic{view, memo1, memo2};
};

// `words` joined into a command line's arguments, each quoted for this platform.
String Arguments(const std::vector<String>& words);

}  // namespace spawnlink::testing
