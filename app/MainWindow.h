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
#include <QTimer>
#include <array>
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
#include "conversion/Convert.h"

class QWindow;

namespace tw {

class TPreviewForm;
class TSlikca;

class TForm1 : public QMainWindow, public ConvertHost {
  Q_OBJECT

 public:
  // Builds the window, writes the version to the settings, then creates the
  // viewer and the preview window (hidden) and starts the start-up timer.
  TForm1();
  ~TForm1() override;

  // The host of the Convert command.
  std::filesystem::path CurrentFolder() override;
  int ItemCount() override;
  std::string ItemName(int index) override;
  bool ItemSelected(int index) override;
  TargetFormat TargetChoice() override;
  void ProgressStart(int maximum) override;
  void ProgressPosition(int position) override;
  void ProgressHide() override;
  void ProcessMessages() override;
  void AddFolderToRecent(const std::string& folder) override;
  // Re-reads the file and folder lists and selects the item at the old focus
  // position alone. Never reports a failure.
  void Osvezi() override;

  // Runs at every return of the focus from another window of this program:
  // UI strings, recent folders, first recent folder.
  void FormActivate();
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
  void FileListBox10KeyUp(int key, Qt::KeyboardModifiers modifiers);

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

  // Menu items, owned by their menus.
  QAction* m12_ = nullptr;
  QAction* m13_ = nullptr;
  QAction* p1_ = nullptr;
  std::array<QAction*, RecentCount> recentItems_{};

  // The window of this program that last had the focus; compared only.
  const QWindow* activeWindow_ = nullptr;
  bool closing_ = false;

  std::unique_ptr<TSlikca> slikca_;
  std::unique_ptr<TPreviewForm> preview_;
};

}  // namespace tw
