// The scanning application's side in a process of its own, over the 64-bit tree's stack: in a
// fresh root where the service manager installs the simulated scanner's HAL service instance
// (and registers the x86 in-process HAL and raster memory manager), cw4host finds the hardware
// module by its category, creates it by its ProgID, finds the device installed and scans jobs
// from the device's source, which reads them through the x86 in-process HAL from the 64-bit
// service, the driver and the simulator; every line of every page is checked against the
// simulator's test sheet.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "halinproc/testing/RunningStack.h"
#include "platform/testing/TempRoot.h"

namespace {

constexpr char kSerial[] = "E2E32";

std::string RunHost(const std::string& command, int* exitCode) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char chunk[512];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, got);
  int status = pclose(pipe);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

const char kRegister[] = "--register 'C:\\Program Files (x86)\\Kestrelon\\LMN45\\lmn45cw4hal.dll'";

// The host's command line; its stderr joins stdout unless errors says otherwise.
std::string Host(const std::string& arguments, const char* errors = "2>&1") {
  return std::string(std::getenv("LMN45_BUILD_DIR")) + "/tools/cw4host/cw4host " + arguments + " " + errors;
}

// Copies a staged tree into the root: its folders, and its links in place of any already there.
bool MergeTree(const std::string& from, const std::string& to) {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(from, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::filesystem::path target = to / it->path().lexically_relative(from);
    if (it->is_directory() && !it->is_symlink()) {
      std::filesystem::create_directories(target, error);
    } else {
      std::filesystem::remove(target, error);
      std::filesystem::copy(it->path(), target, std::filesystem::copy_options::copy_symlinks, error);
    }
  }
  return !error;
}

// A fresh root of both trees' staged files (the 32-bit ones over the 64-bit ones, as the 32-bit
// installation puts its x86 copies), the 64-bit stack running and the simulated scanner
// plugged in with its service instance installed.
class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (tree64.empty() || !std::filesystem::exists(tree64 + "/platform/services/lmn45scm") ||
        !std::filesystem::is_directory(tree64 + "/stage"))
      GTEST_SKIP() << "no built 64-bit tree named (LMN45_TREE64 '" << tree64 << "'): build it first";
    ASSERT_TRUE(MergeTree(tree64 + "/stage", root.Path()));
    ASSERT_TRUE(MergeTree(std::string(std::getenv("LMN45_BUILD_DIR")) + "/stage", root.Path()));
    stack = std::make_unique<lmn45::halinproc::testing::RunningStack>(tree64);
    ASSERT_TRUE(stack->Started()) << "the 64-bit service manager did not get ready";
    lmn45::halinproc::testing::StackScanner scanner;
    std::string failure;
    ASSERT_TRUE(stack->Plug(kSerial, {"--sheets", "0"}, &scanner, &failure)) << failure;
  }
  // Puts sheets into the simulator's feeder.
  void Load(int sheets) {
    std::string output;
    ASSERT_EQ(lmn45::testing::RunProgram(tree64 + "/tools/simctl/lmn45simctl",
                                         {"--serial", kSerial, "load", std::to_string(sheets)}, output),
              0)
        << output;
  }
  const std::string tree64 = LMN45_TREE64;
  lmn45::testing::TempRoot root;
  std::unique_ptr<lmn45::halinproc::testing::RunningStack> stack;
};

// A PNM file: its magic, size and pixel bytes.
struct Picture {
  std::string magic;
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

bool ReadPicture(const std::string& path, Picture* picture) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  file >> picture->magic >> picture->width >> picture->height;
  if (picture->magic != "P4") {
    int maximum = 0;
    file >> maximum;
  }
  file.get();
  // The pixels in one piece of their exact size (a 32-bit test process has little room).
  const std::streamoff start = file.tellg();
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (start < 0 || end < start) return false;
  picture->pixels.resize(static_cast<size_t>(end - start));
  file.seekg(start);
  return static_cast<bool>(file.read(reinterpret_cast<char*>(picture->pixels.data()), end - start));
}

// The pages of a job in out: each of the size the job gives, every line the simulator's line
// of that sheet (the simulator counts the sheets it fed from firstSheet on) and side (its stamp: side 0 front or 1 back, line and sheet number, big-endian).
void CheckPages(const std::string& out, int firstSheet, int images, int sides, const std::string& magic, int width,
                int height) {
  for (int image = 0; image < images; ++image) {
    const unsigned sheet = static_cast<unsigned>(firstSheet + image / sides);
    const unsigned char side = static_cast<unsigned char>(image % sides);
    char name[64];
    std::snprintf(name, sizeof(name), "/page-%03d.%s", image + 1, magic[1] == '6' ? "ppm" : "pgm");
    Picture picture;
    ASSERT_TRUE(ReadPicture(out + name, &picture)) << name;
    EXPECT_EQ(picture.magic, magic);
    ASSERT_EQ(picture.width, width) << name;
    ASSERT_EQ(picture.height, height) << name;
    const size_t row = static_cast<size_t>(picture.width) * (magic[1] == '6' ? 3 : 1);
    ASSERT_EQ(picture.pixels.size(), row * picture.height) << name;
    for (int n = 0; n < picture.height; ++n) {
      const unsigned char* line = picture.pixels.data() + row * n;
      const unsigned char expected[7] = {side,
                                         static_cast<unsigned char>(n >> 16),
                                         static_cast<unsigned char>(n >> 8),
                                         static_cast<unsigned char>(n),
                                         static_cast<unsigned char>(sheet >> 16),
                                         static_cast<unsigned char>(sheet >> 8),
                                         static_cast<unsigned char>(sheet)};
      ASSERT_EQ(std::memcmp(line, expected, sizeof expected), 0) << name << " line " << n;
    }
  }
}

TEST_F(EndToEndTest, HostScansTheSimulatorsSheets) {
  struct Job {
    const char* what;
    int sheets;
    const char* options;
    int images;
    const char* magic;  // null: JPEG
    int sides;
    int width, height;
    // What the source adjusted, as the host says it: the resolution it offers, and the page of
    // the scanner's size (the simulator's sheet, not the letter page the module asks for).
    std::vector<std::string> adjusted;
  };
  const Job jobs[] = {
      {"three-sheet duplex colour", 3, "--resolution 150 --mode colour --duplex", 6, "P6", 2, 1328, 1760,
       {"cw4host: the source adjusted the page size: 1275x1650 -> 1328x1760 pixels\n"}},
      // 160 dpi is in the module's range but not offered: the source scans at the next above.
      {"grey at a resolution the source adjusts", 1, "--resolution 160 --mode grey", 1, "P5", 1, 1768, 2336,
       {"cw4host: the source adjusted the resolution: 160 -> 200 dpi\n",
        "cw4host: the source adjusted the page size: 1700x2200 -> 1768x2336 pixels\n"}},
      // JPEG data comes in whole MCU rows.
      {"grey JPEG", 1, "--resolution 150 --mode grey --jpeg 80", 1, nullptr, 1, 0, 0,
       {"cw4host: the source adjusted the page size: 1275x1650 -> 1328x1752 pixels\n"}},
  };
  bool registered = false;
  int sheetsFed = 0;
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.what);
    Load(job.sheets);
    // A folder that does not exist yet: the host makes it.
    const std::string out = root.Path() + "/pages/" + std::to_string(&job - jobs);
    int exitCode = -1;
    std::string output = RunHost(
        Host(std::string(registered ? "" : kRegister) + " --scan " + job.options + " --out '" + out + "'"), &exitCode);
    registered = true;
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("scanned: " + std::to_string(job.images) + " pages\n"), std::string::npos) << output;
    size_t said = 0;
    for (size_t at = output.find("adjusted"); at != std::string::npos; at = output.find("adjusted", at + 1)) ++said;
    EXPECT_EQ(said, job.adjusted.size()) << output;
    for (const std::string& line : job.adjusted) EXPECT_NE(output.find(line), std::string::npos) << output;
    if (job.magic) {
      CheckPages(out, sheetsFed + 1, job.images, job.sides, job.magic, job.width, job.height);
    } else {
      // The driver's framed JPEG data, whole: from its start to its end marker.
      std::ifstream file(out + "/page-001.jpg", std::ios::binary);
      const std::string jpeg((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      ASSERT_GT(jpeg.size(), 4u);
      EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
      EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    }
    sheetsFed += job.sheets;
  }
  // An empty feeder: the failure is named and the exit code says so.
  int exitCode = -1;
  std::string output = RunHost(Host("--scan --out '" + root.Path() + "'"), &exitCode);
  EXPECT_EQ(exitCode, 3) << output;
  EXPECT_NE(output.find("cw4host: START of page 1 failed: ADF_EMPTY (0xC0000001)\n"), std::string::npos) << output;
}

// The host's folder keeps jobs apart and loses no sheet: one that holds an earlier job's pages,
// or that is no folder, is refused before a sheet is fed; with --replace the earlier pages go
// first and the sheet still in the feeder is scanned.
TEST_F(EndToEndTest, HostRefusesAFolderOfAnEarlierJobOrNoFolderBeforeASheetIsFed) {
  Load(1);
  const std::string out = root.Path() + "/pages";
  std::filesystem::create_directories(out);
  for (const char* name : {"page-001.pgm", "page-002.pgm", "notes.txt"}) std::ofstream(out + "/" + name) << "earlier";
  const std::string file = root.Path() + "/afile";
  std::ofstream(file) << "a file";
  const struct {
    std::string out;
    std::string says;
  } refusals[] = {
      {out, "cw4host: the folder " + out +
                " holds the pages of an earlier job (page-001.pgm and 1 more): give --replace to replace them, or "
                "another folder\n"},
      {file, "cw4host: cannot write into " + file + ": it is not a folder\n"},
  };
  int exitCode = -1;
  std::string output;
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.out);
    output = RunHost(Host(std::string(kRegister) + " --scan --mode grey --resolution 150 --out '" + refusal.out + "'"),
                     &exitCode);
    EXPECT_EQ(exitCode, 3) << output;
    EXPECT_NE(output.find(refusal.says), std::string::npos) << output;
    EXPECT_EQ(output.find("page: "), std::string::npos) << output;
  }
  std::ifstream earlier(out + "/page-001.pgm");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(earlier)), std::istreambuf_iterator<char>()), "earlier");
  output = RunHost(Host("--scan --mode grey --resolution 150 --replace --out '" + out + "'"), &exitCode);
  ASSERT_EQ(exitCode, 0) << output;
  EXPECT_NE(output.find("cw4host: the earlier job's 2 page files in " + out + " removed\n"), std::string::npos) << output;
  EXPECT_NE(output.find("scanned: 1 pages\n"), std::string::npos) << output;
  CheckPages(out, 1, 1, 1, "P5", 1328, 1760);
  EXPECT_FALSE(std::filesystem::exists(out + "/page-002.pgm"));
  EXPECT_TRUE(std::filesystem::exists(out + "/notes.txt"));
}

// The host registers the module, finds it by its category and initialises the source of the
// simulated scanner; what it cannot scan is refused with what is wrong, and no page file is
// left behind.
TEST_F(EndToEndTest, HostInitialisesTheSourceAndRefusesWhatCannotBeScanned) {
  int exitCode = -1;
  std::string output = RunHost(Host(kRegister), &exitCode);
  ASSERT_EQ(exitCode, 0) << output;
  EXPECT_NE(output.find("register: 0x00000000\n"), std::string::npos) << output;
  EXPECT_NE(output.find("module: {63BCC72B-5320-4D12-9396-C1590E197874} KesCW4.Hardware.LMN45\n"), std::string::npos)
      << output;
  EXPECT_NE(output.find("FriendlyName: Kestrelon Lumerin N45\n"), std::string::npos) << output;
  EXPECT_NE(output.find("IsInstalled: 1\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Initialize: 0x00000000\n"), std::string::npos) << output;
  EXPECT_NE(output.find("ADFStatus: 0x00000001\n"), std::string::npos) << output;
  const std::string hint = "cw4host: 'cw4host --help' shows the usage\n";
  const struct {
    const char* arguments;
    int exitCode;
    std::string says;
  } cases[] = {
      {"--scan --resolution 100000", 2,
       "cw4host: --resolution 100000 is out of the module's range: 150 to 600 dpi (SupportedResolutions "
       "150,200,300,400,500,600)\n"},
      {"--scan --resolution 7", 2, "cw4host: --resolution 7 is out of the module's range: 150 to 600 dpi"},
      {"--scan --jpeg 80 --mode bitonal", 2, "cw4host: --jpeg needs --mode grey or colour"},
      {"--scan --jpeg 101", 2, "cw4host: --jpeg takes a JPEG quality from 0 to 100, not '101'\n" + hint},
      {"--scan --pages 0", 2, "cw4host: --pages takes a number of pages from 1, not '0'\n" + hint},
      {"--scan --resolution 300dpi", 2,
       "cw4host: --resolution takes a whole number of dots per inch from 1, not '300dpi'\n" + hint},
      {"--scan --resolution", 2, "cw4host: --resolution needs a value, not the option '--out'\n" + hint},
      {"--scan --mode sepia", 2, "cw4host: --mode is lineart, grey or colour, not 'sepia'\n" + hint},
      {"--scan --colour", 2, "cw4host: unknown option '--colour'\n" + hint},
      {"--scan pages", 2, "cw4host: unexpected word 'pages'\n" + hint},
      {"--resolution 300", 2, "cw4host: --resolution is a scan option: it needs --scan\n" + hint},
  };
  const std::string out = root.Path() + "/refused";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    output = RunHost(Host(std::string(c.arguments) + " --out '" + out + "'"), &exitCode);
    EXPECT_EQ(exitCode, c.exitCode) << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    EXPECT_EQ(output.find("page: "), std::string::npos) << output;
    std::error_code none;
    EXPECT_TRUE(std::filesystem::is_empty(out, none) || none) << "a page file was left in " << out;
  }
  // The usage goes to stdout with exit code 0.
  output = RunHost(Host("--help", "2>/dev/null"), &exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(output.rfind("usage: cw4host [--register MODULE]", 0), 0u) << output;
  EXPECT_NE(output.find("  --resolution DPI"), std::string::npos) << output;
}

}  // namespace
