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
  // The entries' patterns are all "*": their names say what they show.
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  QFileDialog* shown = dialog.get();
  const QString executables = ExecutablesFilter;
  const auto show_for = [shown, executables](const QString& entry) {
    const QDir::Filters all = QDir::AllEntries | QDir::NoDot | QDir::AllDirs;
    shown->setFilter(entry == executables ? QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDot
                                          : all);
  };
  QObject::connect(shown, &QFileDialog::filterSelected, shown, show_for);
  show_for(dialog->selectedNameFilter());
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
