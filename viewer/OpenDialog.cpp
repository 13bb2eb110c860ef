#include "OpenDialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace tallyglass {

std::vector<FilterEntry> parseFilter(const QString& filter) {
  const QStringList parts = filter.split(u'|');
  std::vector<FilterEntry> entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    entries.push_back({parts[i], parts[i + 1].split(u';', Qt::SkipEmptyParts)});
  }
  return entries;
}

QString caseInsensitivePattern(const QString& pattern) {
  QString blind;
  for (const QChar c : pattern) {
    const QChar lower = c.toLower();
    const QChar upper = c.toUpper();
    if (lower == upper) {
      blind += c;
    } else {
      blind += u'[';
      blind += upper;
      blind += lower;
      blind += u']';
    }
  }
  return blind;
}

QString qtNameFilter(const FilterEntry& entry) {
  QStringList blind;
  for (const QString& pattern : entry.patterns) blind << caseInsensitivePattern(pattern);
  return QStringLiteral("%1 (%2)").arg(entry.name, blind.join(u' '));
}

namespace {

QStringList qtNameFilters(const std::vector<FilterEntry>& filters) {
  QStringList nameFilters;
  for (const FilterEntry& entry : filters) nameFilters << qtNameFilter(entry);
  return nameFilters;
}

// The 1-based entry of the name filter the dialog closed with. Some native dialogs hand back only
// the entry's name, so that is matched too; anything else keeps the entry it started with.
int filterIndexOf(const QString& selected, const std::vector<FilterEntry>& filters, int fallback) {
  for (std::size_t i = 0; i < filters.size(); ++i) {
    if (selected == qtNameFilter(filters[i]) || selected == filters[i].name) return static_cast<int>(i) + 1;
  }
  return fallback;
}

int clampedIndex(int index, std::size_t count) {
  return index >= 1 && static_cast<std::size_t>(index) <= count ? index : 1;
}

}  // namespace

std::optional<DialogChoice> runFileDialog(const DialogRequest& request) {
  const QStringList nameFilters = qtNameFilters(request.filters);
  QFileDialog dialog(request.parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // The entries show just their names, "BMP" and "JPG"; the case-blind patterns stay out of sight.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setOption(QFileDialog::DontUseNativeDialog, !request.native);
  if (!request.initialDir.isEmpty()) dialog.setDirectory(request.initialDir);
  dialog.setNameFilters(nameFilters);
  const int startIndex = clampedIndex(request.filterIndex, request.filters.size());
  if (!nameFilters.isEmpty()) dialog.selectNameFilter(nameFilters[startIndex - 1]);

  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return DialogChoice{files.front(), filterIndexOf(dialog.selectedNameFilter(), request.filters, startIndex)};
}

TOpenDialog::TOpenDialog(QWidget* owner) : QObject(owner), owner_(owner) {}

bool TOpenDialog::Execute() {
  QString startDir = initialDir_;
  // Later runs open where the last file was picked, as desktop dialogs do.
  if (!fileName_.isEmpty()) startDir = QFileInfo(fileName_).absolutePath();
  const std::optional<DialogChoice> choice = runner_(DialogRequest{owner_, filters_, filterIndex_, startDir, native_});
  if (!choice) return false;
  fileName_ = choice->fileName;
  filterIndex_ = choice->filterIndex;
  return true;
}

}  // namespace tallyglass
