// -u, -n and -o as a user meets them: a second run that converts only what changed,
// outputs mirrored under a folder of the user's choice (also from a folder the user
// may not write), and how the three combine with -r, files and folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/conversion/BatchFixture.h"

namespace fs = std::filesystem;
using tw::test::ReadFile;
using tw::test::SetTime;
using tw::test::SmallBmp;
using tw::test::WriteFile;

namespace {

// This id serves as both uid and gid when a run drops root, and as the owner given to links by
// lchown. It is used only when the tests run as root.
constexpr uid_t kNobody = 65534;

struct Outcome {
  // A run killed by a signal, or one whose pipe could not be made, keeps the -1.
  int status = -1;  // exit status, -1 when it did not exit
  std::string output;
};

// Runs program with args in folder, without a shell, as user when given (root
// only); standard output and error together.
Outcome RunProgram(const std::vector<std::string>& args, const fs::path& folder,
                   std::optional<uid_t> user = std::nullopt,
                   const std::string& program = TARNWICK_CLI_PATH) {
  // argv points into the strings of words, so words must stay alive until execv. The program path
  // is also argv[0].
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int pipe[2];
  // Both pipe ends are close-on-exec. The copies made by dup2 on descriptors 1 and 2 do not
  // inherit that flag, so the program keeps its output while the original pipe descriptors close
  // at exec.
  if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe[1], STDOUT_FILENO);
    ::dup2(pipe[1], STDERR_FILENO);
    // The child changes folder so that relative arguments such as "pics" or "src" resolve inside
    // the given folder. Status 126 marks a setup failure, and 127 marks a failed exec.
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    // Groups are dropped and the gid set before setuid, because once the uid is no longer root the
    // process can no longer change them. The same number is used for both uid and gid.
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0))
      ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe[1]);
  Outcome outcome;
  char buffer[512];
  // The read ends only when every write end is closed. The parent's end is closed just above and
  // the child's at exit, so the parent must close its own or this loop would block forever.
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
    outcome.output.append(buffer, static_cast<size_t>(n));
  ::close(pipe[0]);
  // waitpid comes after the pipe is drained, so a child writing more than the pipe holds is never
  // stuck while the parent waits.
  int status = 0;
  ::waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Every file and link below root, as paths relative to it, sorted.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory() || e.is_symlink()) paths.push_back(fs::relative(e.path(), root).string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

ino_t Inode(const fs::path& path) {
  struct stat info {};
  // Returns 0 when stat fails, so a missing output compares unequal to any recorded inode.
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

timespec ModTime(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mtim;
}

// The tree of pictures a user converts once, adds to and converts again with -u;
// then mirrors with -o from the same tree made read-only.
TEST(OutputPlace, SecondRunWithUpdateConvertsOnlyWhatChangedAndSaysSo) {
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  const fs::path pics = dir / "pics";
  fs::create_directories(pics / "sub");
  for (const char* name : {"a.bmp", "b.bmp", "sub/c.bmp"}) WriteFile(pics / name, SmallBmp(4, 4));
  // Without -o, each folder gets its own "converted" folder beside its pictures.
  Outcome run = RunProgram({"--to", "jpg", "-r", "pics"}, dir);
  ASSERT_EQ(run.status, 0) << run.output;
  // The inodes are recorded to show later that outputs of unchanged pictures are not rewritten.
  const ino_t a = Inode(pics / "converted/a.bmp.jpg");
  const ino_t c = Inode(pics / "sub/converted/c.bmp.jpg");
  const std::vector<uint8_t> oldB = ReadFile(pics / "converted/b.bmp.jpg");

  WriteFile(pics / "d.bmp", SmallBmp(4, 4));
  WriteFile(pics / "sub/e.bmp", SmallBmp(4, 4));
  // b.bmp is rewritten at a different size and given a time one second past its old output's. This
  // makes it newer even if both writes fall within the same second.
  WriteFile(pics / "b.bmp", SmallBmp(6, 5));
  timespec later = ModTime(pics / "converted/b.bmp.jpg");
  ++later.tv_sec;
  SetTime(pics / "b.bmp", later);
  // A single job keeps the messages below in one fixed order. The counter counts all five inputs,
  // so up-to-date files take slots 1 and 4 without printing a counter line.
  run = RunProgram({"--to", "jpg", "-r", "-u", "-j", "1", "pics"}, dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "pics/a.bmp: up to date\n"
            "[2/5] pics/b.bmp\n"
            "[3/5] pics/d.bmp\n"
            "pics/sub/c.bmp: up to date\n"
            "[5/5] pics/sub/e.bmp\n"
            "tarnwick-convert: 3 converted, 2 up to date, 0 left as they are, 0 failed\n");
  // Outputs left alone keep their inode (backups and rsync see no change).
  EXPECT_EQ(Inode(pics / "converted/a.bmp.jpg"), a);
  EXPECT_EQ(Inode(pics / "sub/converted/c.bmp.jpg"), c);
  // b's output must have been replaced, since its picture changed.
  EXPECT_NE(ReadFile(pics / "converted/b.bmp.jpg"), oldB);
  EXPECT_TRUE(fs::exists(pics / "sub/converted/e.bmp.jpg"));

  // Read-only pictures, converted by a user who may write only the output folder.
  const std::vector<std::string> before = Tree(pics);
  std::optional<uid_t> user;
  std::string program = TARNWICK_CLI_PATH;
  // When the tests run as root, the run happens as the other user. It uses a copy of the program
  // placed in dir, and dir is opened to all so that user can enter it.
  if (::geteuid() == 0) {
    user = kNobody;
    program = (dir / "tarnwick-convert").string();
    fs::copy_file(TARNWICK_CLI_PATH, program);
    fs::permissions(dir, fs::perms::all);
  }
  // Every folder below pics becomes 0555 and every file 0444, then pics itself, so nothing under
  // pics can be written.
  for (const auto& e : fs::recursive_directory_iterator(pics))
    fs::permissions(e.path(), e.is_directory() ? fs::perms(0555) : fs::perms(0444));
  fs::permissions(pics, fs::perms(0555));
  fs::create_directory(dir / "gifs");
  // gifs is the only folder the converting user may write to.
  fs::permissions(dir / "gifs", fs::perms::all);
  // gifs/card does not exist yet. The expected tree shows it created, with the folders below pics
  // mirrored and no "converted" level.
  run = RunProgram({"--to", "gif", "-r", "-j", "1", "-o", "gifs/card", "pics"}, dir, user, program);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Tree(dir / "gifs"),
            (std::vector<std::string>{"card/a.bmp.gif", "card/b.bmp.gif", "card/d.bmp.gif",
                                      "card/sub/c.bmp.gif", "card/sub/e.bmp.gif"}));
  EXPECT_EQ(Tree(pics), before);
  // A second -u run finds every GIF up to date, and -q silences the "up to date" lines as well, so
  // no output is expected.
  run =
      RunProgram({"--to", "gif", "-r", "-u", "-q", "-o", "gifs/card", "pics"}, dir, user, program);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  // Write permission is restored on every folder, which deleting the scratch folder's entries
  // needs.
  fs::permissions(pics, fs::perms::all);
  for (const auto& e : fs::recursive_directory_iterator(pics))
    if (e.is_directory()) fs::permissions(e.path(), fs::perms::all);
}

TEST(OutputPlace, OutputFolderMustBeNamed) {
  tw::test::ScratchFolder scratch;
  // The first form passes an empty value to -o, and the second leaves --output-dir as the last
  // word with no value. args[1] is empty only in the first form, which picks the expected message.
  // Only the first line of output is compared.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-o", "", "x.bmp"},
                                               std::vector<std::string>{"x.bmp", "--output-dir"}}) {
    std::vector<std::string> full = {"--to", "gif"};
    full.insert(full.end(), args.begin(), args.end());
    const Outcome run = RunProgram(full, scratch.Path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output.substr(0, run.output.find('\n')),
              args[1].empty() ? "tarnwick-convert: --output-dir needs a folder"
                              : "tarnwick-convert: option '--output-dir' needs a value");
  }
}

struct CombinedCase {
  const char* name;
  std::vector<std::string> args;
  // Runs before, in the scratch folder holding src/a.bmp, src/sub/b.bmp and
  // other/a.bmp.
  std::function<void(const fs::path&)> prepare;
  int status;
  std::string output;  // "$" stands for the scratch folder
  std::vector<std::string> tree;
};

// gtest uses this to print a failing parameter by its name instead of dumping its fields.
void PrintTo(const CombinedCase& c, std::ostream* os) {
  *os << c.name;
}

class OutputPlaceCombined : public ::testing::TestWithParam<CombinedCase> {};

TEST_P(OutputPlaceCombined, OutputsAndMessages) {
  const CombinedCase& c = GetParam();
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  fs::create_directories(dir / "src/sub");
  fs::create_directory(dir / "other");
  WriteFile(dir / "src/a.bmp", SmallBmp(4, 4));
  WriteFile(dir / "src/sub/b.bmp", SmallBmp(4, 4));
  WriteFile(dir / "other/a.bmp", SmallBmp(5, 5));
  // prepare runs after the three pictures are written, so it can add files beside or below them.
  if (c.prepare) c.prepare(dir);
  std::vector<std::string> args = {"--to", "jpg", "-j", "1"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome run = RunProgram(args, dir);
  std::string output = c.output;
  // Each "$" in the expected text is replaced by the scratch path, because error messages and JSON
  // give absolute output paths.
  for (size_t at; (at = output.find('$')) != std::string::npos;)
    output.replace(at, 1, dir.string());
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.output, output);
  std::vector<std::string> tree = c.tree;
  // The three pictures always remain, so they are added to the expected tree, then sorted to match
  // Tree's order.
  for (const char* input : {"other/a.bmp", "src/a.bmp", "src/sub/b.bmp"}) tree.push_back(input);
  std::sort(tree.begin(), tree.end());
  EXPECT_EQ(Tree(dir), tree);
}

void Junk(const fs::path& path, long secondsFromNow) {
  fs::create_directories(path.parent_path());
  // The content is four bytes that are not a picture. The time is set relative to now: +60 makes
  // the file newer than the pictures just written, and -60 older.
  WriteFile(path, {'j', 'u', 'n', 'k'});
  SetTime(path, {::time(nullptr) + secondsFromNow, 0});
}

// Each case lists only the outputs it expects; anything else created, or left behind such as a
// stale temporary, fails the tree check. In update_into_dir, out/a.bmp.jpg is 60 s newer than its
// picture and counts as up to date, while out/sub/b.bmp.jpg is 60 s older and is converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputPlaceCombined,
    ::testing::Values(
        CombinedCase{"folder_into_dir",
                     {"-o", "out/", "src"},
                     nullptr,
                     0,
                     "[1/1] src/a.bmp\n"
                     "tarnwick-convert: 1 converted, 0 left as they are, 0 failed\n",
                     {"out/a.bmp.jpg"}},
        // A killed run's temporary in an output folder goes; the tree is mirrored.
        CombinedCase{"recursive_mirrors",
                     {"-r", "-o", "out", "src"},
                     [](const fs::path& dir) { Junk(dir / "out/sub/.tarnwick-abcd1234", -3600); },
                     0,
                     "[1/2] src/a.bmp\n[2/2] src/sub/b.bmp\n"
                     "tarnwick-convert: 2 converted, 0 left as they are, 0 failed\n",
                     {"out/a.bmp.jpg", "out/sub/b.bmp.jpg"}},
        CombinedCase{"files_into_dir",
                     {"-r", "-o", "out", "src/sub/b.bmp", "src/a.bmp"},
                     nullptr,
                     0,
                     "[1/2] src/sub/b.bmp\n[2/2] src/a.bmp\n"
                     "tarnwick-convert: 2 converted, 0 left as they are, 0 failed\n",
                     {"out/a.bmp.jpg", "out/b.bmp.jpg"}},
        // The walk does not enter the output folder: what lies there is not converted.
        CombinedCase{"dir_inside_the_tree",
                     {"-r", "-o", "src/out", "src"},
                     [](const fs::path& dir) {
                       // stray.bmp lies inside the output folder, so the expected tree has it
                       // untouched and with no output of its own.
                       fs::create_directory(dir / "src/out");
                       WriteFile(dir / "src/out/stray.bmp", SmallBmp(4, 4));
                     },
                     0,
                     "[1/2] src/a.bmp\n[2/2] src/sub/b.bmp\n"
                     "tarnwick-convert: 2 converted, 0 left as they are, 0 failed\n",
                     {"src/out/a.bmp.jpg", "src/out/stray.bmp", "src/out/sub/b.bmp.jpg"}},
        CombinedCase{"colliding_mirrors",
                     {"-k", "-o", "out", "src", "other"},
                     nullptr,
                     1,
                     "[1/2] src/a.bmp\n"
                     "tarnwick-convert: other/a.bmp: Cannot create file $/out/a.bmp.jpg: also the "
                     "output of src/a.bmp.\n"
                     "tarnwick-convert: 1 converted, 0 left as they are, 1 failed\n",
                     {"out/a.bmp.jpg"}},
        // One picture named twice is no collision: it converts each time.
        CombinedCase{"same_picture_twice",
                     {"-o", "out", "src/a.bmp", "src/../src/a.bmp"},
                     nullptr,
                     0,
                     "[1/2] src/a.bmp\n[2/2] src/../src/a.bmp\n"
                     "tarnwick-convert: 2 converted, 0 left as they are, 0 failed\n",
                     {"out/a.bmp.jpg"}},
        CombinedCase{"update_into_dir",
                     {"-u", "-r", "-o", "out", "src"},
                     [](const fs::path& dir) {
                       // Newer than src/a.bmp, so -u reports it up to date and leaves the junk
                       // bytes in place.
                       Junk(dir / "out/a.bmp.jpg", 60);
                       Junk(dir / "out/sub/b.bmp.jpg", -60);
                     },
                     0,
                     "src/a.bmp: up to date\n[2/2] src/sub/b.bmp\n"
                     "tarnwick-convert: 1 converted, 1 up to date, 0 left as they are, 0 failed\n",
                     {"out/a.bmp.jpg", "out/sub/b.bmp.jpg"}},
        CombinedCase{
            "no_clobber_into_dir",
            {"-n", "-r", "-o", "out", "src"},
            [](const fs::path& dir) { Junk(dir / "out/a.bmp.jpg", -60); },
            0,
            "src/a.bmp: output exists, not replaced\n[2/2] src/sub/b.bmp\n"
            "tarnwick-convert: 1 converted, 1 not replaced, 0 left as they are, 0 failed\n",
            {"out/a.bmp.jpg", "out/sub/b.bmp.jpg"}},
        // A dry run asks the same questions and names the outputs under DIR.
        CombinedCase{"dry_run_update_into_dir",
                     {"--dry-run", "--json", "-u", "-r", "-o", "out", "src"},
                     [](const fs::path& dir) { Junk(dir / "out/a.bmp.jpg", 60); },
                     0,
                     R"({"type":"file","path":"src/a.bmp","outcome":"up to date",)"
                     R"("output":"$/out/a.bmp.jpg"})"
                     "\n"
                     R"({"type":"file","path":"src/sub/b.bmp","outcome":"would convert",)"
                     R"("output":"$/out/sub/b.bmp.jpg","pixels":16})"
                     "\n"
                     R"({"type":"summary","converted":1,"skipped":0,"failed":0,"up_to_date":1,)"
                     R"("not_replaced":0,"not_started":0,"dry_run":true})"
                     "\n",
                     {"out/a.bmp.jpg"}},
        // Both at once beside the pictures: up to date wins, any other output stays.
        CombinedCase{"update_and_no_clobber_in_converted",
                     {"-u", "-n", "-r", "src"},
                     [](const fs::path& dir) {
                       // Older than src/a.bmp, so -u alone would convert it, but -n keeps the
                       // existing file and reports it not replaced.
                       Junk(dir / "src/converted/a.bmp.jpg", -60);
                       // Newer than src/sub/b.bmp, so -u reports it up to date before -n is asked.
                       Junk(dir / "src/sub/converted/b.bmp.jpg", 60);
                     },
                     0,
                     "src/a.bmp: output exists, not replaced\nsrc/sub/b.bmp: up to date\n"
                     "tarnwick-convert: 0 converted, 1 up to date, 1 not replaced, 0 left as they "
                     "are, 0 failed\n",
                     {"src/converted/a.bmp.jpg", "src/sub/converted/b.bmp.jpg"}}),
    [](const auto& p) { return std::string(p.param.name); });

// The folders below the output folder follow the rules of "converted": another
// user's link there fails by name (also when -u only looks), the user's own is
// followed; the output folder itself is followed as named.
TEST(OutputPlace, LinksBelowTheOutputFolderOnlyOfTheUser) {
  // Giving a link to another user with lchown needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own links as another user";
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  for (const char* folder : {"src/sub", "out", "victim", "mine", "theirs"})
    fs::create_directories(dir / folder);
  WriteFile(dir / "src/a.bmp", SmallBmp(4, 4));
  WriteFile(dir / "src/sub/b.bmp", SmallBmp(4, 4));
  // Not even the clean-up of stale temporaries goes through another user's link.
  Junk(dir / "victim/.tarnwick-abcd1234", -3600);
  // lchown changes the owner of the link itself, not of victim, so out/sub is a link owned by the
  // other user.
  fs::create_directory_symlink(dir / "victim", dir / "out/sub");
  ASSERT_EQ(::lchown((dir / "out/sub").c_str(), kNobody, kNobody), 0);
  const std::string failure = "tarnwick-convert: src/sub/b.bmp: Cannot create file " +
                              dir.string() + "/out/sub/b.bmp.jpg: " + dir.string() +
                              "/out/sub is a symbolic link owned by another user.\n";
  // The argument list already has -k, so the first pass repeats it and the second adds -u. Both
  // must fail only b with the same message, while a.bmp still converts into out with -q printing
  // nothing for it.
  for (const char* update : {"-k", "-u"}) {
    const Outcome run =
        RunProgram({"--to", "jpg", "-k", "-q", "-r", update, "-o", "out", "src"}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, failure);
  }
  // victim holds only the old temporary, so neither an output nor the clean-up went through the
  // other user's link.
  EXPECT_EQ(Tree(dir / "victim"), std::vector<std::string>{".tarnwick-abcd1234"});

  fs::remove(dir / "out/sub");
  // This link is not given away, so it belongs to the user running the test and is followed.
  fs::create_directory_symlink(dir / "mine", dir / "out/sub");
  // This link belongs to the other user but is named as the output folder itself, which is
  // followed as named.
  fs::create_directory_symlink(dir / "theirs", dir / "link");
  ASSERT_EQ(::lchown((dir / "link").c_str(), kNobody, kNobody), 0);
  for (const char* out : {"out", "link"}) {
    const Outcome run = RunProgram({"--to", "jpg", "-q", "-r", "-o", out, "src"}, dir);
    EXPECT_EQ(run.status, 0) << run.output;
  }
  // Only b's output lands in mine, through out/sub. a's output is written directly into out.
  EXPECT_EQ(Tree(dir / "mine"), std::vector<std::string>{"b.bmp.jpg"});
  // Naming link as the output folder mirrors the whole tree into theirs.
  EXPECT_EQ(Tree(dir / "theirs"), (std::vector<std::string>{"a.bmp.jpg", "sub/b.bmp.jpg"}));
}

}  // namespace
