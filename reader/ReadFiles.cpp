// SPDX-License-Identifier: Apache-2.0
#include "ReadFiles.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "ImageLoading.h"
#include "Tallyread.h"

namespace tallyreader {
namespace {

constexpr const char* kUnknownType = "not a BMP or JPEG picture (--type forces a reader)";

// Collects results from the workers and lets the delivering thread take them in order.
class OrderedResults {
 public:
  explicit OrderedResults(std::size_t count) : results_(count) {}

  void put(std::size_t index, FileResult result) {
    {
      const std::lock_guard lock(mutex_);
      results_[index] = std::move(result);
    }
    ready_.notify_all();
  }

  FileResult take(std::size_t index) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return results_[index].has_value(); });
    FileResult result = std::move(*results_[index]);
    results_[index].reset();
    return result;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::optional<FileResult>> results_;
};

}  // namespace

FileResult readFile(const std::string& file, std::optional<int> forcedFilter) {
  FileResult result{file, {}, {}};
  try {
    // Content is looked at even when the type is forced: only regular files go to the loaders.
    const std::optional<int> sniffed = tallyimaging::filterIndexOfContent(file);
    const std::optional<int> filter = forcedFilter ? forcedFilter : sniffed;
    if (!filter) {
      result.error = kUnknownType;
      return result;
    }
    const TBitmap bitmap = tallyimaging::Load(file, *filter);
    // The library's text lives only until this thread decodes again: copy it now.
    result.text = getImage39Code(&bitmap);
  } catch (const std::bad_alloc&) {
    result.error = "out of memory";
  } catch (const std::exception& error) {
    result.error = error.what();
  }
  return result;
}

void readFiles(const std::vector<std::string>& files, std::optional<int> forcedFilter, unsigned jobs,
               const std::function<void(const FileResult&)>& deliver) {
  if (jobs <= 1 || files.size() <= 1) {
    for (const std::string& file : files) deliver(readFile(file, forcedFilter));
    return;
  }
  OrderedResults results(files.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t index = next++; index < files.size(); index = next++) {
      results.put(index, readFile(files[index], forcedFilter));
    }
  };
  std::vector<std::jthread> workers;
  const std::size_t wanted = std::min<std::size_t>(jobs, files.size());
  try {
    while (workers.size() < wanted) workers.emplace_back(work);
  } catch (const std::system_error&) {
    // The system refused a thread: the ones running share the work.
  }
  if (workers.empty()) {
    for (const std::string& file : files) deliver(readFile(file, forcedFilter));
    return;
  }
  for (std::size_t index = 0; index < files.size(); ++index) deliver(results.take(index));
}

}  // namespace tallyreader
