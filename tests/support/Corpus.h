// Access to the third-party conformance corpus: its manifest and reference images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw::test {

struct CorpusRow {
  std::string path;    // absolute path of the input
  std::string format;  // "bmp", "gif", "jpeg"
  std::string suite;
  int width = 0, height = 0, frames = 0;
  std::string features;
  std::string expect;  // "accept", "reject", "optional"
  std::string ref;     // absolute path of the reference, or empty
  std::string gifScreen;
  std::string notes;
  // Short name for test output: the path below the corpus folder.
  std::string name;
};

std::string CorpusDir();
// Rows of MANIFEST.tsv for one format (all formats when empty).
std::vector<CorpusRow> LoadManifest(const std::string& format = "");

// A binary PPM (P6) or PGM (P5) with maxval 255. Pixels are RGB triples; a PGM
// is expanded to equal triples.
struct RefImage {
  int width = 0, height = 0;
  bool gray = false;
  std::vector<uint8_t> rgb;
  bool Load(const std::string& path);
  const uint8_t* At(int x, int y) const { return rgb.data() + (size_t(y) * width + x) * 3; }
};

bool FileExists(const std::string& path);

}  // namespace tw::test
