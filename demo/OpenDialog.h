#pragma once
// TOpenDialog: the window's file-open dialog, a Qt file dialog (Qt's own, not the desktop's)
// set up from DefaultExt, FileName and Filter. A program here has no name ending of its own: the
// entry ExecutablesFilter lists the files one may run (and the folders), the others by their
// patterns. A chooser can stand in for the dialog, so that a
// test picks a file without driving a modal window.
#include <functional>
#include <memory>
#include <optional>

#include <QFileDialog>
#include <QSortFilterProxyModel>
#include <QString>

class QWidget;

namespace spawnlink::demo {

// What the dialog lists of its folder: everything, or the folders and the files that can be run.
class TProgramFilter : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void SetProgramsOnly(bool Value);

 protected:
  bool filterAcceptsRow(int Row, const QModelIndex& Parent) const override;

 private:
  bool programs_only_ = false;
};

class TOpenDialog {
 public:
  // What the user picked (a full file name), or nothing when the dialog was cancelled.
  using Chooser = std::function<std::optional<QString>(QFileDialog& Dialog)>;

  QString DefaultExt;
  QString FileName = QStringLiteral("stdio.exe");
  // Entries in Qt's filter syntax, separated by ";;".
  QString Filter = QStringLiteral("アプリケーション (*);;すべてのファイル (*)");
  // The entry of Filter that shows only the files its user may run.
  QString ExecutablesFilter = QStringLiteral("アプリケーション (*)");

  // Shows the dialog; true when the user confirmed a file, then in FileName with its full path.
  bool Execute(QWidget* Parent);

  // The dialog Execute shows, set up but not shown.
  std::unique_ptr<QFileDialog> MakeDialog(QWidget* Parent) const;
  // Replaces showing the dialog; empty: show it.
  void SetChooser(Chooser Choose) { choose_ = std::move(Choose); }

 private:
  Chooser choose_;
};

}  // namespace spawnlink::demo
