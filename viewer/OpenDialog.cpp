// SPDX-License-Identifier: Apache-2.0
#include "OpenDialog.h"

#include <QAbstractFileIconProvider>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <array>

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

// Columns of the dialog's detail view after the name.
constexpr std::array kDetailColumns = {1, 2, 3};  // size, type, date modified

// The widest of texts as a cell of tree shows it, margins included.
int widestCell(const QTreeView& tree, const QStringList& texts) {
  const int margins = 2 * (tree.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &tree) + 1) + 1;
  int widest = 0;
  for (const QString& text : texts) widest = std::max(widest, tree.fontMetrics().horizontalAdvance(text));
  return widest + margins;
}

// What the detail columns will show, at their widest, before the folder has been read.
std::array<QStringList, 3> likelyDetails(const QFileSystemModel& model, const QString& folder) {
  QStringList sizes;
  for (const qint64 bytes : {qint64{1023}, (qint64{1} << 20) - 11, (qint64{1} << 30) - 11, (qint64{1} << 40) - 11}) {
    sizes << QLocale::system().formattedDataSize(bytes);
  }
  QStringList types;
  if (const QAbstractFileIconProvider* icons = model.iconProvider()) {
    for (const QString& name : {folder, QStringLiteral("picture.bmp"), QStringLiteral("picture.jpg")}) {
      types << icons->type(QFileInfo(name));
    }
  }
  QStringList dates;
  for (int month = 1; month <= 12; ++month) {
    dates << QLocale::system().toString(QDateTime(QDate(2000, month, 28), QTime(20, 58, 58)), QLocale::ShortFormat);
  }
  return {sizes, types, dates};
}

// Qt's own dialog sizes its size, type and date columns for short texts and cuts longer ones
// ("178…KiB", "Win…age"). While it lives, this gives those columns the width of what they will
// likely show before the dialog opens, and of what they do show once a folder has been read; the
// dialog opens, or grows, wide enough to show them beside the name, as far as its screen allows.
class DetailColumnsFit : public QObject {
 public:
  DetailColumnsFit(QFileDialog& dialog, const QScreen* screen)
      : dialog_(dialog),
        tree_(dialog.findChild<QTreeView*>(QStringLiteral("treeView"))),
        model_(dialog.findChild<QFileSystemModel*>()),
        screen_(screen) {
    if (!tree_ || !model_) return;  // the desktop's own dialog lays itself out
    const std::array<QStringList, 3> likely = likelyDetails(*model_, dialog.directory().absolutePath());
    growColumns({widestCell(*tree_, likely[0]), widestCell(*tree_, likely[1]), widestCell(*tree_, likely[2])});
    dialog.installEventFilter(this);
    connect(model_, &QFileSystemModel::directoryLoaded, this, [this] {
      growColumns(shownWidths());
      fitDialogToColumns();
    });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Shown, the view has its real width: the window maps at the size set here.
    if (watched == &dialog_ && event->type() == QEvent::Show) fitDialogToColumns();
    return false;
  }

 private:
  // What the cells of each detail column need.
  std::array<int, 3> shownWidths() const {
    const QAbstractItemView& view = *tree_;  // where the width a column's cells need is public
    std::array<int, 3> widths{};
    for (std::size_t i = 0; i < kDetailColumns.size(); ++i) widths[i] = view.sizeHintForColumn(kDetailColumns[i]);
    return widths;
  }

  // Sets each detail column to at least its given width (and its title's).
  void growColumns(const std::array<int, 3>& widths) {
    QHeaderView& header = *tree_->header();
    for (std::size_t i = 0; i < kDetailColumns.size(); ++i) {
      const int column = kDetailColumns[i];
      const int wanted = std::max(widths[i], header.sectionSizeHint(column));
      if (wanted > header.sectionSize(column)) header.resizeSection(column, wanted);
    }
  }

  // Widens the dialog until every column fits in the view, as far as the screen has room; the
  // name column gives up what the screen cannot.
  void fitDialogToColumns() {
    if (!dialog_.isVisible()) return;
    QHeaderView& header = *tree_->header();
    const int missing = header.length() - tree_->viewport()->width();
    if (missing <= 0) return;
    const int room = screen_ ? std::max(0, screen_->availableGeometry().width() - dialog_.frameGeometry().width()) : missing;
    const int grown = std::min(missing, room);
    if (grown > 0) dialog_.resize(dialog_.width() + grown, dialog_.height());
    if (grown < missing) {
      header.resizeSection(0, std::max(header.minimumSectionSize(), header.sectionSize(0) - (missing - grown)));
    }
  }

  QFileDialog& dialog_;
  QTreeView* tree_;
  QFileSystemModel* model_;
  const QScreen* screen_;
};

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
  const DetailColumnsFit fit(dialog, request.parent ? request.parent->screen() : QGuiApplication::primaryScreen());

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
