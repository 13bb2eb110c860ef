// SPDX-License-Identifier: Apache-2.0
#include "JpegScans.h"

#include <algorithm>
#include <cstring>

namespace tallyimaging::jpeg {

namespace {

constexpr std::uint8_t kStuffedZero = 0x00;
constexpr std::uint8_t kFill = 0xFF;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kTemporary = 0x01;
constexpr std::uint8_t kRestartInterval = 0xDD;
constexpr std::uint32_t kRestartIntervalLength = 4;

bool isRestart(std::uint8_t code) noexcept { return code >= 0xD0 && code <= 0xD7; }

// Markers after which libjpeg stops with an error, so that no scan of theirs is ever decoded: a
// second start of image or frame, and the markers it does not know (hierarchical ones, JPG
// extensions, reserved codes).
bool endsTheWalk(std::uint8_t code) noexcept {
  if (code == kEndOfImage || code == 0xD8) return true;  // end or start of image
  if (code == kStartOfScan) return false;
  if (code >= 0xC0 && code <= 0xCF) return code != 0xC4 && code != 0xCC;  // frames and JPG, not DHT and DAC
  if (code == 0xDB || code == 0xDC || code == 0xDD) return false;         // DQT, DNL, DRI
  if (code >= 0xE0 && code <= 0xEF) return false;                         // APPn
  if (code == 0xFE) return false;                                         // COM
  return true;
}

// A scan header's body: the component count, two bytes per component, then three.
constexpr std::uint32_t scanBodyBytes(int components) noexcept { return 1 + 2 * static_cast<std::uint32_t>(components) + 3; }
constexpr int kMaxComponentsInScan = 4;

}  // namespace

bool ScanFinder::Feed(std::span<const std::uint8_t> bytes) noexcept {
  const std::uint8_t* at = bytes.data();
  const std::uint8_t* const end = at + bytes.size();
  while (at < end && state_ != State::Ended) {
    switch (state_) {
      case State::EntropyData: {
        // Nearly all of a file's bytes: only its 0xFF bytes matter here.
        const void* fill = std::memchr(at, kFill, static_cast<std::size_t>(end - at));
        if (fill == nullptr) return true;
        at = static_cast<const std::uint8_t*>(fill) + 1;
        state_ = State::DataMarker;
        break;
      }
      case State::DataMarker: {
        const std::uint8_t code = *at++;
        if (code == kStuffedZero || isRestart(code)) {
          state_ = State::EntropyData;
        } else if (code != kFill) {
          onMarker(code);
        }
        break;
      }
      case State::BetweenSegments:
        // libjpeg steps over anything before the next marker, with a warning.
        if (*at++ == kFill) state_ = State::SegmentMarker;
        break;
      case State::SegmentMarker: {
        const std::uint8_t code = *at++;
        if (code == kStuffedZero) {
          state_ = State::BetweenSegments;
        } else if (code != kFill) {
          onMarker(code);
        }
        break;
      }
      case State::Length:
        length_ = length_ << 8 | *at++;
        if (++collected_ == 2) onLength();
        break;
      case State::Skip: {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, static_cast<std::uint64_t>(end - at)));
        at += step;
        remaining_ -= step;
        if (remaining_ == 0) state_ = State::BetweenSegments;
        break;
      }
      case State::ScanBody:
        body_[collected_++] = *at++;
        if (collected_ == length_ - 2) onScanBody();
        break;
      case State::RestartBody:
        body_[collected_++] = *at++;
        if (collected_ == 2) onRestartBody();
        break;
      case State::Ended:
        break;
    }
  }
  return state_ != State::Ended;
}

void ScanFinder::onMarker(std::uint8_t code) noexcept {
  if (isRestart(code) || code == kTemporary) {  // markers without a length, which libjpeg passes by
    state_ = State::BetweenSegments;
    return;
  }
  if (endsTheWalk(code)) {
    state_ = State::Ended;
    return;
  }
  marker_ = code;
  length_ = 0;
  collected_ = 0;
  state_ = State::Length;
}

void ScanFinder::onLength() noexcept {
  if (length_ < 2) {
    state_ = State::Ended;  // libjpeg refuses it
    return;
  }
  if (marker_ == kRestartInterval) {
    if (length_ != kRestartIntervalLength) {
      state_ = State::Ended;  // libjpeg refuses it
      return;
    }
    collected_ = 0;
    state_ = State::RestartBody;
    return;
  }
  if (marker_ != kStartOfScan) {
    remaining_ = length_ - 2;
    state_ = remaining_ == 0 ? State::BetweenSegments : State::Skip;
    return;
  }
  // libjpeg takes only a scan header whose length fits its component count.
  if (length_ < 2 + scanBodyBytes(1) || length_ > 2 + scanBodyBytes(kMaxComponentsInScan)) {
    state_ = State::Ended;
    return;
  }
  collected_ = 0;
  state_ = State::ScanBody;
}

void ScanFinder::onScanBody() noexcept {
  ScanHeader scan;
  scan.componentCount = body_[0];
  if (scan.componentCount < 1 || scan.componentCount > kMaxComponentsInScan ||
      length_ != 2 + scanBodyBytes(scan.componentCount)) {
    state_ = State::Ended;
    return;
  }
  for (int c = 0; c < scan.componentCount; ++c) scan.componentIds[static_cast<std::size_t>(c)] = body_[1 + 2 * static_cast<std::size_t>(c)];
  const std::size_t tail = 1 + 2 * static_cast<std::size_t>(scan.componentCount);
  scan.spectralStart = body_[tail];
  scan.spectralEnd = body_[tail + 1];
  scan.approximationHigh = body_[tail + 2] >> 4;
  scan.approximationLow = body_[tail + 2] & 0x0F;
  scan.restartInterval = restartInterval_;
  state_ = visitor_(context_, scan) ? State::EntropyData : State::Ended;
}

void ScanFinder::onRestartBody() noexcept {
  restartInterval_ = static_cast<unsigned>(body_[0]) << 8 | body_[1];
  state_ = State::BetweenSegments;
}

}  // namespace tallyimaging::jpeg
