// The blob text form: fixed cases, the model's text for each input, the
// coder's conversions and its refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "LogLines.h"
#include "face/base/CppSQLite3.h"

using namespace face;

namespace {

using Bytes = std::vector<unsigned char>;

// The text form of `data` as the model writes it, NUL included.
Bytes ModelText(const Bytes& data) {
  const std::string stem = testing::TempDir() + "/blob_model_" + std::to_string(getpid());
  const std::string in = stem + "_in.bin", out = stem + "_out.bin";
  FILE* f = fopen(in.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (!f) return {};
  if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  const std::string command = std::string("/usr/bin/python3 ") + VX_BLOB_MODEL + " " + in + " " + out;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  Bytes text;
  f = fopen(out.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (f) {
    for (int c; (c = fgetc(f)) != EOF;) text.push_back(static_cast<unsigned char>(c));
    fclose(f);
  }
  remove(in.c_str());
  remove(out.c_str());
  return text;
}

// The encoder's text of `data`, NUL included.
Bytes EncoderText(const Bytes& data) {
  Bytes text(257 * data.size() / 254 + 3, 0xAA);
  const int length = sqlite3_encode_binary(data.data(), static_cast<int>(data.size()), text.data());
  EXPECT_GE(length, 1);
  text.resize(static_cast<size_t>(length) + 1);
  return text;
}

Bytes AllValues() {
  Bytes all(256);
  for (int v = 0; v < 256; ++v) all[v] = static_cast<unsigned char>(v);
  return all;
}

Bytes RandomBytes(size_t n) {
  std::mt19937 generator(20270101);
  Bytes data(n);
  for (unsigned char& b : data) b = static_cast<unsigned char>(generator());
  return data;
}

}  // namespace

TEST(BlobText, MatchesTheModelAndRoundTrips) {
  struct Case {
    const char* what;
    Bytes data;
    int offset;          // the offset byte, or -1: the model's
    size_t textLength;   // without the NUL, or 0: the model's
  };
  const Case cases[] = {
      {"empty", {}, 'x', 1},
      // e = 1 would escape the 0x01 byte; e = 2 escapes none.
      {"00 01 27", {0x00, 0x01, 0x27}, 2, 4},
      // Every offset escapes three bytes: the first, e = 1, is kept.
      {"every value", AllValues(), 1, 260},
      {"one quote", {0x27}, 1, 2},
      {"runs of escapes", {1, 1, 2, 2, 40, 40, 0, 0, 0x27, 0x28}, -1, 0},
      {"random 36864", RandomBytes(36864), -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes text = EncoderText(c.data);
    EXPECT_EQ(text, ModelText(c.data));
    if (c.offset >= 0) {
      EXPECT_EQ(text[0], c.offset);
    }
    if (c.textLength) {
      EXPECT_EQ(text.size() - 1, c.textLength);
    }
    EXPECT_NE(text[0], 0x27);
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      ASSERT_NE(text[i], 0x00) << i;
      ASSERT_NE(text[i], 0x27) << i;
    }
    EXPECT_EQ(text.back(), 0x00);

    Bytes back(text.size());
    ASSERT_EQ(sqlite3_decode_binary(text.data(), back.data()), static_cast<int>(c.data.size()));
    back.resize(c.data.size());
    EXPECT_EQ(back, c.data);
  }
  const Bytes fixed = EncoderText({0x00, 0x01, 0x27});
  EXPECT_EQ(fixed, (Bytes{0x02, 0xFE, 0xFF, 0x25, 0x00}));
}

TEST(BlobText, DecodesInPlaceAndRefusesABadEscape) {
  // Decoding into the text itself gives the same bytes.
  const Bytes data = RandomBytes(1000);
  Bytes text = EncoderText(data);
  ASSERT_EQ(sqlite3_decode_binary(text.data(), text.data()), 1000);
  EXPECT_EQ(Bytes(text.begin(), text.begin() + 1000), data);

  const unsigned char cut[] = {0x05, 0x41, 0x01, 0x00};
  const unsigned char unknown[] = {0x05, 0x01, 0x04, 0x00};
  const unsigned char empty[] = {0x00};
  unsigned char out[8];
  EXPECT_EQ(sqlite3_decode_binary(cut, out), -1);
  EXPECT_EQ(sqlite3_decode_binary(unknown, out), -1);
  // A text without even its offset byte holds no bytes.
  EXPECT_EQ(sqlite3_decode_binary(empty, out), 0);
}

TEST(BlobCoder, ConvertsInPlaceBetweenItsForms) {
  const Bytes data = RandomBytes(5000);
  CppSQLite3Binary coder;
  EXPECT_EQ(coder.getEncoded(), nullptr);
  EXPECT_EQ(coder.getBinaryLength(), 0);
  coder.setBinary(data.data(), static_cast<int>(data.size()));
  const Bytes model = ModelText(data);
  const unsigned char* text = coder.getEncoded();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Bytes(text, text + model.size()), model);
  // Already in text form: the same text again.
  EXPECT_EQ(coder.getEncoded(), text);

  CppSQLite3Binary reader;
  reader.setEncoded(text);
  ASSERT_EQ(reader.getBinaryLength(), 5000);
  EXPECT_EQ(Bytes(reader.getBinary(), reader.getBinary() + 5000), data);

  // A length of 0 or no data leaves the earlier blob.
  reader.setBinary(data.data(), 0);
  reader.setBinary(nullptr, 10);
  reader.setEncoded(nullptr);
  EXPECT_EQ(reader.getBinaryLength(), 5000);
  EXPECT_EQ(Bytes(reader.getBinary(), reader.getBinary() + 5000), data);

  // The empty blob's text "x" decodes to nothing and encodes back to "x".
  CppSQLite3Binary empty;
  empty.setEncoded(reinterpret_cast<const unsigned char*>("x"));
  EXPECT_EQ(empty.getBinaryLength(), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(empty.getEncoded()), "x");
}

TEST(BlobCoder, ReencodesTextWrittenWithTheQuoteAsOffset) {
  // Text made with the offset 39, which this coder never picks: no byte of
  // this blob needs an escape there, while every offset this coder may use
  // escapes a quarter of them, so its text is longer than the buffer the
  // read text came in.
  Bytes data, text = {39};
  for (int round = 0; round < 4; ++round) {
    for (int v = 0; v < 256; ++v) {
      if (v == 39 || v == 40 || v == 78) continue;
      data.push_back(static_cast<unsigned char>(v));
      text.push_back(static_cast<unsigned char>(v - 39));
    }
  }
  text.push_back(0);
  CppSQLite3Binary coder;
  coder.setEncoded(text.data());
  ASSERT_EQ(coder.getBinaryLength(), static_cast<int>(data.size()));
  EXPECT_EQ(Bytes(coder.getBinary(), coder.getBinary() + data.size()), data);
  const unsigned char* again = coder.getEncoded();
  ASSERT_NE(again, nullptr);
  const Bytes model = ModelText(data);
  ASSERT_GT(model.size(), text.size());
  EXPECT_EQ(Bytes(again, again + model.size()), model);
}

TEST(BlobCoder, ReportsABadEscapeAndARefusedSize) {
  LogLines log;
  CppSQLite3Binary coder;
  coder.setEncoded(reinterpret_cast<const unsigned char*>("\x05" "AB\x01"));
  EXPECT_EQ(coder.getBinaryLength(), -1);
  // The bytes before the escape are kept, raw.
  EXPECT_EQ(coder.getBinary()[0], static_cast<unsigned char>('A' + 5));
  EXPECT_EQ(coder.getEncoded(), nullptr);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "[SELVAN1.0] CPPSQLITE_ERROR (1000): Cannot decode binary");
  EXPECT_EQ(log.lines[1], "[SELVAN1.0] SQLite3! CPPSQLITE_ERROR (1000): Cannot decode binary");

  // 2^31 - 1 bytes would need a text form past the 32-bit capacity: refused,
  // never sized from a wrapped figure.
  log.lines.clear();
  EXPECT_EQ(coder.allocBuffer(2147483647), nullptr);
  EXPECT_EQ(coder.getBinaryLength(), 0);
  EXPECT_EQ(coder.getEncoded(), nullptr);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "[SELVAN1.0] CPPSQLITE_ERROR (1000): Cannot allocate memory");
}
