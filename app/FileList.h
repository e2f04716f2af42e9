// The file list: the pictures of the current folder, several selectable, with one
// focus item. Selection changes made by the program are not reported as the user's.
#pragma once

#include <QListWidget>
#include <QString>

namespace tw {

class TFileListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit TFileListBox(QWidget* parent = nullptr);

  // Follows the folder list: shows folder's pictures.
  void SetDirectory(const QString& folder);
  // Re-reads the current folder's pictures (ListFolder). Drops every selection.
  void Reread();

  // The current file: the focus item, as a full path, when it is selected; "".
  QString FileName() const;
  // Puts the focus on index and selects only that item; an index outside the
  // list changes nothing.
  void SelectOnly(int index);
  // Selects every item; the focus item stays where it is.
  void SelectAllItems();
  // Selects the items of these names alone, the focus on the first name that is
  // listed; false when none is listed (the selection then stays).
  bool SelectNames(const QStringList& names);

 signals:
  // A selection change made by the user: click, Shift/Ctrl click, arrow keys.
  void userSelectionChanged();
  // A key released while the list has the focus (auto-repeat excluded).
  void keyReleased(int key, Qt::KeyboardModifiers modifiers);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  // Only left clicks change the selection: a right click opens the context menu
  // on the selection as it is.
  bool viewportEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString directory_;
  bool programChange_ = false;
};

}  // namespace tw
