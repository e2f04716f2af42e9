/*
 * Finds the conformance corpus folder set at build time. It reads MANIFEST.tsv rows, optionally
 * for one format, into CorpusRow values with their paths resolved under that folder. It also loads
 * binary PPM and PGM references as RGB bytes.
 */
#include "tests/support/Corpus.h"

#include <sys/stat.h>
#include <fstream>
#include <sstream>

namespace tw::test {

std::string CorpusDir() {
  // TARNWICK_CORPUS_DIR must be defined when this is compiled.
  return TARNWICK_CORPUS_DIR;
}

bool FileExists(const std::string& path) {
  struct stat st;
  // True for any existing path, folders included.
  return ::stat(path.c_str(), &st) == 0;
}

namespace {
// Two tabs in a row give an empty cell; a trailing tab adds no cell.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, '\t')) out.push_back(cell);
  return out;
}

// Manifest paths start with "shared/corpus/".
std::string Resolve(const std::string& manifestPath) {
  const std::string prefix = "shared/corpus/";
  // rfind from 0 is a prefix test: "shared/corpus/bmp/a.bmp" becomes the folder plus "/bmp/a.bmp".
  // Any other path is simply joined to the folder.
  if (manifestPath.rfind(prefix, 0) == 0)
    return CorpusDir() + "/" + manifestPath.substr(prefix.size());
  return CorpusDir() + "/" + manifestPath;
}
}  // namespace

std::vector<CorpusRow> LoadManifest(const std::string& format) {
  std::vector<CorpusRow> rows;
  std::ifstream in(CorpusDir() + "/MANIFEST.tsv");
  std::string line;
  std::vector<std::string> header;
  while (std::getline(in, line)) {
    auto cells = SplitTabs(line);
    // The first line read becomes the header. If it is blank, the header stays empty and the next
    // line becomes the header instead.
    if (header.empty()) {
      header = cells;
      continue;
    }
    // Cells are looked up by column name, so column order does not matter. A missing column or a
    // short row gives "".
    auto cell = [&](const std::string& col) -> std::string {
      for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == col && i < cells.size()) return cells[i];
      return "";
    };
    CorpusRow r;
    r.format = cell("format");
    // Rows of other formats are skipped before any further parsing.
    if (!format.empty() && r.format != format) continue;
    r.path = Resolve(cell("path"));
    r.name = cell("path").substr(std::string("shared/corpus/").size());
    r.suite = cell("suite");
    // atoi gives 0 for an empty or non-numeric cell.
    r.width = std::atoi(cell("width").c_str());
    r.height = std::atoi(cell("height").c_str());
    r.frames = std::atoi(cell("frames").c_str());
    r.features = cell("features");
    r.expect = cell("expect");
    const std::string ref = cell("ref");
    // An empty ref or "none" leaves the reference empty.
    r.ref = (ref.empty() || ref == "none") ? "" : Resolve(ref);
    r.gifScreen = cell("gif_screen");
    r.notes = cell("notes");
    rows.push_back(std::move(r));
  }
  return rows;
}

bool RefImage::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string magic;
  int maxval = 0;
  in >> magic >> width >> height >> maxval;
  // Only P6 or P5 with maxval 255 and positive sides are accepted.
  if ((magic != "P6" && magic != "P5") || maxval != 255 || width <= 0 || height <= 0) return false;
  in.get();  // the single whitespace after maxval
  gray = magic == "P5";
  // The multiply is done in size_t, so it cannot overflow int.
  const size_t n = size_t(width) * height;
  std::vector<uint8_t> raw(gray ? n : n * 3);
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  // A file shorter than its pixel data fails here.
  if (!in) return false;
  if (gray) {
    rgb.resize(n * 3);
    // Each gray byte fills all three channels, so 7 becomes 7, 7, 7.
    for (size_t i = 0; i < n; ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = raw[i];
  } else {
    rgb = std::move(raw);
  }
  return true;
}

}  // namespace tw::test
