#pragma once
// TFormView: what the form's logic (TFormLogic) needs from a window that shows it. A view holds
// the controls; the logic decides what they show and what the runner does. Texts of the fields
// are bytes in the system's code page, as the runner takes them; captions are UTF-8.
#include <optional>
#include <string_view>

#include <spawnlink/String.h>

namespace spawnlink::demo {

// The child's two streams, each shown in a pane of its own.
enum class TPaneStream { StdOut, ErrOut };

class TFormView {
 public:
  virtual ~TFormView() = default;

  // Edit1: the program to run.
  virtual String Edit1Text() const = 0;
  virtual void SetEdit1Text(const String& Text) = 0;
  // Edit2: the line for the child's input.
  virtual String Edit2Text() const = 0;
  virtual void SetEdit2Text(const String& Text) = 0;
  // Edit3: the program's arguments.
  virtual String Edit3Text() const = 0;

  virtual void SetButton1Caption(std::string_view Caption) = 0;
  virtual void SetComboBox1Enabled(bool Enabled) = 0;

  // The unfinished text of a stream's last line (a prompt), shown below the pane's last line
  // apart from the lines, replacing what was shown; ClearPending takes it away. It is never a
  // line of the pane.
  virtual void ShowPending(TPaneStream Stream, const String& Text) = 0;
  virtual void ClearPending(TPaneStream Stream) = 0;

  // Runs OpenDialog1: the full name of the file the user confirmed, or nothing when cancelled.
  virtual std::optional<String> ExecuteOpenDialog1() = 0;
  // Closes the window, which ends the program.
  virtual void Close() = 0;
};

}  // namespace spawnlink::demo
