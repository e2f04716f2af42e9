// The drive list: the mounted, browsable volumes, root first. Choosing one moves
// the folder list to the folder last shown on that volume, or its root.
#pragma once

#include <QComboBox>
#include <QHash>
#include <QStringList>

namespace tw {

// Root paths of the volumes a user browses: "/" first, then the real file
// systems (no kernel, container or snap mounts), sorted.
QStringList MountedVolumeRoots();

class TDriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TDriveComboBox(QWidget* parent = nullptr);

  // Re-reads the mounted volumes.
  void Reload();
  // Selects the volume that holds folder and remembers folder as its current one.
  void ShowFolder(const QString& folder);

 signals:
  // The user chose a volume: the folder to enter.
  void driveChosen(const QString& folder);

 private:
  int IndexFor(const QString& folder) const;

  QStringList roots_;
  QHash<QString, QString> lastFolder_;
};

}  // namespace tw
