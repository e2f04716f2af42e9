/*
 * MountedVolumeRoots takes Qt's mounted volumes and drops those that are invalid, not ready, the
 * root or pseudo volumes. It removes duplicate roots, sorts them and puts "/" first. The combo box
 * keeps those roots in roots_, one per item, in the same order. ShowFolder selects the longest
 * root that contains a folder and remembers that folder for the root in lastFolder_. Choosing an
 * item emits the remembered folder, or the root itself. Reload and ShowFolder block signals, so
 * their index changes emit nothing.
 */
#include "app/DriveList.h"

#include <QFileInfo>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <algorithm>
#include <array>

#include "app/ErrorHandler.h"

namespace tw {

namespace {

bool IsPseudoVolume(const QStorageInfo& volume) {
  static constexpr std::array<const char*, 22> kPseudoTypes{
      "proc",   "sysfs",     "devtmpfs",   "devpts",     "cgroup",      "cgroup2",
      "pstore", "debugfs",   "tracefs",    "securityfs", "configfs",    "fusectl",
      "mqueue", "hugetlbfs", "bpf",        "autofs",     "binfmt_misc", "efivarfs",
      "nsfs",   "ramfs",     "rpc_pipefs", "squashfs"};
  const QByteArray type = volume.fileSystemType();
  // The type must match one entry exactly.
  for (const char* pseudo : kPseudoTypes)
    if (type == pseudo) return true;
  const QString root = volume.rootPath();
  static constexpr std::array<const char*, 5> kSystemTrees{"/proc", "/sys", "/dev", "/run",
                                                           "/snap"};
  // Removable media mount below /run/media and stay listed.
  if (root.startsWith(QLatin1String("/run/media/"))) return false;
  for (const char* tree : kSystemTrees) {
    const QString prefix = QLatin1String(tree);
    // The added slash makes "/dev" match "/dev" and "/dev/shm" but not "/development".
    if (root == prefix || root.startsWith(prefix + QLatin1Char('/'))) return true;
  }
  // Single files bind-mounted into containers are no volumes to browse.
  return !QFileInfo(root).isDir();
}

}  // namespace

QStringList MountedVolumeRoots() {
  QStringList roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    // The root volume is skipped here because "/" is prepended after sorting.
    if (!volume.isValid() || !volume.isReady() || volume.isRoot() || IsPseudoVolume(volume))
      continue;
    // A root path that is mounted more than once is listed only once.
    if (!roots.contains(volume.rootPath())) roots.append(volume.rootPath());
  }
  // Sorted before the prepend, so "/" stays first.
  std::sort(roots.begin(), roots.end());
  roots.prepend(QStringLiteral("/"));
  return roots;
}

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::activated, this, [this](int index) {
    Guarded([&] {
      if (index < 0 || index >= roots_.size()) return;
      const QString& root = roots_[index];
      // A volume with no remembered folder gives its own root.
      emit driveChosen(lastFolder_.value(root, root));
    });
  });
  Reload();
}

void TDriveComboBox::Reload() {
  const QSignalBlocker blocker(this);
  // Remembers the root shown, so the same volume stays selected after the reload.
  const QString shown = currentIndex() >= 0 ? roots_.value(currentIndex()) : QString();
  roots_ = MountedVolumeRoots();
  clear();
  for (const QString& root : roots_) {
    const QStorageInfo volume(root);
    const QString label = volume.displayName();
    addItem(label.isEmpty() || label == root ? root : QStringLiteral("%1  [%2]").arg(root, label));
  }
  // A shown volume that is gone gives indexOf -1, and max turns that into 0, which is "/".
  setCurrentIndex(std::max(0, static_cast<int>(roots_.indexOf(shown))));
}

int TDriveComboBox::IndexFor(const QString& folder) const {
  int best = 0;
  qsizetype bestLength = 0;
  for (int i = 0; i < roots_.size(); ++i) {
    const QString& root = roots_[i];
    const bool inside =
        folder == root || root == QLatin1String("/") || folder.startsWith(root + QLatin1Char('/'));
    // The longest containing root wins: for /media/usb/pics with the roots "/" and "/media/usb",
    // it picks "/media/usb".
    if (inside && root.size() > bestLength) {
      best = i;
      bestLength = root.size();
    }
  }
  return best;
}

void TDriveComboBox::ShowFolder(const QString& folder) {
  const int index = IndexFor(folder);
  // The remembered folder is the one that driveChosen will emit the next time this volume is
  // chosen.
  if (index < roots_.size()) lastFolder_.insert(roots_[index], folder);
  const QSignalBlocker blocker(this);
  setCurrentIndex(index);
}

}  // namespace tw
