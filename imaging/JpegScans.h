// SPDX-License-Identifier: Apache-2.0
// The scans a JPEG file holds after its first, found without decoding anything: a walk over the
// entropy-coded data (only its 0xFF bytes matter) and the segments between, fed in pieces from
// where libjpeg stopped after the first scan's header. It lets a file of many scans be weighed
// before libjpeg allocates for it or decodes any of them. Internal to the imaging library.
#ifndef TALLY_IMAGING_JPEG_SCANS_H
#define TALLY_IMAGING_JPEG_SCANS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tallyimaging::jpeg {

// One scan header as the file gives it.
struct ScanHeader {
  int componentCount = 0;
  std::array<int, 4> componentIds{};
  int spectralStart = 0;
  int spectralEnd = 0;
  int approximationHigh = 0;
  int approximationLow = 0;
  unsigned restartInterval = 0;  // MCUs between restart markers in force for the scan; 0 for none
};

// Reports each scan header it meets to a visitor, which says whether to go on. Stops at the end
// marker, at a marker that libjpeg refuses after the first scan (a second frame or start, an
// unknown marker), at a scan header that libjpeg would refuse, or when the visitor says so.
class ScanFinder {
 public:
  // Called with each scan header; returns false to stop the walk.
  using Visitor = bool (*)(void* context, const ScanHeader& scan);

  // restartInterval: the one in force where the walk starts.
  ScanFinder(Visitor visitor, void* context, unsigned restartInterval) noexcept
      : visitor_(visitor), context_(context), restartInterval_(restartInterval) {}

  // Walks on through the next bytes of the file; false once the walk has ended.
  bool Feed(std::span<const std::uint8_t> bytes) noexcept;
  bool Ended() const noexcept { return state_ == State::Ended; }

 private:
  enum class State {
    EntropyData,      // inside a scan's data: looking for 0xFF
    DataMarker,       // after 0xFF in the data
    BetweenSegments,  // looking for the next marker
    SegmentMarker,    // after 0xFF between segments
    Length,           // the two length bytes of a segment
    Skip,             // the body of a segment nobody reads
    ScanBody,         // the body of a scan header
    RestartBody,      // the body of a restart interval definition
    Ended,
  };

  void onMarker(std::uint8_t code) noexcept;
  void onLength() noexcept;
  void onScanBody() noexcept;
  void onRestartBody() noexcept;

  Visitor visitor_;
  void* context_;
  unsigned restartInterval_;
  State state_ = State::EntropyData;
  std::uint8_t marker_ = 0;
  std::uint32_t length_ = 0;     // the segment's length field
  std::uint32_t collected_ = 0;  // length or scan header bytes collected so far
  std::uint64_t remaining_ = 0;  // bytes of a segment still to skip
  std::array<std::uint8_t, 12> body_{};  // a scan header's body: at most 4 components, 2 bytes each, and 4 more
};

}  // namespace tallyimaging::jpeg

#endif  // TALLY_IMAGING_JPEG_SCANS_H
