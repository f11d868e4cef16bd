// The record a run keeps of its held keys and remapped keycodes: what the file says at each step,
// how it is written, and which files a start passes over.
#include "key_record.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace keys::xtest::key_record {
namespace {

namespace fs = std::filesystem;

class RecordFolder : public ::testing::Test {
 protected:
  RecordFolder() {
    std::string pattern = (fs::temp_directory_path() / "key-record-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    path = (folder / "held-keys").string();
  }
  ~RecordFolder() override { fs::remove_all(folder); }

  // What the file says now; nothing when there is no file.
  std::optional<Contents> on_disk() const {
    auto contents = read(path);
    EXPECT_TRUE(contents.ok()) << contents.error();
    return contents ? *contents : std::nullopt;
  }
  void write(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }

  fs::path folder;
  std::string path;
};

TEST_F(RecordFolder, NamesWhatIsHeldAndRemappedAtEachStepAndGoesWhenAllIsBack) {
  start(path, ":7");
  EXPECT_FALSE(on_disk());

  pressed(37);
  pressed(37);  // a second hold of the same keycode (another connection)
  remapping(200, std::vector<Sym>{0, 0}, 0xE9);
  Contents expected{":7", {37}, {{200, Remap{{0, 0}, {0xE9}}}}};
  EXPECT_EQ(on_disk(), expected);

  // Used again for another symbol: until the change is known to have arrived, either symbol on
  // the keycode is ours; the original stays the first one.
  remapping(200, std::vector<Sym>{0xE9, 0xE9}, 0x3B1);
  remapping(200, std::vector<Sym>{0x3B1}, 0x4E2D);
  expected.remaps[200] = Remap{{0, 0}, {0x4E2D, 0x3B1}};
  EXPECT_EQ(on_disk(), expected);

  released(37);
  EXPECT_EQ(on_disk(), expected) << "one hold of the keycode is left";
  released(37);
  released(38);  // never pressed: changes nothing
  expected.down.clear();
  EXPECT_EQ(on_disk(), expected);

  restored(200);
  EXPECT_FALSE(on_disk());
  EXPECT_FALSE(fs::exists(path + ".new"));
}

TEST_F(RecordFolder, IsOwnerOnlyAndReplacedWhole) {
  // A record left with wider permissions by some other hand, and a half-written one beside it
  // from a run that died while writing.
  write("display :7\n");
  fs::permissions(path, fs::perms::all);
  std::ofstream(path + ".new") << "disp";
  fs::permissions(path + ".new", fs::perms::all);
  start(path, ":7");
  pressed(50);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // Replaced by rename, not rewritten in place: a reader holding the old file still sees it.
  std::ifstream old_reader(path);
  pressed(51);
  std::string first_line;
  std::getline(old_reader, first_line);
  EXPECT_EQ(first_line, "display :7");
  EXPECT_EQ(on_disk()->down, (std::set<Code>{50, 51}));
  EXPECT_FALSE(fs::exists(path + ".new"));
  released(50);
  released(51);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(RecordFolder, AfterTheSignalPathPutEverythingBackNothingIsWrittenAgain) {
  EXPECT_EXIT(
      {
        start(path, ":7");
        pressed(37);
        forget();
        const bool gone = !fs::exists(path);
        remapping(200, std::vector<Sym>{0}, 0xE9);
        std::exit(gone && !fs::exists(path) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RecordText, ReadsBackWhatItWrote) {
  const Contents contents{"localhost:10",
                          {9, 64, 255},
                          {{8, Remap{{}, {0x1000041}}}, {201, Remap{{0x61, 0x41}, {2, 1}}}}};
  const std::string text = format(contents);
  EXPECT_EQ(text,
            "display localhost:10\ndown 9\ndown 64\ndown 255\nremap 8 set 0x1000041 original\n"
            "remap 201 set 0x2 0x1 original 0x61 0x41\n");
  auto back = parse(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, contents);
}

TEST(RecordText, RefusesWhatItWouldNotHaveWritten) {
  struct Case {
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {"", "it is empty"},
      {"down 37\n", "it does not begin with its display"},
      {"display\n", "it does not begin with its display"},
      {"display :0", "its last line is cut off"},
      {"display :0\ndown 37", "its last line is cut off"},
      {"display :0\ndown 0\n", "its line 2 names no new keycode"},
      {"display :0\ndown 256\n", "its line 2 names no new keycode"},
      {"display :0\ndown -1\n", "its line 2 names no new keycode"},
      {"display :0\ndown 3x\n", "its line 2 names no new keycode"},
      {"display :0\ndown 37\ndown 37\n", "its line 3 names no new keycode"},
      {"display :0\nremap 200 set 0xe9\n", "its line 2 is not the remap of a new keycode"},
      {"display :0\nremap 200 set original 0x0\n", "its line 2 is not the remap of a new keycode"},
      {"display :0\nremap 200 set 0x1 0x2 0x3 original\n",
       "its line 2 is not the remap of a new keycode"},
      {"display :0\nremap 200 set e9 original\n", "its line 2 is not the remap of a new keycode"},
      {"display :0\nremap 200 set 0x20000000 original\n",
       "its line 2 is not the remap of a new keycode"},
      {"display :0\nremap 200 set 0xe9 original 0x0 original\n",
       "its line 2 is not the remap of a new keycode"},
      {"display :0\nremap 200 set 0xe9 original\nremap 200 set 0xe8 original\n",
       "its line 3 is not the remap of a new keycode"},
      {"display :0\ndisplay :1\n", "its line 2 is neither a key nor a remap"},
      {"display :0\n\n", "its line 2 is neither a key nor a remap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.why);
  }
}

TEST_F(RecordFolder, AMissingRecordIsNothingAndAnOversizedOneDoesNotRead) {
  auto none = read(path);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(*none);

  write("display :0\n" + std::string(70'000, 'x'));
  auto big = read(path);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), "it is larger than a record can be");
}

TEST(RecordDisplay, TheScreenNumberDoesNotCount) {
  const std::pair<const char*, const char*> cases[] = {
      {":0", ":0"},
      {":0.1", ":0"},
      {"localhost:10.0", "localhost:10"},
      {"host.example.org:2.1", "host.example.org:2"},
      {"", ""},
  };
  for (const auto& [name, display] : cases) EXPECT_EQ(display_of(name), display) << name;
}

}  // namespace
}  // namespace keys::xtest::key_record
