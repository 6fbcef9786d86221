#include "OpenDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace spawnlink::demo {

std::unique_ptr<QFileDialog> TOpenDialog::MakeDialog(QWidget* Parent) const {
  auto dialog = std::make_unique<QFileDialog>(Parent);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setDefaultSuffix(DefaultExt);
  dialog->setNameFilters(Filter.split(QStringLiteral(";;")));
  const QFileInfo initial(FileName);
  if (initial.isAbsolute()) dialog->setDirectory(initial.absolutePath());
  dialog->selectFile(initial.fileName());
  return dialog;
}

bool TOpenDialog::Execute(QWidget* Parent) {
  const std::unique_ptr<QFileDialog> dialog = MakeDialog(Parent);
  std::optional<QString> chosen;
  if (choose_) {
    chosen = choose_(*dialog);
  } else if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
    chosen = dialog->selectedFiles().constFirst();
  }
  if (!chosen || chosen->isEmpty()) return false;
  FileName = QDir::toNativeSeparators(QFileInfo(*chosen).absoluteFilePath());
  return true;
}

}  // namespace spawnlink::demo
