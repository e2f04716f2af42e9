// The Convert command: decode each selected picture into a raster and encode it
// again in the chosen format, into the subfolder "converted" of its folder.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "conversion/AtomicSave.h"
#include "conversion/ConvertSettings.h"

namespace tw {

// The format a batch converts to: the window's radio group, the command line's --to.
enum class TargetFormat { Jpeg, Gif };

// One picture of a batch: its folder (absolute) and its bare name.
struct BatchItem {
  std::filesystem::path folder;
  std::string name;
  // Set when the entry could not even be listed (an unreadable folder): its turn
  // fails with this exception, in its place in the order.
  std::exception_ptr failure = nullptr;
  // Set when the entry is not to be read at all (another user's link): its turn
  // leaves it as it is.
  bool leaveAlone = false;
  // Where its output goes; without a root, into the subfolder "converted" of folder.
  OutputPlace output = {};
};

// The file item's output goes to with target: its name plus ".jpg" or ".gif".
OutputFile OutputFor(const BatchItem& item, TargetFormat target);

// What converting one item came to. An output kept by ConvertSettings::update is
// UpToDate; one that noClobber keeps (also one that appeared during the save) is
// OutputExists.
enum class ItemOutcome { Converted, Skipped, UpToDate, OutputExists };
struct ItemResult {
  ItemOutcome outcome = ItemOutcome::Skipped;
  uint64_t pixels = 0;  // of the converted picture
};
using ItemWarningSink = std::function<void(const std::string& message)>;

// Whether settings keep item's existing output at output (UpToDate or
// OutputExists), looked at before anything is read. Only a regular file is up to
// date: anything else at the output's name takes the path of an ordinary save.
std::optional<ItemOutcome> KeptOutput(const BatchItem& item, const OutputFile& output,
                                      const ConvertSettings& settings);

// Converts one item by the dispatch table (extension and target). A file the target
// leaves as it is comes back Skipped at once, and one whose output settings keep
// comes back before anything is read; failures propagate. Safe to call on
// several threads at once for different items.
ItemResult ConvertItem(const BatchItem& item, TargetFormat target, const ItemWarningSink& warn,
                       const ConvertSettings& settings = {});

// Creates the subfolder that receives the outputs of folder and clears it of
// temporaries a killed batch left. An existing folder, or one that cannot be made,
// is no error here: the output file's creation reports the real problem.
void CreateOutputFolder(const std::filesystem::path& folder);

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
