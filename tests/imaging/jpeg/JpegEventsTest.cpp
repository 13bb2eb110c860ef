// SPDX-License-Identifier: Apache-2.0
// The hooks a JPEG load calls: progress while it decodes, the reservation of what it will hold
// before it allocates, and the note that the file ended early.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ImageLoading.h"
#include "InputFile.h"
#include "JpegDecompressor.h"
#include "JpegEncoder.h"
#include "JpegImage.h"
#include "ScratchFolder.h"

namespace tallyimaging {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tallytest::JpegLayout;
using tallytest::JpegOptions;

Bytes texturedSamples(int width, int height, int channels) {
  Bytes samples(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channels));
  std::uint32_t noise = 7;
  for (std::uint8_t& sample : samples) {
    noise = noise * 1664525u + 1013904223u;
    sample = static_cast<std::uint8_t>(noise >> 24);
  }
  return samples;
}

Bytes encoded(int width, int height, JpegLayout layout, JpegOptions options) {
  return tallytest::encodeJpeg(width, height, layout, texturedSamples(width, height, tallytest::samplesPerPixel(layout)), options);
}

class JpegEvents : public ::testing::Test {
 protected:
  std::string write(const Bytes& bytes) const { return folder_.write("events.jpg", bytes); }
  const tallytest::ScratchFolder folder_;
};

// Loads long enough for several intervals: the hook runs, but never more often than its interval
// allows, in the input passes of a progressive file as in the output.
TEST_F(JpegEvents, ProgressIsCalledWhileDecodingAtMostOncePerInterval) {
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const std::string file = write(encoded(3000, 2000, JpegLayout::Rgb, {90, progressive, false}));
    for (const bool finding : {false, true}) {
      LoadEvents events;
      int calls = 0;
      events.progress = [&calls] { ++calls; };
      const auto started = std::chrono::steady_clock::now();
      if (finding) {
        LoadForFinding(file, kFilterJpeg, &events);
      } else {
        Load(file, kFilterJpeg, &events);
      }
      const auto elapsed = std::chrono::steady_clock::now() - started;
      ASSERT_GT(elapsed, 4 * ProgressTicker::kInterval) << "a load too short to test the hook";
      EXPECT_GE(calls, 1);
      EXPECT_LE(calls, elapsed / ProgressTicker::kInterval + 1);
    }
  }
}

// What the hook throws ends the load, from within libjpeg's work too, and leaves nothing behind.
TEST_F(JpegEvents, WhatTheProgressHookThrowsEndsTheLoad) {
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const std::string file = write(encoded(3000, 2000, JpegLayout::Rgb, {90, progressive, false}));
    LoadEvents events;
    events.progress = [] { throw std::runtime_error("stop"); };
    try {
      Load(file, kFilterJpeg, &events);
      FAIL() << "loaded";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "stop");
    }
    EXPECT_EQ(Load(file, kFilterJpeg).Width(), 3000);
  }
}

// The reservation is what the load holds: the picture, libjpeg's memory (all coefficients of a
// progressive file) and the read buffer, before any of it is taken. Wide rows of four full-size
// components need the most of libjpeg beside its coefficients; it decodes within what it is given.
TEST_F(JpegEvents, ReserveIsCalledOnceWithWhatTheLoadHolds) {
  struct Case {
    const char* name;
    int width;
    int height;
    JpegLayout layout;
    JpegOptions options;
  };
  const Case cases[] = {
      {"baseline", 640, 480, JpegLayout::Rgb, {90, false, false}},
      {"progressive", 640, 480, JpegLayout::Rgb, {90, true, false}},
      {"wide progressive ink", 16384, 16, JpegLayout::AdobeCmyk, {90, true, true, true}},
      {"wide progressive grey", 65500, 8, JpegLayout::Greyscale, {90, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InputFile file(write(encoded(c.width, c.height, c.layout, c.options)));
    for (const bool finding : {false, true}) {
      jpeg::Decompressor decoder(file, LoadLimits{});
      LoadEvents events;
      std::vector<std::uint64_t> reserved;
      events.reserveMemory = [&reserved](std::uint64_t bytes) { reserved.push_back(bytes); };
      const Picture picture = finding ? jpeg::decodeForFinding(decoder, &events) : Picture(jpeg::decodeColor(decoder, &events));
      EXPECT_EQ(picture.Width(), c.width);
      const jpeg::LoadCost cost = decoder.Cost();
      const std::uint64_t pixels = std::uint64_t{static_cast<unsigned>(c.width)} * static_cast<unsigned>(c.height);
      EXPECT_EQ(cost.pictureMemory, pixels * (finding && c.layout != JpegLayout::AdobeCmyk ? 1 : 4));
      if (c.options.progressive) {
        EXPECT_GE(cost.libjpegMemory, pixels * 2);  // 2 bytes a coefficient
      }
      EXPECT_EQ(reserved, std::vector<std::uint64_t>{cost.pictureMemory + cost.libjpegMemory + (std::uint64_t{64} << 10)});
    }
  }
}

TEST_F(JpegEvents, WhatTheReserveHookThrowsEndsTheLoadBeforeDecoding) {
  const std::vector<std::uint8_t> bytes = encoded(64, 48, JpegLayout::Rgb, {90, true, false});
  TJPEGImage jpeg;
  jpeg.LoadFromMemory(bytes);
  LoadEvents events;
  int progress = 0;
  events.progress = [&progress] { ++progress; };
  events.reserveMemory = [](std::uint64_t) { throw std::runtime_error("no room"); };
  TBitmap bitmap;
  bitmap.SetSize(2, 1);
  EXPECT_THROW(jpeg.AssignTo(bitmap, &events), std::runtime_error);
  EXPECT_EQ(bitmap.Width(), 2);
  EXPECT_EQ(progress, 0);
}

// The end of the file in the middle of a scan: the picture still loads, and the load says so.
TEST_F(JpegEvents, AFileThatEndsEarlyIsNoted) {
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    Bytes whole = encoded(256, 256, JpegLayout::Rgb, {90, progressive, false});
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 4));
    for (const bool finding : {false, true}) {
      for (const Bytes* file : {&whole, &cut}) {
        const std::string name = write(*file);
        LoadEvents events;
        const int width = finding ? LoadForFinding(name, kFilterJpeg, &events).Width() : Load(name, kFilterJpeg, &events).Width();
        EXPECT_EQ(width, 256);
        EXPECT_EQ(events.endedEarly, file == &cut);
      }
    }
  }
}

}  // namespace
}  // namespace tallyimaging
