#include "app/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScopeGuard>
#include <QStatusBar>
#include <QUrl>
#include <QWindow>
#include <algorithm>

#include "app/AppMessages.h"
#include "app/ErrorHandler.h"
#include "app/PreviewForm.h"
#include "app/ProgramValues.h"
#include "app/Settings.h"
#include "app/Slikca.h"
#include "app/Trash.h"
#include "raster/Errors.h"
#include "raster/PictureThreads.h"

// The banner and icon live in the library's resources, which a static library
// must register itself.
static void InitTarnwickResources() {
  Q_INIT_RESOURCE(tarnwick);
}

namespace tw {

namespace {

// The client area between menu bar and status bar that every position is given for.
constexpr QSize kDesignClient(462, 414);
// How far the window may shrink below its first size: 479 - 390.
constexpr int kShrinkAllowance = 89;
constexpr int kStatusBarHeight = 21;

// The outcome is ignored: a desktop without a browser simply opens nothing.
void OpenWebAddress(const QString& address) {
  QDesktopServices::openUrl(QUrl(address));
}

// The local paths among dropped URLs.
QStringList LocalPaths(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  return paths;
}

QString MenuText(const QString& caption) {
  QString text = caption;
  return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

}  // namespace

TForm1::TForm1() {
  InitTarnwickResources();
  setWindowTitle(QString::fromUtf8(ApplicationTitle));
  setAttribute(Qt::WA_WindowPropagation);
  setAcceptDrops(true);
  // The controls' fixed sizes hold their captions only in a face as narrow as this
  // family: where it is missing, faces of its widths come before the desktop's
  // general sans choice.
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                              QStringLiteral("Nimbus Sans"), QStringLiteral("Arial")});
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(13);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);

  BuildControls();
  BuildMenus();
  FormCreate();
  slikca_ = std::make_unique<TSlikca>();
  preview_ = std::make_unique<TPreviewForm>();
  // The preview belongs to this window: window managers that draw a minimise
  // button on every frame minimise the program as a whole from it, instead of
  // hiding the preview where no task bar entry leads back.
  winId();
  preview_->winId();
  preview_->windowHandle()->setTransientParent(windowHandle());
  ConnectControls();
  FolderShown(directoryListBox10_.Directory());

  move(97, 38);
  const int chrome = menuBar()->sizeHint().height() + kStatusBarHeight;
  resize(kDesignClient.width(), kDesignClient.height() + chrome);
  setMinimumSize(kDesignClient.width(), kDesignClient.height() - kShrinkAllowance + chrome);

  timer2_.setSingleShot(true);
  timer2_.setInterval(100);
  timer2_.start();
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
  setCentralWidget(&central_);
  anchors_.Container(central_, kDesignClient);

  panel1_.setParent(&central_);
  panel1_.setAutoFillBackground(true);
  QPalette navy = panel1_.palette();
  navy.setColor(QPalette::Window, QColor(0, 0, 128));
  panel1_.setPalette(navy);
  anchors_.Place(panel1_, QRect(0, 0, 464, 59), akLeft | akTop | akRight);
  image1_.setParent(&panel1_);
  image1_.setPixmap(QPixmap(QStringLiteral(":/tarnwick/banner.png")));
  image1_.setCursor(Qt::PointingHandCursor);
  image1_.setGeometry(0, 0, 462, 59);
  bannerClicks_.Watch(image1_);

  groupBox2_.setParent(&central_);
  anchors_.Place(groupBox2_, QRect(8, 64, 446, 346), akLeft | akTop | akRight | akBottom);
  anchors_.Container(groupBox2_, QSize(446, 346));
  driveComboBox10_.setParent(&groupBox2_);
  anchors_.Place(driveComboBox10_, QRect(8, 16, 185, 22), akLeft | akTop);
  directoryListBox10_.setParent(&groupBox2_);
  anchors_.Place(directoryListBox10_, QRect(8, 40, 185, 129), akLeft | akTop);
  fileListBox10_.setParent(&groupBox2_);
  anchors_.Place(fileListBox10_, QRect(8, 168, 185, 170), akLeft | akTop | akBottom);

  panel2_.setParent(&groupBox2_);
  anchors_.Place(panel2_, QRect(200, 16, 238, 292), akLeft | akTop | akRight | akBottom);
  anchors_.Container(panel2_, QSize(238, 292));
  radioGroup1_.setParent(&panel2_);
  radioGroup1_.setTitle(QStringLiteral("Convert selected images to..."));
  // The group's frame must end inside the panel (238 wide) with its right edge and
  // a pixel of room visible: 8 + 229 leaves that pixel.
  anchors_.Place(radioGroup1_, QRect(8, 24, 229, 65), akLeft | akTop | akRight);
  anchors_.Container(radioGroup1_, QSize(229, 65));
  radioJpeg_.setParent(&radioGroup1_);
  radioJpeg_.setText(QStringLiteral("JPG (Joint Picture Expert Group)"));
  anchors_.Place(radioJpeg_, QRect(8, 20, 215, 19), akLeft | akTop | akRight);
  radioGif_.setParent(&radioGroup1_);
  radioGif_.setText(QStringLiteral("GIF (Graphic Interchange Format)"));
  anchors_.Place(radioGif_, QRect(8, 41, 215, 19), akLeft | akTop | akRight);
  targetButtons_.addButton(&radioJpeg_, 0);
  targetButtons_.addButton(&radioGif_, 1);
  radioJpeg_.setChecked(true);

  button14_.setParent(&panel2_);
  button14_.setText(QStringLiteral("Convert"));
  QFont bold = button14_.font();
  bold.setBold(true);
  button14_.setFont(bold);
  anchors_.Place(button14_, QRect(16, 261, 213, 25), akLeft | akRight | akBottom);

  progressBar1_.setParent(&groupBox2_);
  progressBar1_.setTextVisible(false);
  anchors_.Place(progressBar1_, QRect(200, 317, 238, 20), akLeft | akRight | akBottom);
  progressBar1_.hide();

  QStatusBar* status = statusBar();
  status->setFixedHeight(kStatusBarHeight);
  status->setCursor(Qt::PointingHandCursor);
  statusNotice_.setText(QString::fromUtf8(MakerNotice));
  statusNotice_.setFixedWidth(200);
  statusWeb_.setText(QString::fromUtf8(WebSiteUrl));
  for (QLabel* panel : {&statusNotice_, &statusWeb_}) {
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Clicks go through to the bar, which opens the web site.
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  status->addWidget(&statusNotice_);
  status->addWidget(&statusWeb_, 1);
  statusClicks_.Watch(*status);

  fileListBox10_.setContextMenuPolicy(Qt::CustomContextMenu);
  p1_ = popupMenu1_.addAction(QStringLiteral("Refresh"));
}

void TForm1::BuildMenus() {
  // Alt with the underlined letter opens a menu, F10 the first one.
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  m12_ = file->addAction(QString::fromUtf8(PreviewImagesText));
  m12_->setCheckable(true);
  m13_ = file->addAction(QString::fromUtf8(ViewImageText));
  file->addSeparator();
  QMenu* mm15 = file->addMenu(QStringLiteral("Recent folders"));
  for (int k = 0; k < RecentCount; ++k) {
    recentItems_[k] = mm15->addAction(MenuText(recent_.Caption(k)));
    connect(recentItems_[k], &QAction::triggered, this, [this, k] {
      Guarded([this, k] { directoryListBox10_.SetDirectory(recent_.Caption(k)); });
    });
  }
  QMenu* special = file->addMenu(QStringLiteral("Special folders"));
  const std::array<std::pair<const char*, const char*>, 4> specialItems{{
      {"My Pictures", ShellPictures},
      {"My Documents", ShellPersonal},
      {"Recent Files", ShellRecent},
      {"Desktop", ShellDesktop},
  }};
  for (const auto& [caption, valueName] : specialItems) {
    const char* value = valueName;
    connect(special->addAction(QString::fromUtf8(caption)), &QAction::triggered, this,
            [this, value] { Guarded([this, value] { EnterShellFolder(value); }); });
  }
  file->addSeparator();
  connect(file->addAction(QStringLiteral("Exit")), &QAction::triggered, this,
          Command(&TForm1::M19Click));

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  connect(help->addAction(QStringLiteral("Olvenhale Website")), &QAction::triggered, this,
          Command(&TForm1::MM92Click));
  connect(help->addAction(QStringLiteral("Online forum")), &QAction::triggered, this,
          Command(&TForm1::M95Click));
  help->addSeparator();
  connect(help->addAction(QStringLiteral("About...")), &QAction::triggered, this,
          Command(&TForm1::About1Click));
}

std::function<void()> TForm1::Command(void (TForm1::*method)()) {
  return [this, method] { Guarded([this, method] { (this->*method)(); }); };
}

void TForm1::ConnectControls() {
  connect(m12_, &QAction::triggered, this, Command(&TForm1::M12Click));
  connect(m13_, &QAction::triggered, this, Command(&TForm1::M13Click));
  connect(p1_, &QAction::triggered, this, Command(&TForm1::Osvezi));
  connect(&bannerClicks_, &TClickFilter::clicked, this, Command(&TForm1::About1Click));
  connect(&statusClicks_, &TClickFilter::clicked, this, Command(&TForm1::MM92Click));
  connect(&button14_, &QPushButton::clicked, this, Command(&TForm1::Button14Click));
  connect(&timer2_, &QTimer::timeout, this, Command(&TForm1::Timer2Timer));
  connect(&menuKey_, &QShortcut::activated, this, Command(&TForm1::OpenMenuBar));

  connect(&directoryListBox10_, &TDirectoryListBox::directoryChanged, this,
          [this](const QString& folder) { Guarded([&] { FolderShown(folder); }); });
  connect(&driveComboBox10_, &TDriveComboBox::driveChosen, this, [this](const QString& folder) {
    Guarded([&] {
      directoryListBox10_.SetDirectory(folder);
      driveComboBox10_.ShowFolder(directoryListBox10_.Directory());
    });
  });
  connect(&fileListBox10_, &TFileListBox::userSelectionChanged, this,
          Command(&TForm1::FileListBox10Click));
  connect(&fileListBox10_, &QListWidget::itemDoubleClicked, this, Command(&TForm1::M13Click));
  connect(&fileListBox10_, &TFileListBox::keyReleased, this,
          [this](int key) { Guarded([&] { FileListBox10KeyUp(key); }); });
  connect(&fileListBox10_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    Guarded([&] { popupMenu1_.popup(fileListBox10_.viewport()->mapToGlobal(at)); });
  });

  connect(preview_.get(), &TPreviewForm::closedByUser, this,
          [this] { Guarded([this] { m12_->setChecked(false); }); });
  connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
          [this](QWindow* now) { Guarded([&] { FocusWindowChanged(now); }); });
}

void TForm1::FormCreate() {
  Guarded([] {
    SettingsWriteString(QLatin1String(SettingsKey), QStringLiteral("verzija"),
                        QString::fromUtf8(VersionText));
  });
}

void TForm1::FocusWindowChanged(QWindow* now) {
  // No window of ours has the focus: another program has it, and coming back
  // from there is no activation. Menus and the delete dialogs belong to the
  // command that opened them.
  if (!now || now->type() == Qt::Popup || now->type() == Qt::ToolTip ||
      now->property(CommandDialogProperty).toBool())
    return;
  const bool returning = now == windowHandle() && activeWindow_ != now;
  activeWindow_ = now;
  if (returning) FormActivate();
}

void TForm1::FormActivate() {
  ApplyUiStrings(LoadUiStrings(UiLanguage));
  NaloziRecent();
  // Only the first activation chooses the folder: coming back from the preview,
  // the viewer or a message box keeps the user's place and selection.
  if (activatedOnce_) return;
  activatedOnce_ = true;
  directoryListBox10_.SetDirectory(recent_.Caption(0));
  OpenPaths(std::exchange(startPaths_, {}));
}

void TForm1::SetStartPaths(const QStringList& paths) {
  startPaths_ = paths;
}

void TForm1::OpenPaths(const QStringList& paths) {
  QStringList existing;
  for (const QString& path : paths)
    if (QFileInfo::exists(path)) existing.append(QFileInfo(path).absoluteFilePath());
  if (existing.isEmpty()) return;
  const QFileInfo first(existing.first());
  if (first.isDir()) {
    directoryListBox10_.SetDirectory(first.absoluteFilePath());
    return;
  }
  directoryListBox10_.SetDirectory(first.absolutePath());
  QStringList names;
  for (const QString& path : std::as_const(existing)) {
    const QFileInfo file(path);
    if (!file.isDir() && file.absolutePath() == first.absolutePath()) names.append(file.fileName());
  }
  if (fileListBox10_.SelectNames(names)) FileListBox10Click();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalPaths(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QStringList paths = LocalPaths(event->mimeData());
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  Guarded([&] { OpenPaths(paths); });
}

void TForm1::OpenMenuBar() {
  const QList<QAction*> menus = menuBar()->actions();
  if (!menus.isEmpty()) menuBar()->setActiveAction(menus.first());
}

void TForm1::ApplyUiStrings(const TUiStrings& strings) {
  p1_->setText(strings.refreshItem);
  slikca_->setWindowTitle(strings.viewerCaption);
  preview_->setWindowTitle(strings.previewCaption);
}

void TForm1::NaloziRecent() {
  recent_.Load();
  ShowRecentCaptions();
}

void TForm1::ShowRecentCaptions() {
  for (int k = 0; k < RecentCount; ++k) recentItems_[k]->setText(MenuText(recent_.Caption(k)));
}

void TForm1::FolderShown(const QString& folder) {
  fileListBox10_.SetDirectory(folder);
  driveComboBox10_.ShowFolder(folder);
}

void TForm1::EnterShellFolder(const char* valueName) {
  directoryListBox10_.SetDirectory(
      SettingsReadString(QLatin1String(ShellFoldersKey), QString::fromUtf8(valueName), QString()));
}

void TForm1::Timer2Timer() {
  preview_->show();
  m12_->setChecked(true);
  timer2_.stop();
  show();
  raise();
  activateWindow();
}

void TForm1::M12Click() {
  // The item toggled its own mark before this runs: the mark it carried is the
  // opposite of the one it shows now.
  if (!m12_->isChecked()) {
    preview_->hide();
    m12_->setChecked(false);
  } else {
    preview_->showNormal();
    preview_->FitToPicture();
    m12_->setChecked(true);
  }
}

void TForm1::M13Click() {
  slikca_->Preview(fileListBox10_.FileName());
}

void TForm1::M19Click() {
  close();
}

void TForm1::MM92Click() {
  OpenWebAddress(QString::fromUtf8(WebSiteUrl));
}

void TForm1::M95Click() {
  OpenWebAddress(QString::fromUtf8(WebSiteUrl) + QString::fromUtf8(ForumPath));
}

QString TForm1::AboutText() {
  return QStringList{QString::fromUtf8(appmsg::AboutVersion).arg(QString::fromUtf8(VersionText)),
                     QString::fromUtf8(MakerNotice), QString::fromUtf8(WebSiteUrl), QString(),
                     QString::fromUtf8(appmsg::AboutQuestion)}
      .join(QLatin1Char('\n'));
}

void TForm1::About1Click() {
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(appmsg::AboutCaption), AboutText(),
                  QMessageBox::Ok | QMessageBox::Cancel, this);
  if (box.exec() == QMessageBox::Ok) OpenWebAddress(QString::fromUtf8(WebSiteUrl));
}

void TForm1::Button14Click() {
  if (batch_) return;
  // The batch works on a snapshot of folder, selection and target, so nothing the
  // user does meanwhile can redirect it; the button stays off until it is over.
  const std::filesystem::path folder = std::filesystem::absolute(CurrentFolder());
  std::vector<BatchItem> items;
  for (int i = 0; i < fileListBox10_.count(); ++i) {
    const QListWidgetItem* item = fileListBox10_.item(i);
    if (item->isSelected())
      items.push_back({folder, QFile::encodeName(item->text()).toStdString()});
  }
  CreateOutputFolder(folder);
  AddFolderToRecent(folder.string());
  ProgressStart(static_cast<int>(items.size()));

  ParallelBatchOptions options;
  options.target = TargetChoice();
  options.jobs = AvailableProcessors();
  options.convert = itemConverter_;
  button14_.setEnabled(false);
  batch_ = std::make_unique<TBackgroundBatch>(std::move(items), std::move(options), [this] {
    // On a batch thread: only a queued call may reach the window.
    QMetaObject::invokeMethod(
        &batchContext_, [this] { BatchNews(); }, Qt::QueuedConnection);
  });
}

void TForm1::BatchNews() {
  if (!batch_) return;
  progressBar1_.setValue(static_cast<int>(batch_->Finished()));
  if (!batch_->Done()) return;
  const std::unique_ptr<TBackgroundBatch> batch = std::move(batch_);
  // However the batch ended, the bar goes and the button comes back.
  progressBar1_.hide();
  button14_.setEnabled(true);
  if (closing_) return;
  const ParallelBatchResult& result = batch->Result();
  if (!result.anyFailed) {
    Osvezi();
    return;
  }
  const BatchItem& failed = batch->Items().at(result.firstFailedIndex);
  ShowFileFailure(result.firstFailure.message,
                  QFile::decodeName((failed.folder / failed.name).c_str()));
}

void TForm1::FinishBatchOrExit(std::chrono::milliseconds grace) {
  if (batch_) batch_->FinishOrExit(grace, 0);
}

void TForm1::FileListBox10Click() {
  preview_->LoadPicture(fileListBox10_.FileName());
}

void TForm1::FileListBox10KeyUp(int key) {
  // Ctrl+A is the list's own, on the key press.
  if (key == Qt::Key_Delete) {
    // The list is refreshed whatever became of the file.
    const auto refresh = qScopeGuard([this] { Osvezi(); });
    DeleteToRecycleBin(fileListBox10_.FileName(), this);
  }
}

std::filesystem::path TForm1::CurrentFolder() {
  return std::filesystem::path(QFile::encodeName(directoryListBox10_.Directory()).toStdString());
}

TargetFormat TForm1::TargetChoice() {
  return targetButtons_.checkedId() == 1 ? TargetFormat::Gif : TargetFormat::Jpeg;
}

void TForm1::ProgressStart(int maximum) {
  // A range of 0 to 0 would draw the busy indicator; an empty batch shows an
  // empty bar.
  progressBar1_.setRange(0, std::max(maximum, 1));
  progressBar1_.setValue(0);
  progressBar1_.show();
}

void TForm1::AddFolderToRecent(const std::string& folder) {
  if (recent_.Add(QFile::decodeName(folder.c_str()))) ShowRecentCaptions();
}

void TForm1::Osvezi() {
  try {
    const int focus = fileListBox10_.currentRow();
    fileListBox10_.Reread();
    directoryListBox10_.Rebuild();
    fileListBox10_.SelectOnly(focus);
  } catch (...) {
    // A refresh never reports: the lists stay as far as it got.
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  closing_ = true;
  // No new file starts; the running ones finish (or are abandoned at exit).
  if (batch_) batch_->Cancel();
  // Painters hand their steps to this thread: they end while it still serves them.
  slikca_->Picture().StopAnimation();
  preview_->Picture().StopAnimation();
  slikca_->hide();
  preview_->hide();
  event->accept();
  QCoreApplication::quit();
}

}  // namespace tw
