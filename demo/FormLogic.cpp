/*
 * Carries out the form's behaviour for any view: TFormLogic configures the runner Spawnlink1,
 * turns control events into runner calls, and turns runner events into pane rows and view changes.
 * Child lines reach the panes through two TFeed sinks, attached in FormCreate. Before adding, a
 * sink first takes back the rows of a line that the next one replaces. NoteLineEnd sets that
 * count; AddEventLine and ClearPane reset it. The control handlers that use the runner return
 * early once Shutdown has nulled it.
 */
#include "FormLogic.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <limits>
#include <utility>

#include <spawnlink/CommandLine.h>
#include <spawnlink/EventText.h>

#include "LineEndDefaults.h"

namespace spawnlink::demo {

// Any text LFCharOfName does not map, the empty text included, falls back to CRLF; ComboBox1Select
// passes the empty text for a position outside the list.
TLFChar LineFeedOfItem(std::string_view ItemText) noexcept {
  return LFCharOfName(ItemText).value_or(TLFChar::CRLF);
}

int ComboBox1StartIndex() noexcept {
  const std::string_view name = LFCharName(SystemLineFeedChar());
  const auto* item = std::find(kComboBox1Items.begin(), kComboBox1Items.end(), name);
  return item == kComboBox1Items.end() ? 0 : static_cast<int>(item - kComboBox1Items.begin());
}

std::optional<std::size_t> HistoryRowsOfText(std::string_view Text) noexcept {
  // Only digits are accepted: empty text, a sign, a space or any other character gives nothing.
  if (Text.empty()) return std::nullopt;
  std::size_t rows = 0;
  for (const char c : Text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::size_t>(c - '0');
    // rows * 10 + digit must stay within size_t, so rows may be at most (max - digit) / 10. With a
    // 64-bit size_t, "18446744073709551616" is refused at its last digit, since
    // 1844674407370955161 exceeds 1844674407370955160, while "18446744073709551615" passes.
    if (rows > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
    rows = rows * 10 + digit;
  }
  if (rows == 0) return std::nullopt;
  return rows;
}

std::size_t HistoryRowsFromEnvironment() {
  const char* text = std::getenv(kHistoryVariable);
  if (text == nullptr) return kDefaultHistoryRows;
  return HistoryRowsOfText(text).value_or(kDefaultHistoryRows);
}

String ProgramWord(const String& FileName) {
  const auto words = SplitCommandLine(FileName);
  // One word equal to the name means splitting left it whole, so it is used as is. A failed split,
  // several words or a changed word (a name with a space, say) goes to QuoteArgument.
  if (words && words->size() == 1 && words->front() == FileName) return FileName;
  return QuoteArgument(FileName);
}

void TFormLogic::TFeed::Add(const String& S) {
  // The rows of a line ended by a lone CR go, unless a late LF has ended their row since.
  const std::size_t rows = std::exchange(replace, 0);
  // exchange zeroes replace as it reads it, so a count set by NoteLineEnd serves only the first
  // Add that follows.
  if (rows > 0 && owner_.Spawnlink1 != nullptr && owner_.Spawnlink1->CurrentLineInPlace()) {
    pane_.DropLast(rows);
  }
  pane_.Add(S);
}

TFormLogic::TFormLogic(TFormView& View, TPaneSink& Memo1Lines, TPaneSink& Memo2Lines)
    : view_(View), memo1_(Memo1Lines), memo2_(Memo2Lines) {
  // The sinks get the limit before any row arrives; the feeds reach the runner only in FormCreate.
  memo1_.SetHistoryLimit(history_limit_);
  memo2_.SetHistoryLimit(history_limit_);
  Spawnlink1 = new TSpawnlink(&components_);
  Spawnlink1->SetName("Spawnlink1");
  Spawnlink1->SetCommandLine("stdio.exe");
  Spawnlink1->SetProcessPriority(TProcessPriority::ppNormal);
  Spawnlink1->SetThreadPriority(TThreadPriority::tpNormal);
  Spawnlink1->SetLineFeedChar(SystemLineFeedChar());
  Spawnlink1->SetInputLineEnd(SystemInputLineEnd());
  Spawnlink1->SetOption("");
  Spawnlink1->SetPendingLineDelay(kPendingLineDelay);
  // Each handler captures this, which is why Shutdown clears them all before the object is
  // destroyed.
  Spawnlink1->SetOnExecute([this](TSpawnlink& Director) { Spawnlink1Execute(Director); });
  Spawnlink1->SetOnExit(
      [this](TSpawnlink& Director, std::int32_t ExitCode) { Spawnlink1Exit(Director, ExitCode); });
  Spawnlink1->SetOnError([this](TSpawnlink& Director, TProcessError ProcessError) {
    Spawnlink1Error(Director, ProcessError);
  });
  Spawnlink1->SetOnTerminate([this](TSpawnlink& Director) { Spawnlink1Terminate(Director); });
  Spawnlink1->SetOnGetStdOut([this](std::uint32_t ProcessID, const String& Text) {
    Spawnlink1GetStdOut(ProcessID, Text);
  });
  Spawnlink1->SetOnGetErrOut([this](std::uint32_t ProcessID, const String& Text) {
    Spawnlink1GetErrOut(ProcessID, Text);
  });
  Spawnlink1->SetOnGetPendingStdOut([this](std::uint32_t ProcessID, const String& Text) {
    Spawnlink1GetPendingStdOut(ProcessID, Text);
  });
  Spawnlink1->SetOnGetPendingErrOut([this](std::uint32_t ProcessID, const String& Text) {
    Spawnlink1GetPendingErrOut(ProcessID, Text);
  });
}

TFormLogic::~TFormLogic() {
  Shutdown();
}

void TFormLogic::Shutdown() {
  if (Spawnlink1 == nullptr) return;
  // Detaching first means nothing the runner raises while it is deleted can reach the feeds or
  // these handlers.
  Spawnlink1->SetOutputLines(nullptr, nullptr);
  Spawnlink1->SetOnExecute({});
  Spawnlink1->SetOnExit({});
  Spawnlink1->SetOnError({});
  Spawnlink1->SetOnTerminate({});
  Spawnlink1->SetOnGetStdOut({});
  Spawnlink1->SetOnGetErrOut({});
  Spawnlink1->SetOnGetPendingStdOut({});
  Spawnlink1->SetOnGetPendingErrOut({});
  // Kills a child that still runs and waits for its worker, while every control still exists.
  TSpawnlink* runner = Spawnlink1;
  Spawnlink1 = nullptr;
  delete runner;
}

void TFormLogic::ShowIdleLook() {
  running_look_ = false;
  view_.SetButton1Caption(kRunCaption);
  view_.SetComboBox1Enabled(true);
}

void TFormLogic::ShowRunningLook() {
  running_look_ = true;
  view_.SetButton1Caption(kAbortCaption);
  view_.SetComboBox1Enabled(false);
}

void TFormLogic::ShowPending(TPaneStream Stream, const String& Text) {
  pending_shown_[static_cast<std::size_t>(Stream)] = true;
  view_.ShowPending(Stream, Text);
}

void TFormLogic::ClearPending(TPaneStream Stream) {
  bool& shown = pending_shown_[static_cast<std::size_t>(Stream)];
  // When nothing is shown, the view is not called, even though every child line clears its
  // stream's pending text.
  if (!shown) return;
  shown = false;
  view_.ClearPending(Stream);
}

void TFormLogic::ClearAllPending() {
  ClearPending(TPaneStream::StdOut);
  ClearPending(TPaneStream::ErrOut);
}

void TFormLogic::AddEventLine(TPaneStream Stream, const String& Line) {
  // Zeroing replace keeps the event row. After a progress line sets it to 2, the child's next line
  // would otherwise drop this row and the GetText row before it.
  FeedOf(Stream).replace = 0;
  PaneOf(Stream).Add(Line);
}

void TFormLogic::NoteLineEnd(TPaneStream Stream) {
  // The line and its GetText row are replaced together by the next line's two.
  const bool in_place = Spawnlink1 != nullptr &&
                        Spawnlink1->GetLineFeedChar() == TLFChar::AnyLineEnd &&
                        Spawnlink1->CurrentLineEnd() == TLineEnd::leCR;
  // Only AnyLineEnd with a line ended by leCR counts as in place. The next line's Add then drops
  // this line and its GetText row; any other case sets 0.
  FeedOf(Stream).replace = in_place ? 2 : 0;
}

void TFormLogic::ClearPane(TPaneStream Stream) {
  FeedOf(Stream).replace = 0;
  PaneOf(Stream).Clear();
}

void TFormLogic::SetHistoryLimit(std::size_t Rows) {
  history_limit_ = std::max<std::size_t>(1, Rows);
  memo1_.SetHistoryLimit(history_limit_);
  memo2_.SetHistoryLimit(history_limit_);
}

void TFormLogic::FormCreate() {
  if (Spawnlink1 == nullptr) return;
  Spawnlink1->SetOutputLines(&feed1_, &feed2_);
  view_.SetEdit1Text(Spawnlink1->CommandLine());
}

void TFormLogic::Button1Click() {
  if (Spawnlink1 == nullptr) return;
  // While a child runs, Button1 only asks the runner to terminate; the idle look returns through
  // Spawnlink1Exit.
  if (Spawnlink1->IsRunning()) {
    Spawnlink1->Terminate();
    return;
  }
  Spawnlink1->SetCommandLine(view_.Edit1Text());
  Spawnlink1->SetOption(view_.Edit3Text());
  view_.SetComboBox1Enabled(false);
  try {
    Spawnlink1->Execute();
  } catch (const std::exception& failure) {
    // The child was already ended by the runner; say why the run did not happen.
    ClearAllPending();
    AddEventLine(TPaneStream::ErrOut, String("Error: ") + failure.what());
  }
  // A start that failed leaves nothing running: the window goes back to its idle look.
  if (Spawnlink1 != nullptr && Spawnlink1->IsRunning()) {
    ShowRunningLook();
  } else {
    ShowIdleLook();
  }
}

void TFormLogic::Button2Click() {
  if (Spawnlink1 == nullptr) return;
  const std::optional<String> chosen = view_.ExecuteOpenDialog1();
  // A cancelled dialog or an empty name leaves Edit1 and the runner unchanged.
  if (!chosen || chosen->empty()) return;
  const String program = ProgramWord(*chosen);
  view_.SetEdit1Text(program);
  Spawnlink1->SetCommandLine(program);
}

void TFormLogic::Button3Click() {
  if (Spawnlink1 == nullptr) return;
  // Unlike Enter in Edit2KeyPress, this leaves Edit2's text in place.
  Spawnlink1->SendLine(view_.Edit2Text());
}

void TFormLogic::Button4Click() {
  view_.Close();
}

void TFormLogic::Edit2KeyPress(char32_t& Key) {
  if (Key != kEnterKey || Spawnlink1 == nullptr) return;
  Spawnlink1->SendLine(view_.Edit2Text());
  view_.SetEdit2Text(String());
  Key = 0;
}

void TFormLogic::ComboBox1Select(int Index) {
  if (Spawnlink1 == nullptr) return;
  // Each item sets the separator it names; a position outside the list names none (CRLF).
  const bool listed = Index >= 0 && static_cast<std::size_t>(Index) < kComboBox1Items.size();
  // Index 1 sets LF from the item "LF"; an index of -1 passes the empty text and gives CRLF.
  Spawnlink1->SetLineFeedChar(
      LineFeedOfItem(listed ? kComboBox1Items[static_cast<std::size_t>(Index)] : ""));
}

void TFormLogic::Spawnlink1Execute(TSpawnlink&) {
  ClearAllPending();
  // A progress line of the last run stays as it was drawn.
  feed2_.replace = 0;
  AddEventLine(TPaneStream::StdOut, "Execute");
  ShowRunningLook();
}

void TFormLogic::Spawnlink1Exit(TSpawnlink&, std::int32_t ExitCode) {
  ClearAllPending();
  // As an event row, the exit line also keeps a progress line before it from being replaced later.
  AddEventLine(TPaneStream::StdOut, ExitLine(ExitCode));
  ShowIdleLook();
}

void TFormLogic::Spawnlink1Error(TSpawnlink& Director, TProcessError) {
  ClearAllPending();
  memo2_.Add("Error");
  // What failed and why, in words: "no-such-prog: not found", "/tmp: is a folder".
  const String reason = ErrorReasonText(Director.LastError(), Director.LastErrorPath());
  if (!reason.empty()) memo2_.Add(reason);
}

void TFormLogic::Spawnlink1Terminate(TSpawnlink&) {
  AddEventLine(TPaneStream::StdOut, "Terminated");
}

void TFormLogic::Spawnlink1GetStdOut(std::uint32_t ProcessID, const String& Text) {
  // The line that was pending has ended, and its pane has it now.
  ClearPending(TPaneStream::StdOut);
  memo1_.Add(GetTextLine(ProcessID, Text));
  NoteLineEnd(TPaneStream::StdOut);
}

void TFormLogic::Spawnlink1GetErrOut(std::uint32_t ProcessID, const String& Text) {
  ClearPending(TPaneStream::ErrOut);
  memo2_.Add(GetTextLine(ProcessID, Text));
  NoteLineEnd(TPaneStream::ErrOut);
}

void TFormLogic::Spawnlink1GetPendingStdOut(std::uint32_t, const String& Text) {
  // The process ID plays no part; the text goes to the view, never to a pane.
  ShowPending(TPaneStream::StdOut, Text);
}

void TFormLogic::Spawnlink1GetPendingErrOut(std::uint32_t, const String& Text) {
  ShowPending(TPaneStream::ErrOut, Text);
}

}  // namespace spawnlink::demo
