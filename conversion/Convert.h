// The Convert command: decode each selected picture into a raster and encode it
// again in the chosen format, into the subfolder "converted" of its folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tw {

// What the batch needs of its front (the main window or the command line).
class ConvertHost {
 public:
  virtual ~ConvertHost() = default;
  // The folder being shown, absolute.
  virtual std::filesystem::path CurrentFolder() = 0;
  // The file list: names in display order with a selection flag each.
  virtual int ItemCount() = 0;
  virtual std::string ItemName(int index) = 0;
  virtual bool ItemSelected(int index) = 0;
  // 0 JPEG, 1 GIF; read once per file, when that file's turn comes.
  virtual int TargetChoice() = 0;
  // Progress: shown with position 0 and a maximum, advanced, hidden.
  virtual void ProgressStart(int maximum) = 0;
  virtual void ProgressPosition(int position) = 0;
  virtual void ProgressHide() = 0;
  // Lets the front handle pending events after each file.
  virtual void ProcessMessages() = 0;
  virtual void AddFolderToRecent(const std::string& folder) = 0;
  // Refreshes the file and folder lists.
  virtual void Osvezi() = 0;
  // Optional: a file is about to be converted, and reader warnings about it.
  virtual void FileStarting(const std::filesystem::path& /*input*/) {}
  virtual void ReaderWarning(const std::filesystem::path& /*input*/,
                             const std::string& /*message*/) {}
  // Optional: a selected file that the chosen target leaves as it is.
  virtual void FileSkipped(const std::filesystem::path& /*input*/) {}
};

// One picture of a batch: its folder (absolute) and its bare name.
struct BatchItem {
  std::filesystem::path folder;
  std::string name;
};

// The Convert button: snapshots the folder and the selected names, records the
// folder, converts each selected file, refreshes. The first failure propagates.
void RunConvert(ConvertHost& host);

// The loop over items shared by the window and the command line: dispatch by
// extension and target, progress after each, events pumped. Makes "converted" in
// each item's folder first. The first failure ends the loop and propagates.
void RunBatch(ConvertHost& host, const std::vector<BatchItem>& items);

// Upper-cased (ASCII) text from the last "." of name to its end, "" without one.
std::string UpperExtension(const std::string& name);

// The subfolder that receives every output.
inline constexpr const char* OutputFolderName = "converted";
// "converted" plus the native separator.
std::string OutputPrefix();

// The text an error box shows for a failure: the message, with a full stop
// appended when its last character sorts after ".".
std::string MessageForDisplay(const std::string& message);

// Registers every image class with the registry and fixes the display-dependent
// defaults from the display depth. Called once by each front at start.
void InitCodecs(int displayBitsPerPixel);

}  // namespace tw
