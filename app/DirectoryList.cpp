/*
 * Builds one row for each ancestor folder, from the root down to the current folder, with the open
 * icon, and then one row for each subfolder with the closed icon. Each row stores its full path
 * and its depth in item data roles, and the delegate indents each row by its depth. Activating a
 * row or pressing Return calls SetDirectory, which changes the process working directory, rebuilds
 * the rows and emits directoryChanged.
 */
#include "app/DirectoryList.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include "app/ErrorHandler.h"
#include "app/FocusMark.h"

namespace tw {

namespace {

constexpr int kRowHeight = 16;
// Pixels of indent for each level of depth.
constexpr int kIndent = 10;
constexpr int kPathRole = Qt::UserRole;
constexpr int kDepthRole = Qt::UserRole + 1;

}  // namespace

// Indents each row by its depth, so the list reads as a path and its branches.
class TDirectoryListBox::TDepthDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented = option;
    // A row at depth 3 is shifted 30 pixels right before the base class paints it.
    indented.rect.adjust(index.data(kDepthRole).toInt() * kIndent, 0, 0, 0);
    QStyledItemDelegate::paint(painter, indented, index);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(size.width() + index.data(kDepthRole).toInt() * kIndent);
    // Every row is kKowHeight high whatever the font, which fits setUniformItemSizes.
    size.setHeight(kRowHeight);
    return size;
  }
};

namespace {

bool SameFolder(const QString& a, const QString& b) {
  // canonicalFilePath is empty for a path that does not exist, so a missing path never counts as
  // the same folder.
  const QString canonical = QFileInfo(a).canonicalFilePath();
  return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

}  // namespace

TDirectoryListBox::~TDirectoryListBox() = default;

TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : QListWidget(parent),
      delegate_(std::make_unique<TDepthDelegate>()),
      directory_(QDir::currentPath()) {
  // The view does not own the delegate; delegate_ keeps it alive as long as the list.
  setItemDelegate(delegate_.get());
  setUniformItemSizes(true);
  setIconSize(QSize(14, 14));
  connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    Guarded([&] {
      if (item) SetDirectory(item->data(kPathRole).toString());
    });
  });
  Rebuild();
}

void TDirectoryListBox::SetDirectory(const QString& path) {
  if (path.isEmpty() || SameFolder(path, directory_)) return;
  // The working directory must change before directory_ does, so a failure leaves the list and the
  // state as they were.
  if (!QFileInfo(path).isDir() || !QDir::setCurrent(path)) return;
  // Taken from the system rather than from path, so a relative argument becomes the absolute
  // folder.
  directory_ = QDir::currentPath();
  Rebuild();
  emit directoryChanged(directory_);
}

void TDirectoryListBox::Rebuild() {
  clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);

  QStringList ancestors;
  // Climbing from /home/user prepends "/home/user", then "/home", then "/", which gives the
  // root-first order.
  for (QDir dir(directory_);;) {
    ancestors.prepend(dir.absolutePath());
    // Stops at the root, or wherever cdUp cannot climb any higher.
    if (dir.isRoot() || !dir.cdUp()) break;
  }
  int depth = 0;
  for (const QString& folder : ancestors) {
    // The root row shows its whole path, because its file name would be empty.
    const QString name = depth == 0 ? folder : QFileInfo(folder).fileName();
    // For /home/user the depths are 0, 1 and 2, and depth ends at 3, one level deeper than the
    // current folder, for the subfolders.
    AddRow(open, name, folder, depth++);
  }
  // Selects the current folder's row, the last one added before any subfolders.
  setCurrentRow(count() - 1);

  const QStringList children =
      QDir(directory_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& child : children) {
    AddRow(closed, child, QDir(directory_).filePath(child), depth);
  }
}

void TDirectoryListBox::AddRow(const QIcon& icon, const QString& text, const QString& path,
                               int depth) {
  addItem(text);
  QListWidgetItem* row = item(count() - 1);
  row->setIcon(icon);
  row->setData(kPathRole, path);
  row->setData(kDepthRole, depth);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
    // Consumed here without reaching the base class.
    SetDirectory(currentItem()->data(kPathRole).toString());
    return;
  }
  QListWidget::keyPressEvent(event);
}

void TDirectoryListBox::paintEvent(QPaintEvent* event) {
  QListWidget::paintEvent(event);
  // Drawn after the items so the mark lies on top of them.
  DrawFocusMark(*this);
}

}  // namespace tw
