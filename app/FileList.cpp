#include "app/FileList.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>

#include "app/FocusMark.h"
#include "conversion/PictureFiles.h"

namespace tw {

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setUniformItemSizes(true);
  connect(this, &QListWidget::itemSelectionChanged, this, [this] {
    if (!programChange_) emit userSelectionChanged();
  });
}

void TFileListBox::SetDirectory(const QString& folder) {
  directory_ = folder;
  Reread();
}

void TFileListBox::Reread() {
  const QScopedValueRollback<bool> program(programChange_, true);
  clear();
  // The command line walks folders by the same listing, so both show one order.
  QStringList names;
  for (const std::string& name :
       ListFolder(QFile::encodeName(QDir(directory_).absolutePath()).toStdString()).pictures)
    names.append(QFile::decodeName(QByteArray::fromStdString(name)));
  addItems(names);
  for (int i = 0; i < count(); ++i) item(i)->setSizeHint(QSize(0, 16));
}

QString TFileListBox::FileName() const {
  const QListWidgetItem* focus = currentItem();
  if (!focus || !focus->isSelected()) return QString();
  return QDir(directory_).filePath(focus->text());
}

void TFileListBox::SelectOnly(int index) {
  if (index < 0 || index >= count()) return;
  const QScopedValueRollback<bool> program(programChange_, true);
  setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

void TFileListBox::SelectAllItems() {
  const QScopedValueRollback<bool> program(programChange_, true);
  selectAll();
}

bool TFileListBox::SelectNames(const QStringList& names) {
  const QScopedValueRollback<bool> program(programChange_, true);
  QList<QListWidgetItem*> listed;
  for (const QString& name : names)
    listed += findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (listed.isEmpty()) return false;
  setCurrentItem(listed.first(), QItemSelectionModel::ClearAndSelect);
  for (QListWidgetItem* item : std::as_const(listed)) item->setSelected(true);
  return true;
}

void TFileListBox::keyPressEvent(QKeyEvent* event) {
  // Ctrl+A alone (no Shift, no Alt) selects all on the press, as a program
  // selection: the focus item and the preview stay.
  if (event->matches(QKeySequence::SelectAll)) {
    event->accept();
    SelectAllItems();
    return;
  }
  QListWidget::keyPressEvent(event);
}

void TFileListBox::keyReleaseEvent(QKeyEvent* event) {
  QListWidget::keyReleaseEvent(event);
  if (!event->isAutoRepeat()) emit keyReleased(event->key(), event->modifiers());
}

namespace {

// Only the left button selects: presses, releases and double clicks of the other
// buttons, and moves while only other buttons are held, never reach the list.
bool LeavesSelectionAlone(const QMouseEvent& event) {
  if (event.type() == QEvent::MouseMove)
    return event.buttons() != Qt::NoButton && !(event.buttons() & Qt::LeftButton);
  return event.button() != Qt::LeftButton;
}

}  // namespace

bool TFileListBox::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      // The context menu request that follows a right press comes on its own.
      if (LeavesSelectionAlone(static_cast<const QMouseEvent&>(*event))) {
        event->accept();
        return true;
      }
      break;
    default:
      break;
  }
  return QListWidget::viewportEvent(event);
}

void TFileListBox::paintEvent(QPaintEvent* event) {
  QListWidget::paintEvent(event);
  DrawFocusMark(*this);
}

}  // namespace tw
