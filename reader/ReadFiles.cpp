// SPDX-License-Identifier: Apache-2.0
#include "ReadFiles.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "GraphicsErrors.h"
#include "ReaderFileTypes.h"
#include "MemoryBudget.h"
#include "Tallyread.h"

namespace tallyreader {
namespace {

constexpr const char* kUnknownType = "not a BMP, JPEG, PNG or TIFF picture (--type forces a reader)";

// The loads together hold at most twice what the largest load may hold, so two of the largest run
// side by side, and any number of small ones.
constexpr std::uint64_t kSharedBudgetBytes = 2 * tallyimaging::kLargestLoadBytes;

// Collects results from the workers and lets the delivering thread take them in order.
class OrderedResults {
 public:
  // One empty slot per file, made up front: the vector never grows, so workers and the delivering
  // thread can address slots by file index.
  explicit OrderedResults(std::size_t count) : results_(count) {}

  void put(std::size_t index, FileResult result) {
    {
      const std::lock_guard lock(mutex_);
      results_[index] = std::move(result);
    }
    // Sent after the lock is released, so the woken thread does not have to wait for it.
    ready_.notify_all();
  }

  // Blocks until the slot is filled, then empties it. Take each index once: a second take would
  // wait for a put that does not come.
  FileResult take(std::size_t index) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return results_[index].has_value(); });
    FileResult result = std::move(*results_[index]);
    // An optional that was moved from still has a value, so the slot has to be emptied explicitly.
    results_[index].reset();
    return result;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::optional<FileResult>> results_;
};

// What a load holds of the shared budget: the input's own bytes when they are in memory, and
// the page being decoded.
class LoadShare {
 public:
  explicit LoadShare(MemoryBudget* budget) : share_(budget) {}
  // Hold takes the new total, not an increment, so both parts are summed each time. With 10 MB of
  // input, a 30 MB page makes the share 40 MB, and HoldPage(0) brings it back to 10 MB.
  void HoldInput(std::uint64_t bytes) {
    input_ = bytes;
    share_.Hold(input_ + page_);
  }
  void HoldPage(std::uint64_t bytes) {
    page_ = bytes;
    share_.Hold(input_ + page_);
  }

 private:
  MemoryBudget::Share share_;
  std::uint64_t input_ = 0;
  std::uint64_t page_ = 0;
};

// The text a page's error shows. An open error gets its reason appended when it has one, and
// running out of memory gets a plain message instead of the library's what().
std::string messageOf(const std::exception& error) {
  if (const auto* open = dynamic_cast<const tallyimaging::EFOpenError*>(&error); open != nullptr && !open->reason().empty()) {
    return std::string(open->what()) + ": " + open->reason();
  }
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return "out of memory";
  return error.what();
}

// A named file books nothing here. Standard input is read whole into memory, so the callback books
// its bytes in share, which may make this thread wait for other loads.
tallyimaging::InputFile openInput(const std::string& file, LoadShare& share) {
  if (file != kStandardInput) return tallyimaging::InputFile(file);
  return tallyimaging::InputFile::ReadWhole(STDIN_FILENO, file, standardInputLimit(),
                                            [&](std::uint64_t bytes) { share.HoldInput(bytes); });
}

FoundSymbol symbolOf(const TallyreadSymbol& found) {
  FoundSymbol symbol;
  // The length decides, not a terminating NUL, because the text may contain NUL bytes. A negative
  // length counts as 0; cast as it is, it would become a huge size.
  symbol.text.assign(found.text, static_cast<std::size_t>(std::max(found.length, 0)));
  symbol.orientation = found.orientation;
  symbol.mirrored = found.mirrored != 0;
  for (std::size_t corner = 0; corner < symbol.corners.size(); ++corner) {
    symbol.corners[corner] = {found.corners[corner][0], found.corners[corner][1]};
  }
  symbol.lines = found.lines;
  return symbol;
}

// Every symbol of the picture. The library's texts live only until this thread finds again: they
// are copied at once.
std::vector<FoundSymbol> findSymbols(const TBitmap& bitmap, const ReadSettings& settings) {
  TallyreadFindOptions options{sizeof(TallyreadFindOptions), 0};
  if (settings.checkDigit) options.flags |= ffCheckDigit;
  if (settings.fullAscii) options.flags |= ffFullAscii;
  std::vector<TallyreadSymbol> found(16);
  for (;;) {
    found[0].size = sizeof(TallyreadSymbol);
    const int count = findImage39Codes(&bitmap, &options, found.data(), static_cast<int>(found.size()));
    if (count < 0) throw tallyimaging::Exception("the finder refused the picture");
    if (static_cast<std::size_t>(count) <= found.size()) {
      std::vector<FoundSymbol> symbols;
      for (int i = 0; i < count; ++i) symbols.push_back(symbolOf(found[static_cast<std::size_t>(i)]));
      return symbols;
    }
    // count is the number of symbols in the picture, even when the array was too small for them.
    // With 40 symbols and room for 16, the array grows to 40 and the search runs again.
    found.resize(static_cast<std::size_t>(count));
  }
}

// Catches its own errors, so a page that fails gets a message of its own and readFile goes on with
// the next page.
PageResult readPage(tallyimaging::PageSource& pages, int page, const ReadSettings& settings, LoadShare& share) {
  PageResult result;
  // Declared outside the try block so that endedEarly can still be read after a load that threw.
  tallyimaging::LoadEvents events;
  events.reserveMemory = [&](std::uint64_t bytes) { share.HoldPage(bytes); };
  try {
    const tallyimaging::Picture picture = pages.ReadPage(page, &events);
    if (settings.reading == Reading::MiddleRow) {
      result.text = getImage39Code(&picture.Bitmap());  // copied: it lives until this thread decodes again
    } else {
      result.symbols = findSymbols(picture.Bitmap(), settings);
    }
  } catch (const std::exception& error) {
    result.error = messageOf(error);
  }
  result.endedEarly = events.endedEarly;
  // Has to follow the try block, whose end destroys the picture. The input's bytes stay booked for
  // the pages to come.
  share.HoldPage(0);  // the picture is gone
  return result;
}

}  // namespace

ReadSettings readSettingsOf(const Command& command) noexcept {
  return ReadSettings{command.forcedType, command.reading, command.checkDigit, command.fullAscii};
}

std::uint64_t standardInputLimit() noexcept { return tallyimaging::kLargestPictureBytes; }

FileResult readFile(const std::string& file, const ReadSettings& settings, MemoryBudget* budget) {
  FileResult result{file, {}};
  // Declared before the try block, so it outlives input and pages: the budget gets its bytes back
  // only after the loader is destroyed.
  LoadShare share(budget);
  try {
    tallyimaging::InputFile input = openInput(file, share);
    const std::optional<std::size_t> type = settings.forcedType ? settings.forcedType : tallyimaging::readerTypeOfContent(input);
    if (!type) {
      result.pages.push_back(PageResult{{}, {}, kUnknownType, false});
      return result;
    }
    const tallyimaging::PixelUse use =
        settings.reading == Reading::MiddleRow ? tallyimaging::PixelUse::Window : tallyimaging::PixelUse::Finding;
    // input is given away here, so its type has to be found before this call and nothing below may
    // use it.
    const std::unique_ptr<tallyimaging::PageSource> pages = tallyimaging::OpenPages(std::move(input), *type, use);
    for (int page = 0; page < pages->PageCount(); ++page) result.pages.push_back(readPage(*pages, page, settings, share));
    // Keeps the rule that a result has at least one page; without one, the file would vanish from
    // the output and from the exit status.
    if (result.pages.empty()) result.pages.push_back(PageResult{{}, {}, "the file holds no picture", false});
  } catch (const std::exception& error) {
    // Failures outside a single page's reading end here, such as opening the input. Pages already
    // read stay in the result, with this error after them.
    result.pages.push_back(PageResult{{}, {}, messageOf(error), false});
  }
  return result;
}

void readFiles(const std::vector<std::string>& files, const ReadSettings& settings, unsigned jobs,
               const std::function<void(const FileResult&)>& deliver) {
  MemoryBudget budget(kSharedBudgetBytes);
  // jobs = 0 also means one file after the other here: a caller that wants one job per processor
  // has to pass that number.
  if (jobs <= 1 || files.size() <= 1) {
    for (const std::string& file : files) deliver(readFile(file, settings, &budget));
    return;
  }
  OrderedResults results(files.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // The atomic increment gives each index to one worker only. With two workers and three files,
    // they take 0 and 1, the first to finish takes 2, and the values 3 and 4 end both loops.
    for (std::size_t index = next++; index < files.size(); index = next++) {
      results.put(index, readFile(files[index], settings, &budget));
    }
  };
  // Declared after budget, results and next, which the workers use by reference. The jthreads are
  // therefore joined before those are destroyed, also when deliver throws.
  std::vector<std::jthread> workers;
  const std::size_t wanted = std::min<std::size_t>(jobs, files.size());
  try {
    while (workers.size() < wanted) workers.emplace_back(work);
  } catch (const std::system_error&) {
    // The system refused a thread: the ones running share the work.
  }
  if (workers.empty()) {
    for (const std::string& file : files) deliver(readFile(file, settings, &budget));
    return;
  }
  // File 0 is waited for even when file 1 is done first; finished results stay in their slots
  // until their turn.
  for (std::size_t index = 0; index < files.size(); ++index) deliver(results.take(index));
}

}  // namespace tallyreader
