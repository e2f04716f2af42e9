// The five folders in which a batch was last started, newest first, kept in the
// settings values "Recent1" to "Recent5".
#pragma once

#include <QString>
#include <array>

namespace tw {

inline constexpr int RecentCount = 5;

// The folder a missing recent value stands for: the user's home folder.
QString DefaultRecentFolder();

class TRecentFolders {
 public:
  TRecentFolders();

  // NaloziRecent: reloads the captions from the settings. A value that cannot be
  // read as text reads as the default, so loading never fails.
  void Load();

  // AddFolderToRecent: puts folder at the head unless a caption equals it exactly
  // (case-sensitive text); shifts the stored list and reloads. True when changed.
  bool Add(const QString& folder);

  // Caption of item index (0 to 4), the working copy Add compares against.
  const QString& Caption(int index) const { return captions_.at(index); }

 private:
  std::array<QString, RecentCount> captions_;
};

}  // namespace tw
