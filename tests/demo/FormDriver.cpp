/*
 * Implements the Qt test driver, where each wait runs the event loop through QTest::qWaitFor until
 * its check on the form's memo lines or running state holds or the deadline passes. The
 * constructor shows the form first, so later clicks and key presses reach a shown window.
 */
#include "FormDriver.h"

#include <QTest>

#include "BinFolder.h"

namespace spawnlink::testing {

bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  return QTest::qWaitFor(done, timeout_ms);
}

QString BinPath(const QString& name) {
  return QString::fromStdString(BinPath(name.toStdString()));
}

FormDriver::FormDriver() : form_(std::make_unique<demo::TForm1>()) {
  form_->show();
  (void)QTest::qWaitForWindowExposed(form_.get());
}

FormDriver::~FormDriver() = default;

void FormDriver::Start(const QString& program, const QString& arguments) {
  form_->Edit1->setText(program);
  form_->Edit3->setText(arguments);
  Click(form_->Button1);
}

void FormDriver::Click(QWidget* widget) {
  QTest::mouseClick(widget, Qt::LeftButton);
}

void FormDriver::PressEnterInEdit2() {
  QTest::keyClick(form_->Edit2, Qt::Key_Return);
}

bool FormDriver::WaitMemo1Count(qsizetype count, int timeout_ms) {
  return WaitUntil([&] { return Memo1().size() >= count; }, timeout_ms);
}

bool FormDriver::WaitMemo2Count(qsizetype count, int timeout_ms) {
  return WaitUntil([&] { return Memo2().size() >= count; }, timeout_ms);
}

bool FormDriver::WaitMemo1Has(const QString& line, int timeout_ms) {
  return WaitUntil([&] { return Memo1().contains(line); }, timeout_ms);
}

bool FormDriver::WaitIdleLook(int timeout_ms) {
  return WaitUntil([&] { return !form_->ShowsRunningLook(); }, timeout_ms);
}

bool FormDriver::WaitRunEnded(int timeout_ms) {
  return WaitUntil(
      [&] {
        // All three must hold: the runner has stopped, the running look is gone, and the last
        // Memo1 line starts with "Exit[". A run whose exit line is not yet last keeps waiting.
        return !form_->Spawnlink1->IsRunning() && !form_->ShowsRunningLook() &&
               !Memo1().isEmpty() && Memo1().constLast().startsWith(QStringLiteral("Exit["));
      },
      timeout_ms);
}

QString FormDriver::GetText(const QString& text) const {
  return QStringLiteral("GetText[PrcessID:%1]: %2").arg(form_->Spawnlink1->dwProcessID()).arg(text);
}

}  // namespace spawnlink::testing
