/*
 * Turns one batch item into its output file. ConvertItem rethrows a listing failure, skips items
 * marked leaveAlone or whose extension the dispatch table leaves as is, then asks KeptOutput
 * whether update or noClobber keeps the existing output, all before any input is read. Otherwise
 * it picks one of four converters by the action. Outputs go to the item's own place or to the
 * "converted" subfolder of its folder.
 */
#include "conversion/Convert.h"

#include <sys/stat.h>

#include <optional>
#include <system_error>

#include "conversion/AtomicSave.h"
#include "conversion/Workers.h"
#include "gif/GIFRegistration.h"
#include "raster/Display.h"
#include "raster/GraphicRegistry.h"
#include "raster/Jpeg.h"

namespace tw {

namespace fs = std::filesystem;

std::string UpperExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  // Example: "Photo.jpeg" gives ".JPEG", "a.tar.gz" gives ".GZ"; a name with no dot gives "",
  // which the dispatch table treats as any other extension.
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
  PrepareOutputFolder({folder, OutputFolderName});
}

OutputFile OutputFor(const BatchItem& item, TargetFormat target) {
  OutputFile output;
  output.place =
      item.output.root.empty() ? OutputPlace{item.folder, OutputFolderName} : item.output;
  // The input's whole name is kept, extension included: "cat.bmp" becomes "cat.bmp.jpg".
  output.name =
      fs::path(item.name).filename().string() + (target == TargetFormat::Gif ? ".gif" : ".jpg");
  return output;
}

namespace {

bool Before(const timespec& a, const timespec& b) {
  // Equal times are not Before, so an output with the same timestamp as its input counts as up to
  // date.
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

std::optional<ItemOutcome> KeptOutput(const BatchItem& item, const OutputFile& output,
                                      const ConvertSettings& settings) {
  if (!settings.update && !settings.noClobber) return std::nullopt;
  const std::optional<struct stat> existing = ExistingOutput(output.place, output.name);
  if (!existing) return std::nullopt;
  struct stat input {};
  // If the input cannot be stat'ed, update keeps nothing and only noClobber can still keep the
  // output.
  if (settings.update && S_ISREG(existing->st_mode) &&
      ::stat((item.folder / item.name).c_str(), &input) == 0 &&
      !Before(existing->st_mtim, input.st_mtim))
    return ItemOutcome::UpToDate;
  // With update alone and a newer input, nullopt lets the conversion replace the output.
  if (settings.noClobber) return ItemOutcome::OutputExists;
  return std::nullopt;
}

ItemResult ConvertItem(const BatchItem& item, TargetFormat target, const ItemWarningSink& warn,
                       const ConvertSettings& settings) {
  if (item.failure) std::rethrow_exception(item.failure);
  if (item.leaveAlone) return {ItemOutcome::Skipped, 0};
  const ConvertAction action = ActionFor(UpperExtension(item.name), target);
  if (action == ConvertAction::Nothing || action == ConvertAction::Wait)
    return {ItemOutcome::Skipped, 0};
  const OutputFile output = OutputFor(item, target);
  if (const std::optional<ItemOutcome> kept = KeptOutput(item, output, settings)) return {*kept, 0};
  uint64_t (*const convert)(const fs::path&, const std::string&, const OutputFile&,
                            const WarningSink&, const ConvertSettings&) =
      action == ConvertAction::GifToJpg   ? GifToJpg
      : action == ConvertAction::JpgToGif ? JpgToGif
      : action == ConvertAction::BmpToJpg ? BmpToJpg
                                          : BmpToGif;
  try {
    return {ItemOutcome::Converted, convert(item.folder, item.name, output, warn, settings)};
  } catch (const EOutputExists&) {
    // Another output took the name while this one was encoded: it stays.
    return {ItemOutcome::OutputExists, 0};
  }
}

std::string MessageForDisplay(const std::string& message) {
  // The unsigned cast makes UTF-8 bytes sort after '.': "Disk full" gets a full stop, "Done." and
  // "(x)" stay as they are, and "Why?" becomes "Why?.".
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
