// Which files of a folder are pictures, and their order: the rule the window's list
// and the command line's walk share.
#include "conversion/PictureFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/conversion/BatchFixture.h"

namespace fs = std::filesystem;

namespace {

// The expected order. Case-only pairs sit side by side, upper case first; accented
// capitals fold too (so "äpfel" comes before "Édith", which byte order reverses);
// a byte that is no UTF-8 sorts after the letters of those alphabets.
const std::vector<std::string> kOrdered = {
    "A.jpg",     "a.JPG",     "B.gif",     "b.gif",     "edith.bmp", "zebra.bmp",
    "Äpfel.bmp", "äpfel.bmp", "Édith.bmp", "émile.bmp", "Łódź.bmp",  "łódź.bmp",
    "Ωmega.gif", "ωmega.gif", "Жук.bmp",   "жук.bmp",   "\xFF.bmp",
};

TEST(PictureFiles, OrderIsCaseBlindThenByteWiseAndTotal) {
  for (size_t i = 0; i < kOrdered.size(); ++i)
    for (size_t j = 0; j < kOrdered.size(); ++j)
      EXPECT_EQ(tw::PictureNameBefore(kOrdered[i], kOrdered[j]), i < j)
          << kOrdered[i] << " / " << kOrdered[j];

  std::vector<std::string> names = kOrdered;
  std::shuffle(names.begin(), names.end(), std::mt19937(7));
  tw::SortPictureNames(names);
  EXPECT_EQ(names, kOrdered);
}

TEST(PictureFiles, ListingKeepsPicturesAndEnterableFolders) {
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  for (const char* name : {"b.GIF", "a.bmp", "c.Jpg", "notes.txt", ".hidden.gif", "noext"})
    tw::test::WriteFile(dir / name, {1});
  for (const char* name : {"folder.gif", "sub", ".git"}) fs::create_directory(dir / name);
  fs::create_symlink("a.bmp", dir / "link.bmp");
  fs::create_symlink("missing.bmp", dir / "broken.bmp");
  fs::create_directory_symlink("sub", dir / "sublink");
  ASSERT_EQ(::mkfifo((dir / "pipe.gif").c_str(), 0600), 0);

  const tw::FolderListing listing = tw::ListFolder(dir);
  EXPECT_FALSE(listing.error);
  EXPECT_EQ(listing.pictures, (std::vector<std::string>{"a.bmp", "b.GIF", "c.Jpg", "link.bmp"}));
  EXPECT_EQ(listing.folders, (std::vector<std::string>{"folder.gif", "sub"}));

  const tw::FolderListing missing = tw::ListFolder(dir / "none");
  EXPECT_TRUE(missing.error);
  EXPECT_TRUE(missing.pictures.empty());
}

}  // namespace
