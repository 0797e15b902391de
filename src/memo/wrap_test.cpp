// Soft line wrapping: the examples of the memo format and the edges of a
// text.
#include "memo/wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xdb {
namespace {

// Checks MemoWrap through a helper that runs it twice, first to measure and then to fill a buffer
// of exactly that size. One test compares fixed texts with their wrapped bytes. The other wraps a
// generated text at four widths and requires that the soft lines fit and that taking the soft
// breaks out gives the text back.
constexpr char kBreak[] = "\x8D\x0A";

std::string Wrap(const std::string& text, uint32_t line) {
  // Exactly the text's bytes, without a terminator after them, so that a
  // read beyond them is caught by the address sanitizer.
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // A null output makes MemoWrap count only. The count sizes the buffer below, so a second pass
  // that produced more bytes would run past its end.
  const uint64_t measured = MemoWrap(
      bytes.data(), static_cast<uint32_t>(bytes.size()), line, nullptr);
  std::vector<uint8_t> out(measured);
  const uint64_t written = MemoWrap(
      bytes.data(), static_cast<uint32_t>(bytes.size()), line, out.data());
  EXPECT_EQ(written, measured);
  return std::string(out.begin(), out.end());
}

TEST(MemoWrapTest, BreaksLinesAsTheFormatDescribes) {
  struct Case {
    const char* what;
    std::string text;
    uint32_t line;
    std::string wrapped;
  };
  const std::string word25(25, 'w');
  // In "leading space" the only break point is after byte 0, so the first line is that single
  // space; the 15 letters left have no space and are cut at 10.
  const Case cases[] = {
      {"five words at 20", "aaaa bbbb cccc dddd eeee", 20,
       std::string("aaaa bbbb cccc dddd ") + kBreak + "eeee"},
      {"long word cut at 10", word25, 10,
       std::string(10, 'w') + kBreak + std::string(10, 'w') + kBreak +
           std::string(5, 'w')},
      {"short text", "short", 10, "short"},
      {"exactly one line", "0123456789", 10, "0123456789"},
      {"line ends at a space", "abcd efgh ijkl", 10,
       std::string("abcd efgh ") + kBreak + "ijkl"},
      {"hard break within reach", "ab\r\ncd ef gh ij kl", 10,
       std::string("ab\r\ncd ef gh ") + kBreak + "ij kl"},
      {"hard break beyond reach", "aaaaaaaaaaaaaaa\r\nb", 10,
       std::string("aaaaaaaaaa") + kBreak + "aaaaa\r\nb"},
      {"carriage return last", "abc\r", 10, "abc\r"},
      {"carriage return last after a cut", "aaaaaaaaaaaa\r", 10,
       std::string("aaaaaaaaaa") + kBreak + "aa\r"},
      {"zero byte ends the text", std::string("abc\0def", 7), 10, "abc"},
      {"leading space", " aaaaaaaaaaaaaaa", 10,
       std::string(" ") + kBreak + "aaaaaaaaaa" + kBreak + "aaaaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Wrap(c.text, c.line), c.wrapped);
  }
}

TEST(MemoWrapTest, WrappedLinesNeverPassTheLineLength) {
  std::string text;
  for (int i = 0; i < 400; ++i) {
    // Word lengths run from 1 to 23, so widths 10 and 11 also have to cut words, while 40 and 132
    // break at spaces.
    text += std::string(1 + (i * 7) % 23, static_cast<char>('a' + i % 26));
    text += (i % 17 == 0) ? "\r\n" : " ";
  }
  for (uint32_t line : {10u, 11u, 40u, 132u}) {
    SCOPED_TRACE(line);
    const std::string wrapped = Wrap(text, line);
    size_t start = 0;
    std::string joined;
    while (start <= wrapped.size()) {
      size_t end = wrapped.find(kBreak, start);
      const std::string piece = wrapped.substr(
          start, end == std::string::npos ? std::string::npos : end - start);
      // Hard breaks may follow a full line; each soft line fits.
      size_t hard = 0;
      for (size_t at = piece.find("\r\n"); at != std::string::npos;
           at = piece.find("\r\n", hard)) {
        hard = at + 2;
      }
      // Only the bytes after the piece's last hard break are measured.
      EXPECT_LE(piece.size() - hard, line);
      joined += piece;
      if (end == std::string::npos) break;
      start = end + 2;
    }
    // The text holds no 0x8D itself, so each break found above was inserted by the wrapping.
    EXPECT_EQ(joined, text);
  }
}

}  // namespace
}  // namespace xdb
