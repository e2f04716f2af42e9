// The main window: banner, folder browser, file list, target choice and the
// Convert command, with the menus and the activation behaviour around them.
#pragma once

#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStringList>
#include <QTimer>
#include <array>
#include <chrono>
#include <functional>
#include <memory>

#include "app/Anchors.h"
#include "app/ClickFilter.h"
#include "app/DirectoryList.h"
#include "app/DriveList.h"
#include "app/FileList.h"
#include "app/RadioGroup.h"
#include "app/RecentFolders.h"
#include "app/UiStrings.h"
#include "app/core/BackgroundBatch.h"
#include "conversion/Convert.h"
#include "conversion/ParallelBatch.h"

class QDragEnterEvent;
class QDropEvent;
class QWindow;

namespace tw {

class TPreviewForm;
class TSlikca;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window, writes the version to the settings, then creates the
  // viewer and the preview window (hidden) and starts the start-up timer.
  TForm1();
  ~TForm1() override;

  std::filesystem::path CurrentFolder();
  TargetFormat TargetChoice();
  void AddFolderToRecent(const std::string& folder);
  // Re-reads the file and folder lists and selects the item at the old focus
  // position alone. Never reports a failure.
  void Osvezi();

  // Runs at every return of the focus from another window of this program: UI
  // strings, recent folders; the first time also the place to start in.
  void FormActivate();
  // Where the first activation starts instead of the first recent folder: the
  // paths the program was opened with (see OpenPaths).
  void SetStartPaths(const QStringList& paths);
  // A folder enters that folder; files enter the folder of the first one and
  // select those of them it lists, the focus and the preview on the first.
  // Paths that do not exist are passed over.
  void OpenPaths(const QStringList& paths);

  // A batch is converting.
  bool BatchRunning() const { return batch_ != nullptr; }
  // What converts each file of a batch (ConvertItem unless replaced).
  void SetItemConverter(ItemConverter convert) { itemConverter_ = std::move(convert); }
  // For a program that ends: a batch still running gets grace to finish its
  // running files, then the process ends at once without partial outputs.
  void FinishBatchOrExit(std::chrono::milliseconds grace);
  // Reloads the recent-folder captions from the settings.
  void NaloziRecent();

  // The five lines of the About box.
  static QString AboutText();

  // The controls, for the windows and tests that work with this one.
  TDriveComboBox& DriveList() { return driveComboBox10_; }
  TDirectoryListBox& DirectoryList() { return directoryListBox10_; }
  TFileListBox& FileList() { return fileListBox10_; }
  QButtonGroup& Target() { return targetButtons_; }
  QPushButton& ConvertButton() { return button14_; }
  QProgressBar& Progress() { return progressBar1_; }
  QAction& RecentItem(int index) { return *recentItems_.at(index); }
  QAction& PreviewItem() { return *m12_; }
  QAction& RefreshItem() { return *p1_; }
  TPreviewForm& PreviewWindow() { return *preview_; }
  TSlikca& Viewer() { return *slikca_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void ConnectControls();
  // A slot that runs method through the default handler.
  std::function<void()> Command(void (TForm1::*method)());

  void FormCreate();
  void FocusWindowChanged(QWindow* now);
  void ApplyUiStrings(const TUiStrings& strings);
  void ShowRecentCaptions();
  void FolderShown(const QString& folder);
  void EnterShellFolder(const char* valueName);

  void Timer2Timer();
  void M12Click();
  void M13Click();
  void M19Click();
  void MM92Click();
  void M95Click();
  void About1Click();
  void Button14Click();
  void FileListBox10Click();
  void FileListBox10KeyUp(int key);
  void ProgressStart(int maximum);
  void BatchNews();
  void OpenMenuBar();

  TAnchors anchors_;
  TClickFilter bannerClicks_;
  TClickFilter statusClicks_;
  TRecentFolders recent_;

  // Containers before their contents: members are destroyed in reverse order.
  QWidget central_;
  QWidget panel1_;
  QLabel image1_;
  QGroupBox groupBox2_;
  TDriveComboBox driveComboBox10_;
  TDirectoryListBox directoryListBox10_;
  TFileListBox fileListBox10_;
  QWidget panel2_;
  TRadioGroup radioGroup1_;
  QRadioButton radioJpeg_;
  QRadioButton radioGif_;
  QButtonGroup targetButtons_;
  QPushButton button14_;
  QProgressBar progressBar1_;
  QLabel statusNotice_;
  QLabel statusWeb_;
  QMenu popupMenu1_;
  QTimer timer2_;
  // F10 opens the menu bar, as desktop programs do.
  QShortcut menuKey_{QKeySequence(Qt::Key_F10), this};

  // Menu items, owned by their menus.
  QAction* m12_ = nullptr;
  QAction* m13_ = nullptr;
  QAction* p1_ = nullptr;
  std::array<QAction*, RecentCount> recentItems_{};

  // The window of this program that last had the focus; compared only.
  const QWindow* activeWindow_ = nullptr;
  bool activatedOnce_ = false;
  QStringList startPaths_;
  bool closing_ = false;

  ItemConverter itemConverter_;
  // Context of the batch's posted news: those still pending go with it, after
  // the batch (declared below) has ended.
  QObject batchContext_;
  std::unique_ptr<TBackgroundBatch> batch_;

  std::unique_ptr<TSlikca> slikca_;
  std::unique_ptr<TPreviewForm> preview_;
};

}  // namespace tw
