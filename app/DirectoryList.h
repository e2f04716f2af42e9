// The folder list: the ancestors of the current folder from the root down, the
// current folder, then its subfolders. Opening an entry enters that folder, and
// the process's working directory always equals the folder shown.
#pragma once

#include <QListWidget>
#include <QString>
#include <memory>

namespace tw {

class TDirectoryListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit TDirectoryListBox(QWidget* parent = nullptr);
  ~TDirectoryListBox() override;

  // The current folder, absolute, as the system reports the working directory.
  const QString& Directory() const { return directory_; }

  // Enters path. The folder already shown and the empty text do nothing; a
  // folder that cannot be entered leaves everything as it was, silently.
  void SetDirectory(const QString& path);

  // Re-reads the subfolders of the current folder.
  void Rebuild();

 signals:
  void directoryChanged(const QString& folder);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class TDepthDelegate;
  void AddRow(const QIcon& icon, const QString& text, const QString& path, int depth);

  std::unique_ptr<TDepthDelegate> delegate_;
  QString directory_;
};

}  // namespace tw
