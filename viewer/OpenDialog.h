// SPDX-License-Identifier: Apache-2.0
// The open-file dialog: a filter list of named patterns, the entry picked last, the file picked.
#ifndef TALLYGLASS_OPEN_DIALOG_H
#define TALLYGLASS_OPEN_DIALOG_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace tallyglass {

// One entry of a filter: the name the user sees and its file name patterns ("*.Bmp").
struct FilterEntry {
  QString name;
  QStringList patterns;
};

// Splits a filter "Name|pattern;pattern|Name|pattern" into its entries. A name left without
// patterns at the end is dropped.
std::vector<FilterEntry> parseFilter(const QString& filter);

// A pattern that matches the same names as pattern whatever their letters' case: "*.[Bb][Mm][Pp]".
QString caseInsensitivePattern(const QString& pattern);

// The entry as a Qt name filter "Name (patterns)", its patterns made blind to case.
QString qtNameFilter(const FilterEntry& entry);

// What a run of the dialog starts from.
struct DialogRequest {
  QWidget* parent = nullptr;
  std::vector<FilterEntry> filters;
  int filterIndex = 1;  // 1-based entry selected at start
  QString initialDir;   // folder shown at start; empty for the working folder
  bool native = true;   // use the desktop's own dialog where it has one
};

// What the user picked; no value when the dialog was cancelled.
struct DialogChoice {
  QString fileName;
  int filterIndex = 1;  // 1-based entry selected when the dialog closed
};

using DialogRunner = std::function<std::optional<DialogChoice>(const DialogRequest&)>;

// Runs a modal QFileDialog (the desktop's native one when asked for and available).
std::optional<DialogChoice> runFileDialog(const DialogRequest& request);

class TOpenDialog : public QObject {
  Q_OBJECT

 public:
  explicit TOpenDialog(QWidget* owner);

  void SetFilter(const QString& filter) { filters_ = parseFilter(filter); }
  const std::vector<FilterEntry>& Filters() const noexcept { return filters_; }
  // 1-based entry the next run starts with; after a run that was not cancelled, the one picked.
  int FilterIndex() const noexcept { return filterIndex_; }
  void SetFilterIndex(int index) noexcept { filterIndex_ = index; }
  // The file picked in the last run that was not cancelled.
  const QString& FileName() const noexcept { return fileName_; }
  void SetInitialDir(const QString& dir) { initialDir_ = dir; }
  void SetUseNativeDialog(bool native) noexcept { native_ = native; }
  // Replaces the real dialog, e.g. by a queue of answers in tests.
  void SetRunner(DialogRunner runner) { runner_ = std::move(runner); }

  // Runs the dialog; true when the user picked a file, false when they cancelled.
  bool Execute();

 private:
  QWidget* owner_;
  std::vector<FilterEntry> filters_;
  int filterIndex_ = 1;
  QString fileName_;
  QString initialDir_;
  bool native_ = true;
  DialogRunner runner_ = runFileDialog;
};

}  // namespace tallyglass

#endif  // TALLYGLASS_OPEN_DIALOG_H
