#include "conversion/Convert.h"

#include <chrono>
#include <set>
#include <system_error>
#include <thread>

#include "conversion/Workers.h"
#include "gif/GIFRegistration.h"
#include "raster/Display.h"
#include "raster/GraphicRegistry.h"
#include "raster/Jpeg.h"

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

void RunBatch(ConvertHost& host, const std::vector<BatchItem>& items) {
  std::set<fs::path> prepared;
  for (const BatchItem& item : items) {
    if (prepared.insert(item.folder).second) {
      // An existing folder, or one that cannot be made, is no error here: the
      // output file's creation reports the real problem.
      std::error_code ignored;
      fs::create_directory(item.folder / OutputFolderName, ignored);
    }
  }
  int position = 0;
  for (const BatchItem& item : items) {
    const fs::path input = item.folder / item.name;
    const WarningSink warn = [&](const std::string& message) {
      host.ReaderWarning(input, message);
    };
    switch (ActionFor(UpperExtension(item.name), host.TargetChoice())) {
      case ConvertAction::Nothing:
        host.FileSkipped(input);
        break;
      case ConvertAction::Wait:
        host.FileSkipped(input);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        break;
      case ConvertAction::GifToJpg:
        host.FileStarting(input);
        GifToJpg(item.folder, item.name, warn);
        break;
      case ConvertAction::JpgToGif:
        host.FileStarting(input);
        JpgToGif(item.folder, item.name, warn);
        break;
      case ConvertAction::BmpToJpg:
        host.FileStarting(input);
        BmpToJpg(item.folder, item.name);
        break;
      case ConvertAction::BmpToGif:
        host.FileStarting(input);
        BmpToGif(item.folder, item.name);
        break;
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

  std::error_code ignored;
  fs::create_directory(folder / OutputFolderName, ignored);
  host.AddFolderToRecent(folder.string());
  host.ProgressStart(static_cast<int>(items.size()));
  RunBatch(host, items);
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
