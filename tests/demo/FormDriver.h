#pragma once
// Drives a shown TForm1 the way a user does and waits, with a deadline, for what it shows.
#include <functional>
#include <memory>

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include "SpawnlinkDemoMain.h"

namespace spawnlink::testing {

// Runs the event loop until `done` holds or `timeout_ms` passed; true when it holds.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 10000);

// Full path of a program in the bin folder.
QString BinPath(const QString& name);

class FormDriver {
 public:
  FormDriver();
  ~FormDriver();

  demo::TForm1& form() { return *form_; }
  // Destroys the window now (as closing the program does).
  void DestroyForm() { form_.reset(); }

  QStringList Memo1() const { return form_->Memo1Lines().Lines(); }
  QStringList Memo2() const { return form_->Memo2Lines().Lines(); }

  // Types the program and its arguments and clicks "実行".
  void Start(const QString& program, const QString& arguments = QString());
  void Click(QWidget* widget);
  // Presses Enter in the field that sends lines.
  void PressEnterInEdit2();

  bool WaitMemo1Count(qsizetype count, int timeout_ms = 10000);
  bool WaitMemo2Count(qsizetype count, int timeout_ms = 10000);
  bool WaitMemo1Has(const QString& line, int timeout_ms = 10000);
  bool WaitIdleLook(int timeout_ms = 10000);
  // Until the runner has ended its run and the window shows it.
  bool WaitRunEnded(int timeout_ms = 10000);

  // "GetText[PrcessID:<id of the last child>]: " + text
  QString GetText(const QString& text) const;

 private:
  std::unique_ptr<demo::TForm1> form_;
};

}  // namespace spawnlink::testing
