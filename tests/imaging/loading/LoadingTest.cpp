// SPDX-License-Identifier: Apache-2.0
// Loading by the open dialog's filter: the filter picks the reader, whatever the file says.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// jpeglib.h needs size_t and FILE first, and jerror.h needs jpeglib.h.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include "BarcodePainter.h"
#include "BmpWriter.h"
#include "GraphicsErrors.h"
#include "ReaderFileTypes.h"
#include "JpegEncoder.h"
#include "PictureFiles.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class Loading : public testing::Test {
 protected:
  void SetUp() override {
    // Names that lie about the contents.
    tallytest::writeBmp(picture_, path("bitmap.jpg"));
    tallytest::writeJpeg(picture_, path("photo.bmp"));
  }
  std::string path(const std::string& name) const { return folder_.file(name); }

  static std::string errorOf(const std::string& fileName, int filterIndex) {
    try {
      tallyimaging::Load(fileName, filterIndex);
    } catch (const tallyimaging::Exception& error) {
      return error.what();
    }
    return "loaded";
  }

  // errorOf, run in a child process that gets limit to answer, so that a load that blocks fails
  // the test instead of hanging the suite.
  static std::string errorWithin(std::chrono::milliseconds limit, const std::string& fileName, int filterIndex);

  const TBitmap picture_ = tallytest::paintBarcode("*LOAD*", {}, 12);
  const tallytest::ScratchFolder folder_;
};

TEST_F(Loading, TheFilterPicksTheReader) {
  const TBitmap fromBmp = tallyimaging::Load(path("bitmap.jpg"), tallyimaging::kFilterBmp);
  EXPECT_EQ(fromBmp.Width(), picture_.Width());
  EXPECT_EQ(fromBmp.Canvas().Pixels(0, 0), clWhite);
  EXPECT_STREQ(getImage39Code(&fromBmp), "LOAD");
  const TBitmap fromJpeg = tallyimaging::Load(path("photo.bmp"), tallyimaging::kFilterJpeg);
  EXPECT_EQ(fromJpeg.Height(), picture_.Height());
  EXPECT_STREQ(getImage39Code(&fromJpeg), "LOAD");
}

TEST_F(Loading, ReportsTheReadersErrors) {
  EXPECT_EQ(errorOf(path("photo.bmp"), tallyimaging::kFilterBmp), "Bitmap image is not valid");
  EXPECT_EQ(errorOf(path("bitmap.jpg"), tallyimaging::kFilterJpeg), "JPEG error #53");
  for (int filter : {tallyimaging::kFilterBmp, tallyimaging::kFilterJpeg}) {
    EXPECT_EQ(errorOf(path("absent.bmp"), filter), "Cannot open file " + path("absent.bmp"));
  }
  EXPECT_THROW(tallyimaging::Load(path("bitmap.jpg"), 3), std::invalid_argument);
}

}  // namespace

namespace {

std::string Loading::errorWithin(std::chrono::milliseconds limit, const std::string& fileName, int filterIndex) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    const std::string answer = errorOf(fileName, filterIndex);
    const ssize_t ignored = ::write(channel[1], answer.data(), answer.size());
    static_cast<void>(ignored);
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool finished = false;
  while (!finished) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{channel[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char piece[256];
    const ssize_t got = ::read(channel[0], piece, sizeof piece);
    if (got > 0) answer.append(piece, static_cast<std::size_t>(got));
    finished = got <= 0;  // the child has closed its end: it is done
  }
  ::close(channel[0]);
  if (!finished) ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return finished ? answer : "still loading after " + std::to_string(limit.count()) + " ms";
}

// Things the open dialog can offer that are not files: each must be refused at once, under
// either filter, rather than read (a pipe would block, a device never end).
class NotAFile : public Loading {
 protected:
  void SetUp() override {
    Loading::SetUp();
    ASSERT_EQ(::mkfifo(path("pipe-no-writer").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(path("pipe-idle-writer").c_str(), 0600), 0);
    // Read and write at once: the pipe then has a writer that never writes.
    idleWriter_ = ::open(path("pipe-idle-writer").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_NE(idleWriter_, -1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = path("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener_, 1), 0);
  }
  void TearDown() override {
    if (idleWriter_ != -1) ::close(idleWriter_);
    if (listener_ != -1) ::close(listener_);
    Loading::TearDown();
  }

  int idleWriter_ = -1;
  int listener_ = -1;
};

TEST_F(NotAFile, IsRefusedAtOnceUnderEitherFilter) {
  const std::string names[] = {path("pipe-no-writer"), path("pipe-idle-writer"), "/dev/zero", "/dev/urandom",
                               path("socket"), folder_.path().string()};
  for (const std::string& name : names) {
    for (const int filter : {tallyimaging::kFilterBmp, tallyimaging::kFilterJpeg}) {
      SCOPED_TRACE(name + " under filter " + std::to_string(filter));
      EXPECT_EQ(errorWithin(std::chrono::seconds(1), name, filter), "Cannot open file " + name);
    }
  }
}

// Bytes this process has read through read() and its kind so far; empty where the kernel does not say.
std::optional<std::uint64_t> bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string field;
  std::uint64_t value = 0;
  while (io >> field >> value) {
    if (field == "rchar:") return value;
  }
  return std::nullopt;
}

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = kKiB * kKiB;
constexpr std::uint64_t kLargeFileBytes = 3 * kMiB * kKiB;
// Reading /proc/self/io counts too.
constexpr std::uint64_t kSlack = 4 * kKiB;

Bytes zeros(std::size_t count) { return Bytes(count, 0); }

Bytes smallBmp(std::uint32_t compression, Bytes pixels) {
  tallytest::BmpFields fields;
  fields.width = 3;
  fields.height = 2;
  fields.compression = compression;
  if (compression != 0) {
    fields.bitsPerPixel = 8;
    fields.palette = {rgbColor(200, 100, 0)};
  }
  fields.pixels = std::move(pixels);
  return tallytest::encodeBmp(fields);
}

Bytes smallJpeg(bool progressive) {
  const Bytes grey(64 * 64, 128);
  return tallytest::encodeJpeg(64, 64, tallytest::JpegLayout::Greyscale, grey,
                                         {90, progressive, false});
}

// Cut inside the data of its last scan (entropy-coded data never holds 0xFF 0xDA).
Bytes cutInLastScan(Bytes file) {
  std::size_t lastScan = file.size() - 2;
  while (lastScan > 0 && !(file[lastScan] == 0xFF && file[lastScan + 1] == 0xDA)) --lastScan;
  file.resize((lastScan + file.size()) / 2);
  return file;
}

struct LargeFileCase {
  const char* name;
  Bytes head;  // the file's first bytes; the rest of its 3 GiB are zeros, left as a hole on disk
  int filter;
  std::string outcome;
  std::uint64_t mostBytesRead;
};

void PrintTo(const LargeFileCase& c, std::ostream* out) { *out << c.name; }

class LargeFile : public Loading, public testing::WithParamInterface<LargeFileCase> {};

// A file of any size is read only as far as its picture needs: junk gets the reader's own message
// from its first bytes, and a picture followed by gigabytes loads from its own bytes alone.
TEST_P(LargeFile, IsReadOnlyAsFarAsThePictureNeeds) {
  const LargeFileCase& c = GetParam();
  const std::string name = path("large");
  {
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(c.head.data()),
                                                static_cast<std::streamsize>(c.head.size()));
  }
  ASSERT_EQ(::truncate(name.c_str(), static_cast<off_t>(kLargeFileBytes)), 0);
  const auto before = bytesReadSoFar();
  EXPECT_EQ(errorOf(name, c.filter), c.outcome);
  const auto after = bytesReadSoFar();
  if (!before || !after) GTEST_SKIP() << "the kernel does not count bytes read (/proc/self/io)";
  EXPECT_LE(*after - *before, c.mostBytesRead);
}

const std::string kLoaded = "loaded";

INSTANTIATE_TEST_SUITE_P(
    Contents, LargeFile,
    testing::Values(LargeFileCase{"ZerosAsBmp", {}, tallyimaging::kFilterBmp, "Bitmap image is not valid", kSlack},
                    LargeFileCase{"ZerosAsJpeg", {}, tallyimaging::kFilterJpeg, "JPEG error #53", 64 * kKiB + kSlack},
                    // libjpeg looks for the next marker through any amount of junk: the source
                    // stops it after a megabyte, before the picture's size is known.
                    LargeFileCase{"StartMarkerThenZeros", {0xFF, 0xD8}, tallyimaging::kFilterJpeg,
                                  "JPEG file has more than 1048576 bytes to read before its frame header (metadata "
                                  "segments skipped do not count)",
                                  kMiB + 64 * kKiB + kSlack},
                    LargeFileCase{"SmallBmp", smallBmp(0, zeros(2 * 12)), tallyimaging::kFilterBmp, kLoaded, kSlack},
                    // Zeros continue the stream as ends of line, and the picture ends after two.
                    LargeFileCase{"SmallRle8", smallBmp(1, {}), tallyimaging::kFilterBmp, kLoaded, 64 * kKiB + kSlack},
                    // The header is read twice: on loading, and again on decoding.
                    LargeFileCase{"SmallBaselineJpeg", smallJpeg(false), tallyimaging::kFilterJpeg, kLoaded,
                                  128 * kKiB + kSlack},
                    LargeFileCase{"SmallProgressiveJpeg", smallJpeg(true), tallyimaging::kFilterJpeg, kLoaded,
                                  128 * kKiB + kSlack},
                    // Its last scan runs on into the zeros, then libjpeg looks for a marker in
                    // them: the source stops it after what the picture's blocks could take. The
                    // loader walks as far for later scans before it decodes.
                    LargeFileCase{"ProgressiveJpegCutShort", cutInLastScan(smallJpeg(true)), tallyimaging::kFilterJpeg,
                                  kLoaded, 4 * kMiB}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileTypes, MakeTheOpenDialogsFilter) { EXPECT_EQ(tallyimaging::openDialogFilter(), "BMP|*.Bmp|JPG|*.jpg"); }

TEST(FileTypes, ContentPicksTheReadersTypeFromItsSignature) {
  struct Case {
    std::vector<std::uint8_t> head;
    std::optional<std::string_view> type;
  };
  const std::vector<Case> cases = {
      {{'B', 'M', 0x36}, "bmp"},
      {{'B', 'M'}, "bmp"},
      {{0xFF, 0xD8, 0xFF}, "jpeg"},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "png"},
      {{'I', 'I', 42, 0}, "tiff"},
      {{'M', 'M', 0, 42}, "tiff"},
      {{0xFF, 0xD8}, std::nullopt},
      {{0xFF, 0xD8, 0x00}, std::nullopt},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}, std::nullopt},
      {{'I', 'I', 0, 42}, std::nullopt},
      {{'B', 'A', 0}, std::nullopt},
      {{'b', 'm', 0}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::size_t> type = tallyimaging::readerTypeOfSignature(c.head);
    EXPECT_EQ(type ? std::optional(tallyimaging::kReaderFileTypes[*type].typeName) : std::nullopt, c.type)
        << c.head.size();
  }
}

}  // namespace

namespace {

using tallyimaging::InputFile;

Bytes countingBytes(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Writes bytes into a pipe from a thread of its own, as a program feeding standard input does.
class PipeWriter {
 public:
  explicit PipeWriter(Bytes bytes) : bytes_(std::move(bytes)) {
    if (::pipe(ends_) != 0) throw std::runtime_error("no pipe");
    writer_ = std::thread([this] {
      for (std::size_t done = 0; done < bytes_.size();) {
        const ssize_t wrote = ::write(ends_[1], bytes_.data() + done, bytes_.size() - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
      }
      ::close(ends_[1]);
    });
  }
  ~PipeWriter() {
    ::close(ends_[0]);  // a reader that stopped early leaves the writer with a broken pipe, not a hang
    writer_.join();
  }
  int readEnd() const { return ends_[0]; }

 private:
  Bytes bytes_;
  int ends_[2]{-1, -1};
  std::thread writer_;
};

TEST(InputInMemory, ReadsAPipeWholeInPiecesAndGivesItsBytesBackFromAnyOffset) {
  const Bytes bytes = countingBytes(300'000);  // several pieces: 64 KiB, then 128 KiB, ...
  const PipeWriter writer(bytes);
  std::vector<std::uint64_t> totals;
  const InputFile input = InputFile::ReadWhole(writer.readEnd(), "-", 1 << 20, [&](std::uint64_t total) { totals.push_back(total); });
  EXPECT_EQ(input.Name(), "-");
  ASSERT_EQ(input.Size(), bytes.size());
  ASSERT_FALSE(totals.empty());
  EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
  EXPECT_EQ(totals.back(), bytes.size());
  // Reads that start and end anywhere, across pieces, into one buffer or several.
  for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{65535}, std::uint64_t{65536}, std::uint64_t{200'001}}) {
    Bytes first(70'000), second(3);
    iovec buffers[] = {{first.data(), first.size()}, {second.data(), second.size()}};
    const std::ptrdiff_t got = input.ReadAt(offset, std::span<iovec>(buffers));
    const std::uint64_t expected = std::min<std::uint64_t>(70'003, bytes.size() - offset);
    ASSERT_EQ(static_cast<std::uint64_t>(got), expected) << offset;
    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_TRUE(std::equal(joined.begin(), joined.begin() + got, bytes.begin() + static_cast<std::ptrdiff_t>(offset))) << offset;
  }
  std::uint8_t past[4];
  EXPECT_EQ(input.ReadAt(bytes.size(), past), 0);
}

TEST(InputInMemory, TakesAtMostItsLimit) {
  {
    const PipeWriter writer(countingBytes(100'000));
    EXPECT_EQ(InputFile::ReadWhole(writer.readEnd(), "-", 100'000).Size(), 100'000u);
  }
  const PipeWriter writer(countingBytes(100'001));
  try {
    InputFile::ReadWhole(writer.readEnd(), "-", 100'000);
    ADD_FAILURE() << "read more than its limit";
  } catch (const tallyimaging::EInputTooLarge& error) {
    EXPECT_STREQ(error.what(), "standard input holds more than 100000 bytes, the limit for a picture read into memory");
  }
}

TEST(InputInMemory, LoadsAsTheSameFileOnDiskDoes) {
  const TBitmap picture = tallytest::paintBarcode("*MEMORY*", {}, 12);
  const tallytest::ScratchFolder folder;
  tallytest::writeBmp(picture, folder.file("x.bmp"));
  std::ifstream in(folder.file("x.bmp"), std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const TBitmap fromMemory = tallyimaging::readBmpFile(InputFile("-", bytes), nullptr);
  EXPECT_STREQ(getImage39Code(&fromMemory), "MEMORY");
}

}  // namespace
