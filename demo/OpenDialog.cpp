/*
 * Builds and runs a Qt file dialog from the public fields. TProgramFilter sits between the dialog
 * and its file system model, and hides files that cannot be run only while the executables entry
 * is chosen. MakeDialog ties that switch to the dialog's filterSelected signal. Execute shows the
 * dialog, or hands it to the chooser, and stores the absolute path with native separators.
 */
#include "OpenDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QStringList>

namespace spawnlink::demo {

bool TProgramFilter::filterAcceptsRow(int Row, const QModelIndex& Parent) const {
  if (!programs_only_) return true;
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  // Any other source model keeps every row.
  if (files == nullptr) return true;
  const QFileInfo file = files->fileInfo(files->index(Row, 0, Parent));
  return file.isDir() || file.isExecutable();
}

void TProgramFilter::SetProgramsOnly(bool Value) {
  // Skipping an unchanged value avoids filtering the listing again for nothing.
  if (Value == programs_only_) return;
  programs_only_ = Value;
  invalidateFilter();
}

std::unique_ptr<QFileDialog> TOpenDialog::MakeDialog(QWidget* Parent) const {
  auto dialog = std::make_unique<QFileDialog>(Parent);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setDefaultSuffix(DefaultExt);
  dialog->setNameFilters(Filter.split(QStringLiteral(";;")));
  // The entries' patterns are all "*": their names say what they show.
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  // The dialog owns the filter; it lists the folders, and the files its entry asks for.
  auto* programs = new TProgramFilter(dialog.get());
  dialog->setProxyModel(programs);
  // The dialog names an entry without its patterns.
  const QString executables = ExecutablesFilter;
  // An entry "Programs (*)" gives "Programs". Without " (" indexOf returns -1, and left(-1) keeps
  // the whole string.
  const QString name = executables.left(executables.indexOf(QStringLiteral(" (")));
  const auto show_for = [programs, executables, name](const QString& entry) {
    programs->SetProgramsOnly(entry == executables || entry == name);
  };
  QObject::connect(dialog.get(), &QFileDialog::filterSelected, programs, show_for);
  // Run once by hand so that the entry selected at the start sets the filter before any signal
  // comes.
  show_for(dialog->selectedNameFilter());
  const QFileInfo initial(FileName);
  // A relative FileName keeps the dialog's default folder; only its name part is preselected.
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
  // An empty name from the chooser counts as a cancel.
  if (!chosen || chosen->isEmpty()) return false;
  FileName = QDir::toNativeSeparators(QFileInfo(*chosen).absoluteFilePath());
  return true;
}

}  // namespace spawnlink::demo
