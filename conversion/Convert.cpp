#include "conversion/Convert.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "conversion/AtomicSave.h"
#include "conversion/Workers.h"
#include "gif/GIFRegistration.h"
#include "raster/Display.h"
#include "raster/GraphicRegistry.h"
#include "raster/Jpeg.h"
#include "raster/PictureThreads.h"

namespace tw {

namespace fs = std::filesystem;

std::string UpperExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ext = name.substr(dot);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext;
}

std::string OutputPrefix() {
  return std::string(OutputFolderName) + '/';
}

void CreateOutputFolder(const fs::path& folder) {
  std::error_code ignored;
  fs::create_directory(folder / OutputFolderName, ignored);
  RemoveStaleTemporaries(folder / OutputFolderName);
}

ItemResult ConvertItem(const BatchItem& item, TargetFormat target, const ItemWarningSink& warn,
                       const ConvertSettings& settings) {
  if (item.failure) std::rethrow_exception(item.failure);
  if (item.leaveAlone) return {ItemOutcome::Skipped, 0};
  const ConvertAction action = ActionFor(UpperExtension(item.name), target);
  uint64_t pixels = 0;
  switch (action) {
    case ConvertAction::Nothing:
    case ConvertAction::Wait:
      return {ItemOutcome::Skipped, 0};
    case ConvertAction::GifToJpg:
      pixels = GifToJpg(item.folder, item.name, warn, settings);
      break;
    case ConvertAction::JpgToGif:
      pixels = JpgToGif(item.folder, item.name, warn, settings);
      break;
    case ConvertAction::BmpToJpg:
      pixels = BmpToJpg(item.folder, item.name, warn, settings);
      break;
    case ConvertAction::BmpToGif:
      pixels = BmpToGif(item.folder, item.name, warn, settings);
      break;
  }
  return {ItemOutcome::Converted, pixels};
}

void RunBatch(ConvertHost& host, const std::vector<BatchItem>& items) {
  // One picture at a time: each may use every processor.
  const TPictureThreads grant(PictureThreadsFor(1));
  int position = 0;
  for (const BatchItem& item : items) {
    const fs::path input = item.folder / item.name;
    const TargetFormat target = host.TargetChoice();
    const ConvertAction action = ActionFor(UpperExtension(item.name), target);
    if (action == ConvertAction::Nothing || action == ConvertAction::Wait) {
      host.FileSkipped(input);
      if (action == ConvertAction::Wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      host.FileStarting(input);
      ConvertItem(item, target,
                  [&](const std::string& message) { host.ReaderWarning(input, message); });
    }
    host.ProgressPosition(++position);
    host.ProcessMessages();
  }
}

void RunConvert(ConvertHost& host) {
  // The batch works on the folder and the selection as they were when Convert was
  // pressed, so nothing the user does while events are pumped can redirect it.
  const fs::path folder = fs::absolute(host.CurrentFolder());
  std::vector<BatchItem> items;
  const int count = host.ItemCount();
  for (int i = 0; i < count; ++i)
    if (host.ItemSelected(i)) items.push_back({folder, host.ItemName(i)});

  CreateOutputFolder(folder);
  host.AddFolderToRecent(folder.string());
  host.ProgressStart(static_cast<int>(items.size()));
  RunBatch(host, items);
  SyncSavedFolders();
  host.Osvezi();
  host.ProgressHide();
}

std::string MessageForDisplay(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

void InitCodecs(int displayBitsPerPixel) {
  SetDisplayBitsPerPixel(displayBitsPerPixel);
  InitJpegDefaultsFromDisplay();
  RegisterRasterFormats();
  RegisterGIFFormat();
}

}  // namespace tw
