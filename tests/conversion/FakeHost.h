// A scripted front for the Convert command: a folder, a file list with selection
// flags, and what a user of the front would see of the batch.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conversion/Convert.h"

namespace tw::test {

class FakeHost : public ConvertHost {
 public:
  std::filesystem::path folder;
  std::vector<std::pair<std::string, bool>> items;  // name, selected
  TargetFormat target = TargetFormat::Jpeg;
  std::function<void()> onPump;  // runs inside ProcessMessages

  // The progress bar: its maximum, every position it showed, whether it shows.
  int progressMaximum = -1;
  std::vector<int> progressShown;
  bool progressVisible = false;
  int pumps = 0;  // times the front could handle its events
  std::vector<std::string> recentFolders;
  int refreshes = 0;

  std::filesystem::path CurrentFolder() override { return folder; }
  int ItemCount() override { return static_cast<int>(items.size()); }
  std::string ItemName(int i) override { return items[static_cast<size_t>(i)].first; }
  bool ItemSelected(int i) override { return items[static_cast<size_t>(i)].second; }
  TargetFormat TargetChoice() override { return target; }
  void ProgressStart(int maximum) override {
    progressMaximum = maximum;
    progressShown = {0};
    progressVisible = true;
  }
  void ProgressPosition(int p) override { progressShown.push_back(p); }
  void ProgressHide() override { progressVisible = false; }
  void ProcessMessages() override {
    ++pumps;
    if (onPump) onPump();
  }
  void AddFolderToRecent(const std::string& f) override { recentFolders.push_back(f); }
  void Osvezi() override { ++refreshes; }
};

}  // namespace tw::test
