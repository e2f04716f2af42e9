// The README's recipe for spreading a batch over machines, run as written with
// this machine as the only host, against one recursive run over the same tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "tests/cli/ShellRun.h"
#include "tests/conversion/BatchFixture.h"

namespace fs = std::filesystem;
using tw::test::Quote;
using tw::test::ReadFile;
using tw::test::SmallBmp;
using tw::test::WriteFile;

namespace {

// The README's code block that starts with "cd ~/Pictures", without its indent.
std::string ReadmeRecipe() {
  std::ifstream readme(TARNWICK_SOURCE_DIR "/README.md");
  std::string line, recipe;
  bool inside = false;
  while (std::getline(readme, line)) {
    if (line == "    cd ~/Pictures") inside = true;
    if (!inside) continue;
    if (line.rfind("    ", 0) != 0) break;
    recipe += line.substr(4) + '\n';
  }
  return recipe;
}

// Every entry below root by its relative path: the bytes of files, the target of
// links, "" for folders.
std::map<std::string, std::vector<uint8_t>> Tree(const fs::path& root) {
  std::map<std::string, std::vector<uint8_t>> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).string();
    if (e.is_symlink()) {
      const std::string target = fs::read_symlink(e.path()).string();
      tree[name] = {target.begin(), target.end()};
    } else if (e.is_regular_file()) {
      tree[name] = ReadFile(e.path());
    } else {
      tree[name] = {};
    }
  }
  return tree;
}

TEST(ParallelRecipe, ConvertsWhatOneRecursiveRunConverts) {
  if (std::system("command -v parallel >/dev/null") != 0) GTEST_SKIP() << "no GNU parallel";
  const std::string recipe = ReadmeRecipe();
  ASSERT_NE(recipe.find("--sshlogin host1,host2,:"), std::string::npos) << recipe;
  const std::string local =
      std::regex_replace(recipe, std::regex("--sshlogin [^ ]+"), "--sshlogin :");

  // A starting path below a hidden folder, names with a line break, a space and a
  // leading dash, and what the walk leaves alone: converted and hidden folders,
  // links to folders, other files.
  tw::test::ScratchFolder scratch;
  const fs::path reference = scratch.Path() / ".photos" / "reference";
  const fs::path spread = scratch.Path() / ".photos" / "Pictures";
  fs::create_directories(reference);
  const std::vector<uint8_t> bmp = SmallBmp(5, 3, true);
  for (const char* folder : {"two\nlines", "-dash", "sub/deeper", "sub/converted", "sub/.hidden"})
    fs::create_directories(reference / folder);
  for (const char* file : {"a.bmp", "b c.BMP", "two\nlines/x.bmp", "-dash/y.bmp",
                           "sub/deeper/z.bmp", "sub/converted/old.bmp", "sub/.hidden/h.bmp"})
    WriteFile(reference / file, bmp);
  WriteFile(reference / "sub/notes.txt", {'n'});
  fs::create_directory_symlink("sub/deeper", reference / "link");
  fs::copy(reference, spread, fs::copy_options::recursive | fs::copy_options::copy_symlinks);

  const std::string cli = fs::path(TARNWICK_CLI_PATH).string();
  ASSERT_EQ(std::system((Quote(cli) + " --to jpg -r -k -q " + Quote(reference.string())).c_str()),
            0);
  const std::string script =
      "export PATH=" + Quote(fs::path(cli).parent_path().string()) + ":\"$PATH\"\n" +
      std::regex_replace(local, std::regex("^cd ~/Pictures"), "cd " + Quote(spread.string()));
  ASSERT_EQ(std::system(("bash -c " + Quote(script)).c_str()), 0) << script;

  const auto expected = Tree(reference);
  int outputs = 0;
  for (const auto& [name, bytes] : expected) outputs += name.ends_with(".jpg");
  EXPECT_EQ(outputs, 5);  // a, b c, x, y, z
  EXPECT_TRUE(Tree(spread) == expected);
}

}  // namespace
