// SPDX-License-Identifier: Apache-2.0
// The Tallyglass window driven through its real buttons and keys, with the file dialog and the
// error box replaced by a queue of answers and a recorder (some tests drive Qt's own dialog and
// message box). One test needs a real X server; the tallyglass_window_xvfb test runs it there.
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <sys/stat.h>
#include <cmath>
#include <cstdint>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "BarcodePainter.h"
#include "BmpWriter.h"
#include "FormatBytes.h"
#include "ImageLoading.h"
#include "PictureFiles.h"
#include "StretchReference.h"
#include "Unit1.h"

using tallyglass::DialogChoice;
using tallyglass::DialogRequest;
using tallyimaging::kFilterBmp;
using tallyimaging::kFilterJpeg;
using tallytest::areaAverage;
using tallytest::firstDifference;
using tallytest::noise;

namespace {

// Answers the window's open dialog from a queue and notes the entry each run started with.
class QueuedDialog {
 public:
  void pick(const QString& fileName, int filterIndex) { answers_.push_back(DialogChoice{fileName, filterIndex}); }
  void cancel() { answers_.push_back(std::nullopt); }

  tallyglass::DialogRunner runner() {
    return [this](const DialogRequest& request) -> std::optional<DialogChoice> {
      startIndices.push_back(request.filterIndex);
      if (answers_.empty()) {
        ++unexpectedRuns;
        return std::nullopt;
      }
      const std::optional<DialogChoice> answer = answers_.front();
      answers_.pop_front();
      return answer;
    };
  }

  std::vector<int> startIndices;
  int unexpectedRuns = 0;

 private:
  std::deque<std::optional<DialogChoice>> answers_;
};

// The shape of the cursor that the program sets over all its windows, if any.
std::optional<Qt::CursorShape> overrideShape() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor ? std::optional(cursor->shape()) : std::nullopt;
}

struct ShownError {
  QString title;
  QString message;
  std::optional<Qt::CursorShape> cursor;  // while the error was shown
};

constexpr TColor kRed = rgbColor(255, 0, 0);
constexpr TColor kBlue = rgbColor(0, 0, 255);

// A square picture of four coloured quadrants: red, blue on top; black, white below.
TBitmap quadrants(int side) {
  TBitmap bitmap;
  bitmap.SetSize(side, side);
  const int half = side / 2;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const TColor top = x < half ? kRed : kBlue;
      const TColor bottom = x < half ? clBlack : clWhite;
      bitmap.Canvas().SetPixel(x, y, y < half ? top : bottom);
    }
  }
  return bitmap;
}

// One-pixel black and white columns, far wider than the image box.
TBitmap finStripes(int width, int height) {
  TBitmap bitmap;
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 2) bitmap.Canvas().SetPixel(x, y, clBlack);
  }
  return bitmap;
}

TBitmap blank(int width, int height) {
  TBitmap bitmap;
  bitmap.SetSize(width, height);
  return bitmap;
}

bool near(QColor actual, QColor expected, int tolerance = 48) {
  return std::abs(actual.red() - expected.red()) <= tolerance &&
         std::abs(actual.green() - expected.green()) <= tolerance &&
         std::abs(actual.blue() - expected.blue()) <= tolerance;
}

QString describe(QColor color) { return color.name(); }

// The colour shown at a point given in the window's own coordinates, on a picture taken at the
// screen's resolution.
QColor colourAt(const QImage& image, QPoint at) { return image.pixelColor(at * image.devicePixelRatio()); }

// An 8-bit run-length BMP of one row: black on its left half, white on its right.
tallytest::Bytes halvedRleRow(int width) {
  tallytest::BmpFields fields;
  fields.width = width;
  fields.height = 1;
  fields.bitsPerPixel = 8;
  fields.compression = 1;  // RLE8
  fields.palette = {clBlack, clWhite};
  fields.colorsUsed = 2;
  for (const auto& [from, to, index] : {std::tuple{0, width / 2, 0}, std::tuple{width / 2, width, 1}}) {
    for (int x = from; x < to; x += 255) {
      fields.pixels.push_back(static_cast<std::uint8_t>(std::min(255, to - x)));
      fields.pixels.push_back(static_cast<std::uint8_t>(index));
    }
  }
  fields.pixels.insert(fields.pixels.end(), {0, 1});  // end of bitmap
  return tallytest::encodeBmp(fields);
}

void writeFile(const QString& fileName, const tallytest::Bytes& bytes) {
  std::ofstream out(fileName.toStdString(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) QFAIL(qPrintable(QStringLiteral("cannot write ") + fileName));
}

QStringList listedNames(const QListView* list) {
  QStringList names;
  const QAbstractItemModel* model = list->model();
  for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
    names << model->index(row, 0, list->rootIndex()).data().toString();
  }
  names.sort();
  return names;
}

// Waits for the file dialog the window runs, inside the dialog's own event loop.
QFileDialog* waitForFileDialog(QWidget* owner) {
  QFileDialog* dialog = nullptr;
  const bool shown = QTest::qWaitFor([&] {
    dialog = owner->findChild<QFileDialog*>();
    return dialog && dialog->isVisible();
  });
  return shown ? dialog : nullptr;
}

// What the real dialog showed while a test drove it.
struct DialogObservation {
  bool found = false;
  QStringList entries;
  QString startEntry;
  QStringList bmpListing;
  QStringList jpgListing;
  bool closedByTyping = false;
};

}  // namespace

class TallyglassWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void startsEmptyWithDecodeDisabled();
  void laysOutControlsAsDesigned_data();
  void laysOutControlsAsDesigned();
  void opensPicturesStretchedOverTheBox_data();
  void opensPicturesStretchedOverTheBox();
  void shrinksLargePicturesByAveraging();
  void decodeFillsTheEditBox_data();
  void decodeFillsTheEditBox();
  void cancelChangesNothing();
  void showsLoadErrorsTitledWithTheApplicationTitle_data();
  void showsLoadErrorsTitledWithTheApplicationTitle();
  void keepsThePreviousPictureWhenAnOpenFailsOrIsCancelled_data();
  void keepsThePreviousPictureWhenAnOpenFailsOrIsCancelled();
  void remembersTheFilterPickedLast();
  void realDialogListsFilesWhateverTheirCaseAndOpensTheTypedName();
  void applicationTitleIsTheProgramNameWithoutExtension_data();
  void applicationTitleIsTheProgramNameWithoutExtension();

  void showsExactAreaAverages_data();
  void showsExactAreaAverages();
  void opensAPictureSeventyMillionPixelsWide();
  void showsTheWaitCursorOnlyWhileLoading_data();
  void showsTheWaitCursorOnlyWhileLoading();
  void showsTheWaitCursorWhileDecoding();
  void enterPressesTheFocusedButton_data();
  void enterPressesTheFocusedButton();
  void ctrlOOpensAPicture();
  void windowShowsTheProgramIcon();
  void errorBoxShowsFileNamesAsPlainText();
  void realDialogShowsItsDetailColumnsWhole();
  void repaintsWhereTheDialogWasBeforeLoading();

 private:
  QString fixture(const char* name) const { return fixtures_.filePath(QString::fromLatin1(name)); }
  void openFile(const QString& fileName, int filterIndex);
  QImage shownPicture() const { return form_->Image1->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  QColor shownColor(int x, int y) const { return colourAt(shownPicture(), {x, y}); }
  // Runs the real Qt file dialog on folder from the open button; chooser drives it once it shows.
  void openWithRealDialog(const QString& folder, const std::function<void(QFileDialog&)>& chooser);

  QTemporaryDir fixtures_;
  std::unique_ptr<TForm1> form_;
  QueuedDialog dialog_;
  std::vector<ShownError> errors_;
};

void TallyglassWindowTest::initTestCase() {
  QStandardPaths::setTestModeEnabled(true);  // the file dialog keeps its state out of the user's settings
  QVERIFY(fixtures_.isValid());
  tallytest::writeBmp(quadrants(32), fixture("quadrants.bmp").toStdString());
  tallytest::writeJpeg(quadrants(32), fixture("quadrants.jpg").toStdString());
  tallytest::writeBmp(finStripes(4300, 20), fixture("stripes.bmp").toStdString());
  tallytest::writeBmp(tallytest::paintBarcode("*AB-12*"), fixture("barcode.bmp").toStdString());
  tallytest::writeJpeg(tallytest::paintBarcode("*AB-12*", {}, 40), fixture("barcode.jpg").toStdString());
  tallytest::writeBmp(blank(60, 20), fixture("blank.bmp").toStdString());
  // A named pipe with no writer: opening it for reading the usual way would wait forever.
  QVERIFY(::mkfifo(fixture("pipe.bmp").toLocal8Bit().constData(), 0600) == 0);
}

void TallyglassWindowTest::init() {
  dialog_ = QueuedDialog{};
  errors_.clear();
  form_ = std::make_unique<TForm1>();
  form_->OpenDialog1->SetRunner(dialog_.runner());
  form_->SetErrorDisplay([this](QWidget*, const QString& title, const QString& message) {
    errors_.push_back({title, message, overrideShape()});
  });
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void TallyglassWindowTest::cleanup() {
  QCOMPARE(dialog_.unexpectedRuns, 0);
  form_.reset();
}

void TallyglassWindowTest::openFile(const QString& fileName, int filterIndex) {
  dialog_.pick(fileName, filterIndex);
  QTest::mouseClick(form_->Button4, Qt::LeftButton);
}

void TallyglassWindowTest::startsEmptyWithDecodeDisabled() {
  QCOMPARE(form_->windowTitle(), QStringLiteral("Form1"));
  QCOMPARE(form_->Edit1->text(), QString());
  QVERIFY(form_->Edit1->hasFocus() || form_->focusWidget() == form_->Edit1);
  QVERIFY(!form_->Button7->isEnabled());
  QCOMPARE(form_->Button4->text(), QStringLiteral("開檔"));
  QCOMPARE(form_->Button7->text(), QStringLiteral("解讀"));
  QCOMPARE(form_->OpenDialog1->FilterIndex(), kFilterBmp);
  QCOMPARE(form_->font().pixelSize(), 11);
  QCOMPARE(form_->font().families().value(0), QStringLiteral("MS Sans Serif"));

  // Clicking the disabled decode button does nothing.
  QTest::mouseClick(form_->Button7, Qt::LeftButton);
  QCOMPARE(form_->Edit1->text(), QString());

  // Tab order: Edit1, Button4, Button7, among the controls that take the focus by tabbing.
  std::vector<QWidget*> tabbing;
  QWidget* widget = form_->Edit1;
  do {
    if (widget->focusPolicy() & Qt::TabFocus) tabbing.push_back(widget);
    widget = widget->nextInFocusChain();
  } while (widget != form_->Edit1 && tabbing.size() < 10);
  const std::vector<QWidget*> expected{form_->Edit1, form_->Button4, form_->Button7};
  QVERIFY(tabbing == expected);
}

void TallyglassWindowTest::laysOutControlsAsDesigned_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");
  QTest::newRow("Image1") << "Image1" << QRect(32, 16, 860, 180);
  QTest::newRow("Edit1") << "Edit1" << QRect(224, 232, 273, 21);
  QTest::newRow("Button4") << "Button4" << QRect(224, 264, 129, 81);
  QTest::newRow("Button7") << "Button7" << QRect(368, 264, 129, 81);
}

void TallyglassWindowTest::laysOutControlsAsDesigned() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  QCOMPARE(form_->pos(), QPoint(167, 130));
  QCOMPARE(form_->size(), QSize(858, 559));
  const auto* control = form_->findChild<QWidget*>(name);
  QVERIFY(control);
  QCOMPARE(control->geometry(), geometry);
}

void TallyglassWindowTest::opensPicturesStretchedOverTheBox_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("filterIndex");
  QTest::newRow("BMP") << fixture("quadrants.bmp") << kFilterBmp;
  QTest::newRow("JPEG") << fixture("quadrants.jpg") << kFilterJpeg;
}

void TallyglassWindowTest::opensPicturesStretchedOverTheBox() {
  QFETCH(QString, file);
  QFETCH(int, filterIndex);
  openFile(file, filterIndex);
  QCOMPARE(errors_.size(), 0u);
  QVERIFY(form_->Button7->isEnabled());
  QCOMPARE(form_->CurrentBitmap().Width(), 32);
  QCOMPARE(form_->CurrentBitmap().Height(), 32);

  // The square picture fills the wide box: each quadrant covers a quarter of it, distorted.
  struct Sample {
    QPoint at;
    QColor expected;
  };
  const Sample samples[] = {{{20, 10}, Qt::red},   {{215, 45}, Qt::red},     {{645, 45}, Qt::blue},
                            {{820, 20}, Qt::blue}, {{215, 135}, Qt::black}, {{645, 135}, Qt::white},
                            {{20, 170}, Qt::black}};
  const QImage shown = shownPicture();
  for (const Sample& sample : samples) {
    const QColor actual = colourAt(shown, sample.at);
    QVERIFY2(near(actual, sample.expected),
             qPrintable(QStringLiteral("at %1,%2 shows %3, expected %4")
                            .arg(sample.at.x())
                            .arg(sample.at.y())
                            .arg(describe(actual), describe(sample.expected))));
  }
}

void TallyglassWindowTest::shrinksLargePicturesByAveraging() {
  openFile(fixture("stripes.bmp"), kFilterBmp);
  QCOMPARE(errors_.size(), 0u);
  // Five one-pixel columns fall on every pixel of the box: they must blend to grey, not drop out.
  const QImage shown = shownPicture();
  for (int x = 10; x < 820; x += 37) {
    const QColor actual = colourAt(shown, {x, 90});
    QVERIFY2(near(actual, QColor(128, 128, 128), 60), qPrintable(QStringLiteral("at x %1: %2").arg(x).arg(describe(actual))));
  }
}

void TallyglassWindowTest::decodeFillsTheEditBox_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("filterIndex");
  QTest::addColumn<QString>("text");
  QTest::newRow("barcode BMP") << fixture("barcode.bmp") << kFilterBmp << "AB-12";
  QTest::newRow("barcode JPEG") << fixture("barcode.jpg") << kFilterJpeg << "AB-12";
  QTest::newRow("no barcode empties the box") << fixture("blank.bmp") << kFilterBmp << "";
}

void TallyglassWindowTest::decodeFillsTheEditBox() {
  QFETCH(QString, file);
  QFETCH(int, filterIndex);
  QFETCH(QString, text);
  form_->Edit1->setText(QStringLiteral("left over"));
  openFile(file, filterIndex);
  QCOMPARE(errors_.size(), 0u);
  QTest::mouseClick(form_->Button7, Qt::LeftButton);
  QCOMPARE(form_->Edit1->text(), text);
  QCOMPARE(errors_.size(), 0u);
}

void TallyglassWindowTest::cancelChangesNothing() {
  const QImage before = shownPicture();
  dialog_.cancel();
  QTest::mouseClick(form_->Button4, Qt::LeftButton);
  QCOMPARE(dialog_.startIndices.size(), 1u);
  QCOMPARE(errors_.size(), 0u);
  QVERIFY(!form_->Button7->isEnabled());
  QVERIFY(!form_->Image1->HasPicture());
  QCOMPARE(shownPicture(), before);
  QCOMPARE(form_->OpenDialog1->FileName(), QString());
}

void TallyglassWindowTest::showsLoadErrorsTitledWithTheApplicationTitle_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("filterIndex");
  QTest::addColumn<QString>("message");
  QTest::newRow("JPEG under BMP") << fixture("quadrants.jpg") << kFilterBmp << "Bitmap image is not valid";
  QTest::newRow("BMP under JPG") << fixture("quadrants.bmp") << kFilterJpeg << "JPEG error #53";
  const QString missing = fixture("no such picture.bmp");
  QTest::newRow("missing file") << missing << kFilterBmp << QStringLiteral("Cannot open file ") + missing;
  const QString pipe = fixture("pipe.bmp");
  QTest::newRow("named pipe under BMP") << pipe << kFilterBmp << QStringLiteral("Cannot open file ") + pipe;
  QTest::newRow("named pipe under JPG") << pipe << kFilterJpeg << QStringLiteral("Cannot open file ") + pipe;
}

void TallyglassWindowTest::showsLoadErrorsTitledWithTheApplicationTitle() {
  QFETCH(QString, file);
  QFETCH(int, filterIndex);
  QFETCH(QString, message);
  openFile(file, filterIndex);
  QCOMPARE(errors_.size(), 1u);
  QCOMPARE(errors_[0].message, message);
  QCOMPARE(errors_[0].title, QCoreApplication::applicationName());
  QVERIFY(!errors_[0].title.isEmpty());
  QVERIFY(!form_->Button7->isEnabled());
  QVERIFY(!form_->Image1->HasPicture());
  QVERIFY(form_->isVisible());
}

void TallyglassWindowTest::keepsThePreviousPictureWhenAnOpenFailsOrIsCancelled_data() {
  QTest::addColumn<QString>("file");  // empty: the dialog is cancelled
  QTest::addColumn<int>("filterIndex");
  QTest::newRow("cancelled") << QString() << kFilterBmp;
  QTest::newRow("JPEG under BMP") << fixture("quadrants.jpg") << kFilterBmp;
  QTest::newRow("BMP under JPG") << fixture("quadrants.bmp") << kFilterJpeg;
  QTest::newRow("missing file") << fixture("gone.bmp") << kFilterBmp;
}

void TallyglassWindowTest::keepsThePreviousPictureWhenAnOpenFailsOrIsCancelled() {
  QFETCH(QString, file);
  QFETCH(int, filterIndex);
  openFile(fixture("barcode.bmp"), kFilterBmp);
  QCOMPARE(errors_.size(), 0u);
  const QImage good = shownPicture();

  if (file.isEmpty()) {
    dialog_.cancel();
    QTest::mouseClick(form_->Button4, Qt::LeftButton);
  } else {
    openFile(file, filterIndex);
  }
  QCOMPARE(errors_.size(), file.isEmpty() ? 0u : 1u);
  QCOMPARE(shownPicture(), good);
  QVERIFY(form_->Button7->isEnabled());
  QTest::mouseClick(form_->Button7, Qt::LeftButton);
  QCOMPARE(form_->Edit1->text(), QStringLiteral("AB-12"));
}

void TallyglassWindowTest::remembersTheFilterPickedLast() {
  dialog_.pick(fixture("quadrants.jpg"), kFilterJpeg);
  dialog_.cancel();
  dialog_.pick(fixture("quadrants.bmp"), kFilterBmp);
  dialog_.cancel();
  for (int run = 0; run < 4; ++run) QTest::mouseClick(form_->Button4, Qt::LeftButton);
  const std::vector<int> expected{kFilterBmp, kFilterJpeg, kFilterJpeg, kFilterBmp};
  QVERIFY(dialog_.startIndices == expected);
  QCOMPARE(errors_.size(), 0u);
}

void TallyglassWindowTest::realDialogListsFilesWhateverTheirCaseAndOpensTheTypedName() {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  for (const char* name : {"lower.bmp", "UPPER.BMP", "Mixed.Bmp"}) {
    QVERIFY(QFile::copy(fixture("barcode.bmp"), folder.filePath(QString::fromLatin1(name))));
  }
  for (const char* name : {"photo.jpg", "LOUD.JPG"}) {
    QVERIFY(QFile::copy(fixture("quadrants.jpg"), folder.filePath(QString::fromLatin1(name))));
  }
  QVERIFY(QFile::copy(fixture("blank.bmp"), folder.filePath(QStringLiteral("notes.txt"))));
  form_->OpenDialog1->SetRunner(tallyglass::runFileDialog);
  form_->OpenDialog1->SetUseNativeDialog(false);
  form_->OpenDialog1->SetInitialDir(folder.path());

  // First run: look at both listings, switch to "JPG" from the keyboard, type a name, press Enter.
  DialogObservation first;
  QTimer::singleShot(0, form_.get(), [&] {
    QFileDialog* dialog = waitForFileDialog(form_.get());
    if (!dialog) return;
    first.found = true;
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (list && types && name) {
      for (int i = 0; i < types->count(); ++i) first.entries << types->itemText(i);
      first.startEntry = types->currentText();
      // A listing that never fills up shows in the comparisons below.
      static_cast<void>(QTest::qWaitFor([&] { return listedNames(list).size() >= 3; }));
      first.bmpListing = listedNames(list);
      QTest::keyClick(types, Qt::Key_Down);
      static_cast<void>(QTest::qWaitFor([&] { return listedNames(list).size() == 2; }));
      first.jpgListing = listedNames(list);
      QTest::keyClicks(name, QStringLiteral("photo.jpg"));
      QTest::keyClick(name, Qt::Key_Return);
      first.closedByTyping = !dialog->isVisible();
    }
    if (dialog->isVisible()) dialog->reject();  // never leave the test hanging in the dialog
  });
  QTest::mouseClick(form_->Button4, Qt::LeftButton);

  QVERIFY(first.found);
  QCOMPARE(first.entries, QStringList({"BMP", "JPG"}));
  QCOMPARE(first.startEntry, QStringLiteral("BMP"));
  QCOMPARE(first.bmpListing, QStringList({"Mixed.Bmp", "UPPER.BMP", "lower.bmp"}));
  QCOMPARE(first.jpgListing, QStringList({"LOUD.JPG", "photo.jpg"}));
  QVERIFY(first.closedByTyping);
  QCOMPARE(form_->OpenDialog1->FilterIndex(), kFilterJpeg);
  QCOMPARE(QFileInfo(form_->OpenDialog1->FileName()), QFileInfo(folder.filePath(QStringLiteral("photo.jpg"))));
  QCOMPARE(errors_.size(), 0u);
  QVERIFY(form_->Button7->isEnabled());
  QVERIFY(near(shownColor(645, 45), Qt::blue));

  // Second run starts on "JPG", the entry picked last; Escape cancels it.
  DialogObservation second;
  QTimer::singleShot(0, form_.get(), [&] {
    QFileDialog* dialog = waitForFileDialog(form_.get());
    if (!dialog) return;
    second.found = true;
    if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
      second.startEntry = types->currentText();
    }
    QTest::keyClick(dialog, Qt::Key_Escape);
    if (dialog->isVisible()) dialog->reject();
  });
  QTest::mouseClick(form_->Button4, Qt::LeftButton);
  QVERIFY(second.found);
  QCOMPARE(second.startEntry, QStringLiteral("JPG"));
  QCOMPARE(form_->OpenDialog1->FilterIndex(), kFilterJpeg);
}

void TallyglassWindowTest::applicationTitleIsTheProgramNameWithoutExtension_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("title");
  QTest::newRow("installed") << "/usr/bin/tallyglass" << "tallyglass";
  QTest::newRow("relative") << "./tallyglass" << "tallyglass";
  QTest::newRow("with extension") << "C:/Tools/Tallyglass.exe" << "Tallyglass";
  QTest::newRow("dots in the name") << "bin/tally.glass.bin" << "tally.glass";
}

void TallyglassWindowTest::applicationTitleIsTheProgramNameWithoutExtension() {
  QFETCH(QString, path);
  QFETCH(QString, title);
  QCOMPARE(tallyglass::programTitle(path), title);
}

void TallyglassWindowTest::openWithRealDialog(const QString& folder, const std::function<void(QFileDialog&)>& chooser) {
  form_->OpenDialog1->SetRunner(tallyglass::runFileDialog);
  form_->OpenDialog1->SetUseNativeDialog(false);
  form_->OpenDialog1->SetInitialDir(folder);
  bool found = false;
  QTimer::singleShot(0, form_.get(), [&] {
    QFileDialog* dialog = waitForFileDialog(form_.get());
    if (!dialog) return;
    found = true;
    chooser(*dialog);
    if (dialog->isVisible()) dialog->reject();  // never leave the test hanging in the dialog
  });
  QTest::mouseClick(form_->Button4, Qt::LeftButton);
  QVERIFY2(found, "the file dialog never showed");
}

void TallyglassWindowTest::showsExactAreaAverages_data() {
  // The stretch's own tests go through every shape and format; here the box's canvas is checked to
  // be drawn by it at the screen's resolution.
  QTest::addColumn<QSize>("size");
  QTest::newRow("shrunk both ways") << QSize(1203, 257);
}

void TallyglassWindowTest::showsExactAreaAverages() {
  QFETCH(QSize, size);
  const TBitmap picture = noise(size.width(), size.height());
  const QString file = fixture("noise.bmp");
  tallytest::writeBmp(picture, file.toStdString());
  openFile(file, kFilterBmp);
  QCOMPARE(errors_.size(), 0u);
  const QImage shown = shownPicture();
  QCOMPARE(shown.size(), QSize(860, 180) * form_->Image1->devicePixelRatioF());
  const std::optional<QString> difference = firstDifference(shown, areaAverage(picture, shown.size()), 1);
  QVERIFY2(!difference, qPrintable(difference.value_or(QString())));
}

void TallyglassWindowTest::opensAPictureSeventyMillionPixelsWide() {
  constexpr int kWidth = 70'000'000;
  const QString file = fixture("wide.bmp");
  writeFile(file, halvedRleRow(kWidth));
  QVERIFY(QFileInfo(file).size() < 600'000);
  openFile(fixture("quadrants.bmp"), kFilterBmp);

  openFile(file, kFilterBmp);
  QCOMPARE(errors_.size(), 0u);
  QCOMPARE(form_->CurrentBitmap().Width(), kWidth);
  const QImage shown = shownPicture();
  for (const int y : {0, 90, 179}) {
    for (const int x : {0, 200, 428}) QVERIFY2(near(colourAt(shown, {x, y}), Qt::black, 1), qPrintable(QString::number(x)));
    for (const int x : {431, 600, 859}) QVERIFY2(near(colourAt(shown, {x, y}), Qt::white, 1), qPrintable(QString::number(x)));
  }
}

void TallyglassWindowTest::showsTheWaitCursorOnlyWhileLoading_data() {
  QTest::addColumn<QString>("file");  // empty: the dialog is cancelled
  QTest::addColumn<int>("filterIndex");
  QTest::addColumn<bool>("fails");
  QTest::newRow("picture opens") << fixture("quadrants.bmp") << kFilterBmp << false;
  QTest::newRow("load fails") << fixture("quadrants.jpg") << kFilterBmp << true;
  QTest::newRow("cancelled") << QString() << kFilterBmp << false;
}

void TallyglassWindowTest::showsTheWaitCursorOnlyWhileLoading() {
  QFETCH(QString, file);
  QFETCH(int, filterIndex);
  QFETCH(bool, fails);
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  std::vector<std::optional<Qt::CursorShape>> duringLoads;
  form_->SetLoader([&](const std::string& name, int filter) {
    duringLoads.push_back(overrideShape());
    // Neither a click nor the shortcut starts another open while this one runs.
    form_->Button4->click();
    QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier);
    return tallyimaging::Load(name, filter);
  });
  if (file.isEmpty()) {
    dialog_.cancel();
    QTest::mouseClick(form_->Button4, Qt::LeftButton);
  } else {
    openFile(file, filterIndex);
  }
  QCOMPARE(dialog_.startIndices.size(), 1u);
  QCOMPARE(duringLoads.size(), file.isEmpty() ? 0u : 1u);
  if (!duringLoads.empty()) QCOMPARE(duringLoads[0], std::optional(Qt::WaitCursor));
  QCOMPARE(errors_.size(), fails ? 1u : 0u);
  if (fails) QCOMPARE(errors_[0].cursor, std::nullopt);  // the user answers the box with a normal cursor
  QCOMPARE(overrideShape(), std::nullopt);
}

void TallyglassWindowTest::showsTheWaitCursorWhileDecoding() {
  openFile(fixture("barcode.bmp"), kFilterBmp);
  std::optional<Qt::CursorShape> duringDecode;
  form_->SetDecoder([&](const TBitmap* bitmap) {
    duringDecode = overrideShape();
    return getImage39Code(bitmap);
  });
  QTest::mouseClick(form_->Button7, Qt::LeftButton);
  QCOMPARE(form_->Edit1->text(), QStringLiteral("AB-12"));
  QCOMPARE(duringDecode, std::optional(Qt::WaitCursor));
  QCOMPARE(overrideShape(), std::nullopt);
}

void TallyglassWindowTest::enterPressesTheFocusedButton_data() {
  QTest::addColumn<QString>("focused");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<bool>("opens");
  QTest::addColumn<bool>("decodes");
  const int none = Qt::NoModifier;
  const int keypad = Qt::KeypadModifier;
  QTest::newRow("Return on open") << "Button4" << int{Qt::Key_Return} << none << true << false;
  QTest::newRow("keypad Enter on open") << "Button4" << int{Qt::Key_Enter} << keypad << true << false;
  QTest::newRow("Space on open, as before") << "Button4" << int{Qt::Key_Space} << none << true << false;
  QTest::newRow("Return on decode") << "Button7" << int{Qt::Key_Return} << none << false << true;
  QTest::newRow("keypad Enter on decode") << "Button7" << int{Qt::Key_Enter} << keypad << false << true;
  QTest::newRow("Return in the edit box") << "Edit1" << int{Qt::Key_Return} << none << false << false;
  QTest::newRow("Shift+Return on open") << "Button4" << int{Qt::Key_Return} << int{Qt::ShiftModifier} << false << false;
}

void TallyglassWindowTest::enterPressesTheFocusedButton() {
  QFETCH(QString, focused);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(bool, opens);
  QFETCH(bool, decodes);
  openFile(fixture("barcode.bmp"), kFilterBmp);
  form_->Edit1->clear();
  if (opens) dialog_.pick(fixture("quadrants.bmp"), kFilterBmp);  // a run not asked for shows in cleanup()
  auto* target = form_->findChild<QWidget*>(focused);
  QVERIFY(target);
  target->setFocus();
  QCOMPARE(form_->focusWidget(), target);

  QTest::keyClick(target, static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
  QCOMPARE(dialog_.startIndices.size(), opens ? 2u : 1u);
  QCOMPARE(form_->CurrentBitmap().Width(), opens ? 32 : tallytest::paintBarcode("*AB-12*").Width());
  QCOMPARE(form_->Edit1->text(), decodes ? QStringLiteral("AB-12") : QString());
  QCOMPARE(errors_.size(), 0u);
}

void TallyglassWindowTest::ctrlOOpensAPicture() {
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  QCOMPARE(form_->focusWidget(), form_->Edit1);  // from the edit box, where the window starts
  dialog_.pick(fixture("quadrants.jpg"), kFilterJpeg);
  QTest::keyClick(form_->Edit1, Qt::Key_O, Qt::ControlModifier);
  QCOMPARE(dialog_.startIndices.size(), 1u);
  QCOMPARE(errors_.size(), 0u);
  QCOMPARE(form_->CurrentBitmap().Width(), 32);
  QVERIFY(form_->Button7->isEnabled());
  QVERIFY(near(shownColor(645, 45), Qt::blue));
}

void TallyglassWindowTest::windowShowsTheProgramIcon() {
  const QIcon icon = form_->windowIcon();
  QVERIFY(!icon.isNull());
  for (const int side : {16, 32, 48, 256}) QVERIFY2(icon.availableSizes().contains(QSize(side, side)), qPrintable(QString::number(side)));
  // The red line under the bars, 46 to 50 of 64 units down the picture.
  const QImage small = icon.pixmap(QSize(32, 32), 1.0).toImage();
  QVERIFY2(near(small.pixelColor(16, 24), QColor(0xc0, 0x39, 0x2b), 40), qPrintable(describe(small.pixelColor(16, 24))));
  QVERIFY(near(small.pixelColor(8, 14), QColor(0x1b, 0x1b, 0x1b), 40));  // the first wide bar
}

void TallyglassWindowTest::errorBoxShowsFileNamesAsPlainText() {
  const QString file = fixture("<h1>SPOOF<br>Virus found.bmp");
  std::optional<Qt::TextFormat> format;
  QString text;
  // The real message box, read and closed from inside its own event loop.
  form_->SetErrorDisplay([&](QWidget* parent, const QString& title, const QString& message) {
    QTimer::singleShot(0, form_.get(), [&] {
      QMessageBox* box = nullptr;
      if (!QTest::qWaitFor([&] { return (box = form_->findChild<QMessageBox*>()) && box->isVisible(); })) return;
      format = box->textFormat();
      text = box->text();
      box->accept();
    });
    tallyglass::showErrorBox(parent, title, message);
  });
  openFile(file, kFilterBmp);
  QCOMPARE(format, std::optional(Qt::PlainText));
  QCOMPARE(text, QStringLiteral("Cannot open file ") + file);
}

void TallyglassWindowTest::realDialogShowsItsDetailColumnsWhole() {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  // About the size of the sample picture, whose size the dialog cut to "178…KiB".
  tallytest::writeBmp(noise(246, 246), folder.filePath(QStringLiteral("sample-barcode.bmp")).toStdString());
  QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("scans")));
  QStringList cut;
  int shownRows = 0;
  openWithRealDialog(folder.path(), [&](QFileDialog& dialog) {
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree) {
      cut << QStringLiteral("no detail view");
      return;
    }
    // Once the folder has been read, its sizes and types filled in.
    const QAbstractItemModel& model = *tree->model();
    static_cast<void>(QTest::qWaitFor([&] {
      return model.rowCount(tree->rootIndex()) == 2 && !model.index(0, 2, tree->rootIndex()).data().toString().isEmpty() &&
             !model.index(1, 2, tree->rootIndex()).data().toString().isEmpty();
    }));
    QTest::qWait(50);  // the dialog's own handling of the loaded folder
    shownRows = model.rowCount(tree->rootIndex());
    const QHeaderView& header = *tree->header();
    const QAbstractItemView& view = *tree;
    for (const int column : {1, 2, 3}) {
      const QString name = model.headerData(column, Qt::Horizontal).toString();
      if (header.sectionSize(column) < view.sizeHintForColumn(column)) {
        cut << QStringLiteral("%1 is %2 wide for cells of %3").arg(name).arg(header.sectionSize(column)).arg(view.sizeHintForColumn(column));
      }
      if (header.sectionViewportPosition(column) + header.sectionSize(column) > tree->viewport()->width()) {
        cut << QStringLiteral("%1 runs past the view").arg(name);
      }
    }
    if (dialog.frameGeometry().width() > dialog.screen()->availableGeometry().width()) cut << QStringLiteral("wider than the screen");
  });
  QCOMPARE(shownRows, 2);
  QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void TallyglassWindowTest::repaintsWhereTheDialogWasBeforeLoading() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) QSKIP("needs an X server; tallyglass_window_xvfb runs it");
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  QVERIFY(QFile::copy(fixture("barcode.bmp"), folder.filePath(QStringLiteral("barcode.bmp"))));
  QImage onScreen;
  QImage drawn;
  form_->SetLoader([&](const std::string& name, int filter) {
    // What the screen shows over the window, against what the window draws.
    const QRect where = form_->geometry();
    onScreen = form_->screen()->grabWindow(0, where.x(), where.y(), where.width(), where.height()).toImage();
    drawn = form_->grab().toImage();
    return tallyimaging::Load(name, filter);
  });
  QRect dialogArea;
  openWithRealDialog(folder.path(), [&](QFileDialog& dialog) {
    dialogArea = dialog.frameGeometry();
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) return;
    QTest::keyClicks(name, QStringLiteral("barcode.bmp"));
    QTest::keyClick(name, Qt::Key_Return);
  });
  QVERIFY2(dialogArea.intersects(form_->geometry()), "the dialog did not cover the window");
  QVERIFY(!onScreen.isNull());
  QCOMPARE(errors_.size(), 0u);
  const std::optional<QString> difference =
      firstDifference(onScreen.convertToFormat(QImage::Format_RGB32), drawn.convertToFormat(QImage::Format_RGB32), 0);
  QVERIFY2(!difference, qPrintable(QStringLiteral("the screen is not the window: ") + difference.value_or(QString())));
}

QTEST_MAIN(TallyglassWindowTest)
#include "tst_tallyglass.moc"
