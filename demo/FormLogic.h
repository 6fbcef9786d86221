#pragma once
// TFormLogic: what the program's window (TForm1) does, without any toolkit. It owns the runner
// Spawnlink1 with the form's settings, answers the handlers of the controls and every event of
// the runner, keeps the window's two looks, and writes the panes' lines. A view (TFormView: the
// Qt window, the Win32 window) holds the controls and forwards their events here.
//
// Where the form's logic differs from a literal reading of its handlers:
// - each line-ending item sets the separator its text names ("CRLF" sets CR LF, "LFCR" sets
//   LF CR), where a table by position swapped those two; the list also offers CRLFOrLF (the
//   start's separator on POSIX) and AnyLineEnd, and its item at start is the system's separator;
// - lines are sent with the system's line end (LF on POSIX, CR LF on Windows);
// - with AnyLineEnd, a line ended by a lone CR (a progress line drawn over itself) is replaced in
//   its pane by the next line of that stream (unless a late LF ended its row), as a terminal
//   shows it;
// - each pane keeps a bounded history (HistoryLimit rows), dropping its oldest rows first, and
//   can be emptied (ClearPane);
// - a start that fails (Execute yields false, or throws) returns the window to its idle look,
//   instead of showing a run that does not exist;
// - a program file chosen with "開く" is quoted when it is not one word of a command line already;
// - the runner is ended (its child killed) with its handlers and sinks detached before the view's
//   controls go (Shutdown), so no late event touches a destroyed control;
// - the unfinished text of a stream's last line (a prompt) is shown apart in its pane once it has
//   waited kPendingLineDelay, until that stream's next line, the end of the run or a new start.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <spawnlink/Component.h>
#include <spawnlink/Spawnlink.h>
#include <spawnlink/Strings.h>

#include "FormView.h"
#include "PaneSink.h"

namespace spawnlink::demo {

// Captions of Button1 in the idle and the running look (UTF-8).
inline constexpr std::string_view kRunCaption = "実行";
inline constexpr std::string_view kAbortCaption = "中断";
// ComboBox1's items, in their order; the one naming the system's separator
// (SystemLineFeedChar) is selected at start (ComboBox1StartIndex).
inline constexpr std::array<std::string_view, 7> kComboBox1Items = {
    "CRLF", "LF", "CR", "LFCR", "LFLF", "CRLFOrLF", "AnyLineEnd"};
// The rows each pane keeps unless told otherwise; the oldest go first beyond them.
inline constexpr std::size_t kDefaultHistoryRows = 100000;
// The environment variable that sets the rows each pane keeps, when it holds a positive number.
inline constexpr const char* kHistoryVariable = "SPAWNLINK_DEMO_HISTORY";
// How long an unfinished line waits without a new byte before its pane shows it.
inline constexpr std::chrono::milliseconds kPendingLineDelay{100};
// The key code of Enter in Edit2KeyPress.
inline constexpr char32_t kEnterKey = 13;

// The separator a line-ending item sets: the one its text names; CRLF for any other text (no
// item chosen).
TLFChar LineFeedOfItem(std::string_view ItemText) noexcept;
// The position of the list item selected at start: the one naming the system's separator.
int ComboBox1StartIndex() noexcept;
// A number of rows given as text: decimal digits only, more than 0; nothing otherwise.
std::optional<std::size_t> HistoryRowsOfText(std::string_view Text) noexcept;
// The rows kHistoryVariable asks for, or kDefaultHistoryRows when it is unset or no such number.
std::size_t HistoryRowsFromEnvironment();
// A file name as the command line's program word: unchanged when it is one word already,
// otherwise quoted so that it still names that file.
String ProgramWord(const String& FileName);

class TFormLogic {
 public:
  // Creates Spawnlink1 with the form's settings and handlers. `Memo1Lines` and `Memo2Lines` are
  // the panes' sinks; they and `View` must outlive this object or its Shutdown.
  TFormLogic(TFormView& View, TPaneSink& Memo1Lines, TPaneSink& Memo2Lines);
  // Shutdown.
  ~TFormLogic();
  TFormLogic(const TFormLogic&) = delete;
  TFormLogic& operator=(const TFormLogic&) = delete;

  // The runner, owned by the form; null after Shutdown.
  TSpawnlink* Spawnlink1 = nullptr;

  // Idle: Button1 reads "実行" and the list is enabled; running: "中断" and disabled.
  bool ShowsRunningLook() const noexcept { return running_look_; }

  // The handlers of the form and its controls.
  void FormCreate();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  // Enter (13) sends Edit2's text, empties Edit2 and is swallowed (Key becomes 0); other keys
  // pass unchanged.
  void Edit2KeyPress(char32_t& Key);
  void ComboBox1Select(int Index);
  // The panes' context menu item "Clear": empties the pane of `Stream`.
  void ClearPane(TPaneStream Stream);

  // The rows each pane keeps (kDefaultHistoryRows at start); setting it drops the oldest rows
  // beyond it at once. At least 1.
  std::size_t HistoryLimit() const noexcept { return history_limit_; }
  void SetHistoryLimit(std::size_t Rows);

  // The handlers of Spawnlink1's events.
  void Spawnlink1Execute(TSpawnlink& Director);
  void Spawnlink1Exit(TSpawnlink& Director, std::int32_t ExitCode);
  void Spawnlink1Error(TSpawnlink& Director, TProcessError ProcessError);
  void Spawnlink1Terminate(TSpawnlink& Director);
  void Spawnlink1GetStdOut(std::uint32_t ProcessID, const String& Text);
  void Spawnlink1GetErrOut(std::uint32_t ProcessID, const String& Text);
  void Spawnlink1GetPendingStdOut(std::uint32_t ProcessID, const String& Text);
  void Spawnlink1GetPendingErrOut(std::uint32_t ProcessID, const String& Text);

  // Detaches the runner's handlers and sinks and destroys it, which kills a child that still
  // runs and waits for its worker. A view calls it before its controls go; later calls do
  // nothing, and so do the handlers.
  void Shutdown();

 private:
  void ShowIdleLook();
  void ShowRunningLook();
  void ShowPending(TPaneStream Stream, const String& Text);
  void ClearPending(TPaneStream Stream);
  void ClearAllPending();
  // A row of the form's own (an event) in a pane: it ends a progress line drawn in place.
  void AddEventLine(TPaneStream Stream, const String& Line);
  // After a line of the child: whether it is a progress line that the next one replaces.
  void NoteLineEnd(TPaneStream Stream);

  // The runner's sink for a pane: what it appends first takes back the rows of a line that is
  // to be replaced.
  class TFeed : public TStrings {
   public:
    TFeed(const TFormLogic& Owner, TPaneSink& Pane) : owner_(Owner), pane_(Pane) {}
    void Add(const String& S) override;
    // Rows the next line replaces.
    std::size_t replace = 0;

   private:
    const TFormLogic& owner_;
    TPaneSink& pane_;
  };
  TFeed& FeedOf(TPaneStream Stream) noexcept {
    return Stream == TPaneStream::StdOut ? feed1_ : feed2_;
  }
  TPaneSink& PaneOf(TPaneStream Stream) noexcept {
    return Stream == TPaneStream::StdOut ? memo1_ : memo2_;
  }

  TFormView& view_;
  TPaneSink& memo1_;
  TPaneSink& memo2_;
  TFeed feed1_{*this, memo1_};
  TFeed feed2_{*this, memo2_};
  std::size_t history_limit_ = kDefaultHistoryRows;
  bool running_look_ = false;
  // Whether the view shows an unfinished text, for StdOut and ErrOut.
  std::array<bool, 2> pending_shown_{};
  // Owner of the form's components (Spawnlink1).
  TComponent components_{nullptr};
};

}  // namespace spawnlink::demo
