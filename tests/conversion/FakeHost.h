// A scripted front for the Convert command: a folder, a file list with selection
// flags, and a record of every call the batch makes.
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
  std::vector<std::string> calls;
  std::function<void()> onPump;  // runs inside ProcessMessages

  std::filesystem::path CurrentFolder() override { return folder; }
  int ItemCount() override { return static_cast<int>(items.size()); }
  std::string ItemName(int i) override { return items[static_cast<size_t>(i)].first; }
  bool ItemSelected(int i) override { return items[static_cast<size_t>(i)].second; }
  TargetFormat TargetChoice() override { return target; }
  void ProgressStart(int maximum) override { calls.push_back("start " + std::to_string(maximum)); }
  void ProgressPosition(int p) override { calls.push_back("pos " + std::to_string(p)); }
  void ProgressHide() override { calls.push_back("hide"); }
  void ProcessMessages() override {
    calls.push_back("pump");
    if (onPump) onPump();
  }
  void AddFolderToRecent(const std::string& f) override { calls.push_back("recent " + f); }
  void Osvezi() override { calls.push_back("refresh"); }
};

}  // namespace tw::test
