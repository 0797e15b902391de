// Test fixtures: temporary directories, whole-file helpers, the engine
// started around a test.
#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/sys.h"

namespace xdb::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const ::testing::TestInfo* info =
      ::testing::UnitTest::GetInstance()->current_test_info();
  std::string base = info != nullptr ? std::string(info->name()) : "test";
  for (char& c : base) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  fs::path path = fs::temp_directory_path() /
                  ("xdb-" + base.substr(0, 40) + "-" + std::to_string(stamp) +
                   "-" + std::to_string(counter++));
  fs::create_directories(path);
  dir_ = path.u8string();
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(fs::u8path(dir_), ignored);
}

// Paths are kept as UTF-8 on every target (not the ANSI code page).
std::string TempDir::Path(const std::string& name) const {
  return (fs::u8path(dir_) / fs::u8path(name)).u8string();
}

std::u16string TempDir::Name(const std::string& name) const {
  return (fs::u8path(dir_) / fs::u8path(name)).u16string();
}

std::u16string Utf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    uint32_t code = byte;
    size_t extra = 0;
    if (byte >= 0xF0) {
      code = byte & 0x07;
      extra = 3;
    } else if (byte >= 0xE0) {
      code = byte & 0x0F;
      extra = 2;
    } else if (byte >= 0xC0) {
      code = byte & 0x1F;
      extra = 1;
    }
    for (size_t k = 1; k <= extra && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += 1 + extra;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                              std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path,
                    const std::vector<uint8_t>& bytes) {
  std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(fs::u8path(path), ignored);
}

void EngineTest::SetUp() { ASSERT_EQ(SysInit(2000, 0x100), kOk); }

void EngineTest::TearDown() {
  SysTerm();
  SysAllocFailAt(0);
}

}  // namespace xdb::testing
