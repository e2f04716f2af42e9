// The command line as a front of the Convert command: progress and warnings on
// stderr.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "conversion/Convert.h"

namespace tw::cli {

// Answers the conversion host's questions about the window with fixed values. There are no items
// and nothing is selected, and the target is the one given to the constructor.
class CliHost : public ConvertHost {
 public:
  CliHost(int target, bool verbose, std::FILE* out);

  std::filesystem::path CurrentFolder() override;
  // ItemCount is zero, so a loop bounded by it never asks ItemName or ItemSelected. Those two
  // still answer empty and false.
  int ItemCount() override { return 0; }
  std::string ItemName(int) override { return {}; }
  bool ItemSelected(int) override { return false; }
  int TargetChoice() override { return target_; }
  void ProgressStart(int maximum) override;
  void ProgressPosition(int position) override;
  void ProgressHide() override;
  // ProcessMessages, AddFolderToRecent and Osvezi do nothing here. There is no message loop,
  // recent list or window on the command line.
  void ProcessMessages() override {}
  void AddFolderToRecent(const std::string&) override {}
  void Osvezi() override {}
  void FileStarting(const std::filesystem::path& input) override;
  void FileSkipped(const std::filesystem::path& input) override;
  void ReaderWarning(const std::filesystem::path& input, const std::string& message) override;

 private:
  void DrawBar();
  void EndBarLine();

  int target_;
  bool verbose_;
  std::FILE* out_;
  bool terminal_;
  int maximum_ = 0;
  int position_ = 0;
  bool barShown_ = false;
  std::string current_;
};

}  // namespace tw::cli
