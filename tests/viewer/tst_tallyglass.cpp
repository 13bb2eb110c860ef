// SPDX-License-Identifier: Apache-2.0
// The Tallyglass window driven through its real buttons and keys, with the file dialog and the
// message box replaced by a queue of answers and a recorder (some tests drive Qt's own dialog and
// message box). One test needs a real X server; the tallyglass_window_xvfb test runs it there.
#include <qpa/qwindowsysteminterface.h>

#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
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
#include "JpegEncoder.h"
#include "PictureFiles.h"
#include "ScreenFit.h"
#include "StretchReference.h"
#include "Unit1.h"

using tallyglass::DialogChoice;
using tallyglass::DialogRequest;
using tallyglass::Message;
using tallyimaging::kFilterBmp;
using tallyimaging::kFilterJpeg;
using tallyimaging::LoadEvents;
using tallytest::areaAverage;
using tallytest::firstDifference;
using tallytest::noise;

namespace {

// Answers the window's open dialog from a queue and notes the entry each run started with.
class QueuedDialog {
 public:
  void pick(const QString& fileName, int filterIndex) { answers_.push_back(DialogChoice{fileName, filterIndex}); }
  // A queued nullopt is an expected cancel, unlike an empty queue, which counts as a run that the
  // test did not ask for.
  void cancel() { answers_.push_back(std::nullopt); }

  // The runner keeps a pointer to this object, so the object must stay where it is for as long as
  // a dialog may call the runner.
  tallyglass::DialogRunner runner() {
    return [this](const DialogRequest& request) -> std::optional<DialogChoice> {
      startIndices.push_back(request.filterIndex);
      // With no answer left the run is treated as cancelled, so the test goes on instead of
      // waiting; the count makes cleanup() fail it afterwards.
      if (answers_.empty()) {
        ++unexpectedRuns;
        return std::nullopt;
      }
      const std::optional<DialogChoice> answer = answers_.front();
      answers_.pop_front();
      return answer;
    };
  }

  // One entry for each run, the unexpected ones included, so its size also tells how often the
  // dialog was opened.
  std::vector<int> startIndices;
  int unexpectedRuns = 0;

 private:
  std::deque<std::optional<DialogChoice>> answers_;
};

// The shape of the cursor that the program sets over all its windows, if any.
std::optional<Qt::CursorShape> overrideShape() {
  // Qt returns null when no override cursor is set, which becomes nullopt here; the tests compare
  // with that to see that the wait cursor is gone.
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor ? std::optional(cursor->shape()) : std::nullopt;
}

struct ShownMessage {
  Message message;
  std::optional<Qt::CursorShape> cursor;  // while the message was shown
};

constexpr TColor kRed = rgbColor(255, 0, 0);
constexpr TColor kBlue = rgbColor(0, 0, 255);

// A square picture of four coloured quadrants: red, blue on top; black, white below.
TBitmap quadrants(int side) {
  TBitmap bitmap;
  bitmap.SetSize(side, side);
  // The middle column and row belong to the right and lower halves: with a side of 32, the columns
  // 0 to 15 are left and 16 to 31 right.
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
    // Only the even columns are painted; the odd ones keep the colour that SetSize gave them.
    for (int x = 0; x < width; x += 2) bitmap.Canvas().SetPixel(x, y, clBlack);
  }
  return bitmap;
}

TBitmap blank(int width, int height) {
  TBitmap bitmap;
  bitmap.SetSize(width, height);
  return bitmap;
}

// Each channel is checked on its own and the limit is inclusive: at the default of 48, a red of
// 207 still passes for 255.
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
  // Each entry gives the first column, the column after the last, and the palette index to fill
  // them with. An odd width gives the extra column to the white half.
  for (const auto& [from, to, index] : {std::tuple{0, width / 2, 0}, std::tuple{width / 2, width, 1}}) {
    // A run stores its length in one byte, so a half is split into runs of at most 255 pixels and
    // the last one takes the rest: 600 pixels become runs of 255, 255 and 90.
    for (int x = from; x < to; x += 255) {
      fields.pixels.push_back(static_cast<std::uint8_t>(std::min(255, to - x)));
      fields.pixels.push_back(static_cast<std::uint8_t>(index));
    }
  }
  fields.pixels.insert(fields.pixels.end(), {0, 1});  // end of bitmap
  return tallytest::encodeBmp(fields);
}

// An 8-bit run-length BMP of two rows whose data stops after the first (the bottom one, all white),
// without the end of its line or of the bitmap.
tallytest::Bytes rleEndingAfterOneRow(int width) {
  tallytest::BmpFields fields;
  fields.width = width;
  fields.height = 2;
  fields.bitsPerPixel = 8;
  fields.compression = 1;  // RLE8
  fields.palette = {clBlack, clWhite};
  fields.colorsUsed = 2;
  // One run covers the row, so the width has to fit in a byte, 255 at most.
  fields.pixels = {static_cast<std::uint8_t>(width), 1};
  return tallytest::encodeBmp(fields);
}

// A JPEG cut in the middle of its last scan's coded data (a cut inside a marker is an error).
tallytest::Bytes cutInLastScan(tallytest::Bytes file) {
  // Searches backwards for FF DA, the marker that starts a scan; it starts two bytes from the end
  // so that scan + 1 stays inside the file. The file must have at least two bytes. Inside coded
  // data an FF byte is followed by a stuffed 00 or a restart marker, so the pair cannot turn up
  // there by chance.
  std::size_t scan = file.size() - 2;
  while (scan > 0 && !(file[scan] == 0xFF && file[scan + 1] == 0xDA)) --scan;
  // Cuts halfway between the marker and the end: with the marker at 600 of 1000 bytes, 800 remain.
  // The headers and the start of the scan's data are kept.
  file.resize((scan + file.size()) / 2);
  return file;
}

// A smooth 64 x 64 colour JPEG, as a camera would give.
tallytest::Bytes smoothJpeg(bool progressive) {
  constexpr int kSide = 64;
  std::vector<std::uint8_t> samples;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // Red rises from left to right and green from top to bottom, up to 4 * 63 = 252, which still
      // fits in a byte.
      samples.insert(samples.end(), {static_cast<std::uint8_t>(4 * x), static_cast<std::uint8_t>(4 * y), 128});
    }
  }
  return tallytest::encodeJpeg(kSide, kSide, tallytest::JpegLayout::Rgb, samples, {90, progressive, false});
}

// Counts the paint events that a widget handles.
class PaintCounter : public QObject {
 public:
  // Installs itself as the widget's event filter and takes itself off again when it is destroyed,
  // so the widget must live longer than the counter. It cannot be copied, because the widget knows
  // the filter by its address.
  explicit PaintCounter(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
  ~PaintCounter() override { widget_->removeEventFilter(this); }
  PaintCounter(const PaintCounter&) = delete;
  PaintCounter& operator=(const PaintCounter&) = delete;
  int count() const noexcept { return count_; }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count_;
    // Returning false passes the event on, so the widget still paints as usual.
    return false;
  }

 private:
  QWidget* widget_;
  int count_ = 0;
};

// QFAIL marks the running test as failed but returns from this function only; the caller carries
// on.
void writeFile(const QString& fileName, const tallytest::Bytes& bytes) {
  std::ofstream out(fileName.toStdString(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) QFAIL(qPrintable(QStringLiteral("cannot write ") + fileName));
}

QStringList listedNames(const QListView* list) {
  QStringList names;
  const QAbstractItemModel* model = list->model();
  // Only the rows under the view's root index are read, which are the entries of the folder on
  // view. The names are then sorted by character code, capitals before small letters, so the
  // expected lists must be written in that order.
  for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
    names << model->index(row, 0, list->rootIndex()).data().toString();
  }
  names.sort();
  return names;
}

// Waits for the file dialog the window runs, inside the dialog's own event loop.
QFileDialog* waitForFileDialog(QWidget* owner) {
  QFileDialog* dialog = nullptr;
  // The dialog may not exist yet at the first look, so each round searches again. The wait handles
  // events, and it gives up after Qt's default time, in which case the result is null.
  const bool shown = QTest::qWaitFor([&] {
    dialog = owner->findChild<QFileDialog*>();
    return dialog && dialog->isVisible();
  });
  return shown ? dialog : nullptr;
}

// What the real dialog showed while a test drove it.
struct DialogObservation {
  // Filled in from a timer callback while the dialog is open and checked after it has closed: a
  // failing QVERIFY inside the callback would only leave the callback. The defaults fail those
  // checks if the callback never gets that far.
  bool found = false;
  QStringList entries;
  QString startEntry;
  QStringList bmpListing;
  QStringList jpgListing;
  bool closedByTyping = false;
};

}  // namespace

// QtTest calls initTestCase() once to write the picture files, then init() and cleanup() around
// each test function and each of its data rows, so every row gets a new window, an empty queue and
// no messages. The _data functions run before init(), when there is no form_ yet; they may use
// fixture() but not the window.
class TallyglassWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void startsEmptyWithDecodeDisabled();
  void laysOutControlsAsDesigned_data();
  void laysOutControlsAsDesigned();
  void placesWindowsOnScreens_data();
  void placesWindowsOnScreens();
  void fitsOnTheScreen();
  void keepsItsControlsWholeAtItsSmallestSize();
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
  void repaintsButTakesNoInputWhileLoading();
  void holdsACloseUntilTheLoadEnds();
  void warnsWhenTheFileEndsEarly();
  void warnsOfRealFilesThatEndEarly_data();
  void warnsOfRealFilesThatEndEarly();
  void enterPressesTheFocusedButton_data();
  void enterPressesTheFocusedButton();
  void keyboardAloneOpensAndDecodes();
  void shortcutsDecodeAndClose_data();
  void shortcutsDecodeAndClose();
  void windowShowsTheProgramIcon();
  void errorBoxShowsFileNamesAsPlainText();
  void messageBoxIsWideEnoughForItsTitle_data();
  void messageBoxIsWideEnoughForItsTitle();
  void realDialogShowsItsDetailColumnsWhole();
  void repaintsWhereTheDialogWasBeforeLoading();
  void repaintsWhenUncoveredWhileLoading();

 private:
  // What the real message box showed while a test looked at it.
  struct BoxObservation {
    // The defaults differ from what the tests expect, so a box that never showed, or whose
    // informative label was not found, fails the comparisons.
    bool shown = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat textFormat = Qt::AutoText;
    Qt::TextFormat informativeFormat = Qt::AutoText;
    QString text;
    QString informativeText;
    int width = 0;
  };

  // Only builds the path; some tests use it to name files that do not exist.
  QString fixture(const char* name) const { return fixtures_.filePath(QString::fromLatin1(name)); }
  void openFile(const QString& fileName, int filterIndex);
  // The picture box is 860 wide and starts at x 32 in a window designed 858 wide, so its right end
  // lies outside the window. grab() draws the whole widget all the same, so the tests can sample
  // it up to x 859. One fixed format lets the pictures be compared directly.
  QImage shownPicture() const { return form_->Image1->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  QColor shownColor(int x, int y) const { return colourAt(shownPicture(), {x, y}); }
  // Runs the real Qt file dialog on folder from the open button; chooser drives it once it shows.
  void openWithRealDialog(const QString& folder, const std::function<void(QFileDialog&)>& chooser);
  // The real message box, which notes in seen what it showed and is then closed.
  tallyglass::MessageDisplay observingRealBox(BoxObservation& seen);

  QTemporaryDir fixtures_;
  // The form's callbacks point into dialog_ and messages_; cleanup() destroys the form while both
  // still exist.
  std::unique_ptr<TForm1> form_;
  QueuedDialog dialog_;
  // Filled by the display that init() installs, so it stays empty in a test that puts the real
  // message box in its place.
  std::vector<ShownMessage> messages_;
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
  writeFile(fixture("cut-baseline.jpg"), cutInLastScan(smoothJpeg(false)));
  writeFile(fixture("cut-progressive.jpg"), cutInLastScan(smoothJpeg(true)));
  writeFile(fixture("cut-rle8.bmp"), rleEndingAfterOneRow(40));
  QFile whole(fixture("quadrants.bmp"));
  QVERIFY(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  QFile cut(fixture("cut.bmp"));
  // The whole file has 54 bytes of headers and 32 rows of 96 bytes, 3126 in all. The 1563 bytes
  // kept hold the headers and 15 rows, and end inside the 16th.
  QVERIFY(cut.open(QIODevice::WriteOnly) && cut.write(bytes.left(bytes.size() / 2)) == bytes.size() / 2);
  // A named pipe with no writer: opening it for reading the usual way would wait forever.
  QVERIFY(::mkfifo(fixture("pipe.bmp").toLocal8Bit().constData(), 0600) == 0);
}

void TallyglassWindowTest::init() {
  dialog_ = QueuedDialog{};
  messages_.clear();
  form_ = std::make_unique<TForm1>();
  form_->OpenDialog1->SetRunner(dialog_.runner());
  // The cursor is read inside the callback, at the moment the window shows the message; by the
  // time the test looks, it may have changed.
  form_->SetMessageDisplay([this](QWidget*, const Message& message) { messages_.push_back({message, overrideShape()}); });
  form_->show();
  // Some tests read the window's native handle and its frame margins, or grab the screen, so the
  // window has to be up before a test begins.
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void TallyglassWindowTest::cleanup() {
  // Fails a test that opened the dialog more often than it had queued answers, even if its own
  // checks passed.
  QCOMPARE(dialog_.unexpectedRuns, 0);
  form_.reset();
}

// The click runs the whole opening before it returns: the dialog's answer, the load and any
// message. Tests can therefore check the outcome on the next line. Answers are served in the order
// they were queued, so one left over from before would be used first.
void TallyglassWindowTest::openFile(const QString& fileName, int filterIndex) {
  dialog_.pick(fileName, filterIndex);
  QTest::mouseClick(form_->Button4, Qt::LeftButton);
}

void TallyglassWindowTest::startsEmptyWithDecodeDisabled() {
  QCOMPARE(form_->windowTitle(), QStringLiteral("Form1"));
  QCOMPARE(form_->Edit1->text(), QString());
  // hasFocus() is true only in an active window, and the platform may not have activated this one
  // yet; focusWidget() tells which control gets the focus once it is.
  QVERIFY(form_->Edit1->hasFocus() || form_->focusWidget() == form_->Edit1);
  QVERIFY(!form_->Button7->isEnabled());
  QCOMPARE(form_->Button4->text(), QStringLiteral("開檔"));
  QCOMPARE(form_->Button7->text(), QStringLiteral("解讀"));
  // Where no font has the captions' characters, the tooltips tell the buttons apart.
  QCOMPARE(form_->Button4->toolTip(), QStringLiteral("Open a picture (Ctrl+O)"));
  QCOMPARE(form_->Button7->toolTip(), QStringLiteral("Read the barcode (Ctrl+D)"));
  QCOMPARE(form_->OpenDialog1->FilterIndex(), kFilterBmp);
  QCOMPARE(form_->font().pixelSize(), 11);
  // families() returns the names that were asked for, not the font that was found, so this holds
  // on machines without that font.
  QCOMPARE(form_->font().families().value(0), QStringLiteral("MS Sans Serif"));

  // Clicking the disabled decode button does nothing.
  QTest::mouseClick(form_->Button7, Qt::LeftButton);
  QCOMPARE(form_->Edit1->text(), QString());

  // Tab order: Edit1, Button4, Button7, among the controls that take the focus by tabbing.
  std::vector<QWidget*> tabbing;
  QWidget* widget = form_->Edit1;
  // The focus chain is a ring, so the walk goes on until it is back at Edit1. Other widgets on it,
  // such as those that do not take the focus by tabbing, are passed over, and the limit of 10
  // stops a list that grows too long.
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
  // This position and size hold on a screen with room for the designed window and its frame;
  // fitsOnTheScreen() also deals with smaller ones.
  QCOMPARE(form_->pos(), QPoint(167, 130));
  QCOMPARE(form_->size(), QSize(858, 559));
  // The controls are looked up by object name, so renaming one breaks this test as well as the
  // ones that use its pointer.
  const auto* control = form_->findChild<QWidget*>(name);
  QVERIFY(control);
  QCOMPARE(control->geometry(), geometry);
}

void TallyglassWindowTest::placesWindowsOnScreens_data() {
  QTest::addColumn<QRect>("available");
  QTest::addColumn<QMargins>("frame");
  QTest::addColumn<QPoint>("position");
  QTest::addColumn<QSize>("size");
  // The designed window, 858 x 559 at 167, 130, on a 1920 x 1080 screen at scales 1, 1.5 and 2
  // (the screen's free area in the window's units), with a window manager's frame around it.
  const QMargins frame(4, 30, 4, 4);
  QTest::newRow("scale 1: as designed") << QRect(0, 0, 1920, 1080) << frame << QPoint(167, 130) << QSize(858, 559);
  // With its frame the window is 559 + 30 + 4 = 593 high, and 720 - 593 = 127 is the lowest
  // position at which it still fits.
  QTest::newRow("scale 1.5: moved up") << QRect(0, 0, 1280, 720) << frame << QPoint(167, 127) << QSize(858, 559);
  // The height is capped at 540 - 34 = 506. The width fits, but 858 + 8 = 866 leaves only 960 -
  // 866 = 94 to the left of it.
  QTest::newRow("scale 2: capped and moved") << QRect(0, 0, 960, 540) << frame << QPoint(94, 0) << QSize(858, 506);
  // The area starts at y 32, so the window does too, and its height is capped at 508 - 34 = 474.
  QTest::newRow("scale 2 with a panel on top") << QRect(0, 32, 960, 508) << frame << QPoint(94, 32) << QSize(858, 474);
  // The designed x of 167 lies left of this area, so the window moves to its left edge. The y of
  // 130 stays, since 130 + 593 = 723 is less than 1024.
  QTest::newRow("a screen right of the first") << QRect(1920, 0, 1280, 1024) << frame << QPoint(1920, 130) << QSize(858, 559);
  // Without a frame the whole 540 goes to the contents, and 960 - 858 = 102.
  QTest::newRow("no frame") << QRect(0, 0, 960, 540) << QMargins() << QPoint(102, 0) << QSize(858, 540);
  // Smaller than the controls need: the smallest size, from the area's top left.
  QTest::newRow("smaller than the smallest size") << QRect(0, 0, 400, 300) << frame << QPoint(0, 0) << QSize(513, 361);
}

void TallyglassWindowTest::placesWindowsOnScreens() {
  QFETCH(QRect, available);
  QFETCH(QMargins, frame);
  QFETCH(QPoint, position);
  QFETCH(QSize, size);
  // The position is that of the frame's corner, while the sizes are those of the contents without
  // the frame; the two must not be mixed up when rows are added.
  const tallyglass::Placement placed = tallyglass::fitOnScreen({QPoint(167, 130), QSize(858, 559)}, QSize(513, 361), frame, available);
  QCOMPARE(placed.framePosition, position);
  QCOMPARE(placed.clientSize, size);
}

void TallyglassWindowTest::fitsOnTheScreen() {
  const QRect available = form_->screen()->availableGeometry();
  const QMargins frame = form_->windowHandle()->frameMargins();
  QVERIFY2(available.contains(form_->frameGeometry()),
           qPrintable(QStringLiteral("the window's frame %1,%2 %3 x %4 is not inside the screen's %5 x %6")
                          .arg(form_->frameGeometry().x()).arg(form_->frameGeometry().y())
                          .arg(form_->frameGeometry().width()).arg(form_->frameGeometry().height())
                          .arg(available.width()).arg(available.height())));
  // The frame is added to the size before asking whether the designed window fits, because the
  // designed position is the frame's and not that of the contents.
  const bool designFits = available.contains(QRect(QPoint(167, 130), QSize(858, 559).grownBy(frame)));
  if (designFits) {
    QCOMPARE(form_->pos(), QPoint(167, 130));
    QCOMPARE(form_->size(), QSize(858, 559));
  } else {
    // Only as much smaller as the screen needs.
    const QSize room = available.size().shrunkBy(frame);
    // boundedTo() limits width and height separately: with 800 x 600 of room the window is 800 x
    // 559.
    QCOMPARE(form_->size(), QSize(858, 559).boundedTo(room));
  }
}

void TallyglassWindowTest::keepsItsControlsWholeAtItsSmallestSize() {
  // The edit box and the buttons end at 497, 345; a margin as wide as the one above the picture.
  QCOMPARE(form_->minimumSize(), QSize(513, 361));
  // QWidget holds a resize to the minimum size, so asking for less gives the smallest window a
  // user can reach.
  form_->resize(100, 100);
  QCOMPARE(form_->size(), form_->minimumSize());
  // The picture box is left out: at 860 x 180 it is wider than the smallest window.
  for (const QWidget* control : {static_cast<QWidget*>(form_->Edit1), static_cast<QWidget*>(form_->Button4),
                                 static_cast<QWidget*>(form_->Button7)}) {
    QVERIFY2(form_->rect().contains(control->geometry()), qPrintable(control->objectName()));
  }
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
  QCOMPARE(messages_.size(), 0u);
  QVERIFY(form_->Button7->isEnabled());
  // The open picture keeps its own size; the stretching is done for display only, so decoding
  // still gets the original pixels.
  QCOMPARE(form_->CurrentBitmap().Width(), 32);
  QCOMPARE(form_->CurrentBitmap().Height(), 32);

  // The square picture fills the wide box: each quadrant covers a quarter of it, distorted.
  struct Sample {
    QPoint at;
    QColor expected;
  };
  // The colours meet at x 430 and y 90, the middle of the 860 x 180 box. The samples stay at least
  // 45 pixels away from both lines, where blending and JPEG losses would mix neighbouring colours.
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
  QCOMPARE(messages_.size(), 0u);
  // Five one-pixel columns fall on every pixel of the box: they must blend to grey, not drop out.
  const QImage shown = shownPicture();
  // 4300 columns on 860 pixels make 5 to each, 2 or 3 of them white, so a pixel averages to 102 or
  // 153. Both lie within 60 of 128, while a picture drawn by skipping columns would show 0 or 255.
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
  // Without some text in the box beforehand, the row that expects an empty result could pass
  // without the decode having touched the box.
  form_->Edit1->setText(QStringLiteral("left over"));
  openFile(file, filterIndex);
  QCOMPARE(messages_.size(), 0u);
  QTest::mouseClick(form_->Button7, Qt::LeftButton);
  QCOMPARE(form_->Edit1->text(), text);
  QCOMPARE(messages_.size(), 0u);
}

void TallyglassWindowTest::cancelChangesNothing() {
  const QImage before = shownPicture();
  dialog_.cancel();
  QTest::mouseClick(form_->Button4, Qt::LeftButton);
  // Shows that the dialog did run; otherwise the checks that nothing changed would pass even if
  // the click had done nothing.
  QCOMPARE(dialog_.startIndices.size(), 1u);
  QCOMPARE(messages_.size(), 0u);
  QVERIFY(!form_->Button7->isEnabled());
  QVERIFY(!form_->Image1->HasPicture());
  QCOMPARE(shownPicture(), before);
  QCOMPARE(form_->OpenDialog1->FileName(), QString());
}

void TallyglassWindowTest::showsLoadErrorsTitledWithTheApplicationTitle_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("filterIndex");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("informativeText");
  // The first name is the type that the file was read as, the second the one to try instead. The
  // second is used twice in the text, and arg() fills in both places.
  const auto readAs = [](const char* chosen, const char* other) {
    return QStringLiteral("It was read as %1, the file type chosen in the open dialog. If it is a %2 file, open it again and "
                          "choose %2 in the dialog's file type list.")
        .arg(QLatin1String(chosen), QLatin1String(other));
  };
  const auto fileLine = [](const QString& file) { return QStringLiteral("File: ") + file + QLatin1Char('\n'); };
  const QString jpeg = fixture("quadrants.jpg");
  const QString bmp = fixture("quadrants.bmp");
  QTest::newRow("JPEG under BMP") << jpeg << kFilterBmp << "Bitmap image is not valid" << fileLine(jpeg) + readAs("BMP", "JPG");
  QTest::newRow("BMP under JPG") << bmp << kFilterJpeg << "JPEG error #53" << fileLine(bmp) + readAs("JPG", "BMP");
  // An uncompressed BMP cut short has no early end to show: it is refused as it always was.
  const QString cut = fixture("cut.bmp");
  QTest::newRow("uncompressed BMP cut short") << cut << kFilterBmp << "Bitmap image is not valid" << fileLine(cut) + readAs("BMP", "JPG");
  const QString missing = fixture("no such picture.bmp");
  QTest::newRow("missing file") << missing << kFilterBmp << QStringLiteral("Cannot open file ") + missing
                                << fileLine(missing) + "Reason: No such file or directory";
  const QString pipe = fixture("pipe.bmp");
  // The pipe is tried under both file types, since either choice must turn it down before reading
  // from it.
  QTest::newRow("named pipe under BMP") << pipe << kFilterBmp << QStringLiteral("Cannot open file ") + pipe
                                        << fileLine(pipe) + "Reason: not a regular file";
  QTest::newRow("named pipe under JPG") << pipe << kFilterJpeg << QStringLiteral("Cannot open file ") + pipe
                                        << fileLine(pipe) + "Reason: not a regular file";
}

void TallyglassWindowTest::showsLoadErrorsTitledWithTheApplicationTitle() {
  QFETCH(QString, file);
  QFETCH(int, filterIndex);
  QFETCH(QString, text);
  QFETCH(QString, informativeText);
  openFile(file, filterIndex);
  QCOMPARE(messages_.size(), 1u);
  const Message& shown = messages_[0].message;
  QCOMPARE(shown.kind, Message::Kind::error);
  QCOMPARE(shown.text, text);
  QCOMPARE(shown.informativeText, informativeText);
  // The title must be the application's name, and the next check rules out that both are empty.
  QCOMPARE(shown.title, QCoreApplication::applicationName());
  QVERIFY(!shown.title.isEmpty());
  // This is the first open of a new window, so after the failure there is still nothing to decode
  // or to show.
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
  // No test writes this file, so opening it fails.
  QTest::newRow("missing file") << fixture("gone.bmp") << kFilterBmp;
}

void TallyglassWindowTest::keepsThePreviousPictureWhenAnOpenFailsOrIsCancelled() {
  QFETCH(QString, file);
  QFETCH(int, filterIndex);
  openFile(fixture("barcode.bmp"), kFilterBmp);
  QCOMPARE(messages_.size(), 0u);
  // Taken while the good picture is on view, to compare with the box after the failed or cancelled
  // open.
  const QImage good = shownPicture();

  if (file.isEmpty()) {
    dialog_.cancel();
    QTest::mouseClick(form_->Button4, Qt::LeftButton);
  } else {
    openFile(file, filterIndex);
  }
  // A cancelled dialog is no error and gives no message; each of the failing files gives exactly
  // one.
  QCOMPARE(messages_.size(), file.isEmpty() ? 0u : 1u);
  QCOMPARE(shownPicture(), good);
  QVERIFY(form_->Button7->isEnabled());
  // Decoding shows that the bitmap behind the box was kept too, not just the drawing of it.
  QTest::mouseClick(form_->Button7, Qt::LeftButton);
  QCOMPARE(form_->Edit1->text(), QStringLiteral("AB-12"));
}

void TallyglassWindowTest::remembersTheFilterPickedLast() {
  dialog_.pick(fixture("quadrants.jpg"), kFilterJpeg);
  dialog_.cancel();
  dialog_.pick(fixture("quadrants.bmp"), kFilterBmp);
  dialog_.cancel();
  for (int run = 0; run < 4; ++run) QTest::mouseClick(form_->Button4, Qt::LeftButton);
  // Each run starts on the type of the last accepted answer. The first starts on BMP, the second
  // on the JPEG just picked, the third still on JPEG because the cancel changed nothing, and the
  // fourth on the BMP picked in the third.
  const std::vector<int> expected{kFilterBmp, kFilterJpeg, kFilterJpeg, kFilterBmp};
  QVERIFY(dialog_.startIndices == expected);
  QCOMPARE(messages_.size(), 0u);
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
  // A file with a BMP's contents but another extension: the listings must go by the name and leave
  // it out.
  QVERIFY(QFile::copy(fixture("blank.bmp"), folder.filePath(QStringLiteral("notes.txt"))));
  form_->OpenDialog1->SetRunner(tallyglass::runFileDialog);
  // The test drives Qt's own dialog through its child widgets, which a platform's native dialog
  // does not have.
  form_->OpenDialog1->SetUseNativeDialog(false);
  form_->OpenDialog1->SetInitialDir(folder.path());

  // First run: look at both listings, switch to "JPG" from the keyboard, type a name, press Enter.
  DialogObservation first;
  // The click further down does not return until the dialog closes, so the timer is started before
  // it and fires inside the dialog's event loop. The captured locals are still alive then, because
  // this function is waiting in the click.
  QTimer::singleShot(0, form_.get(), [&] {
    QFileDialog* dialog = waitForFileDialog(form_.get());
    if (!dialog) return;
    first.found = true;
    // These are the object names that Qt gives the parts of its file dialog. If one is not found
    // the steps are skipped, and the empty observation fails the checks.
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
      // The folder is filtered again only after the type changes, so the old names may stay for a
      // while. Waiting for exactly two names waits for the JPG listing.
      static_cast<void>(QTest::qWaitFor([&] { return listedNames(list).size() == 2; }));
      first.jpgListing = listedNames(list);
      QTest::keyClicks(name, QStringLiteral("photo.jpg"));
      QTest::keyClick(name, Qt::Key_Return);
      // Noted before the fallback below can close the dialog, so it tells a dialog that Enter
      // closed from one that had to be rejected.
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
  // Compared as files, not as text, so a different spelling of the same path still passes.
  QCOMPARE(QFileInfo(form_->OpenDialog1->FileName()), QFileInfo(folder.filePath(QStringLiteral("photo.jpg"))));
  QCOMPARE(messages_.size(), 0u);
  QVERIFY(form_->Button7->isEnabled());
  // The typed file is a copy of the four-quadrant JPEG, whose upper right part is blue.
  QVERIFY(near(shownColor(645, 45), Qt::blue));

  // Second run starts on "JPG", the entry picked last; Escape cancels it.
  DialogObservation second;
  // Uses the same timer method as the first run, in the same window, so the dialog object keeps
  // what that run left in it.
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
  // Escape must leave the remembered type as it was.
  QCOMPARE(form_->OpenDialog1->FilterIndex(), kFilterJpeg);
}

void TallyglassWindowTest::applicationTitleIsTheProgramNameWithoutExtension_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("title");
  QTest::newRow("installed") << "/usr/bin/tallyglass" << "tallyglass";
  // The dot belongs to the folder part, which is dropped before the extension is looked for.
  QTest::newRow("relative") << "./tallyglass" << "tallyglass";
  QTest::newRow("with extension") << "C:/Tools/Tallyglass.exe" << "Tallyglass";
  // Only the part after the last dot is the extension; earlier dots stay in the title.
  QTest::newRow("dots in the name") << "bin/tally.glass.bin" << "tally.glass";
}

void TallyglassWindowTest::applicationTitleIsTheProgramNameWithoutExtension() {
  QFETCH(QString, path);
  QFETCH(QString, title);
  QCOMPARE(tallyglass::programTitle(path), title);
}

// The click blocks until the dialog is closed, so the chooser is called from a timer that fires
// inside the dialog's event loop. When this returns, the load that follows an accepted name is
// over too. The real dialog stays set on the form for the rest of the test. A failing check here
// returns from this helper only, so callers need checks of their own.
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
  // A 24-bit BMP loses nothing, so the bitmap in memory can serve as the reference for what the
  // window reads back from the file.
  tallytest::writeBmp(picture, file.toStdString());
  openFile(file, kFilterBmp);
  QCOMPARE(messages_.size(), 0u);
  const QImage shown = shownPicture();
  // The grabbed picture is in the screen's own pixels: 860 x 180 at scale 1 and 1720 x 360 at
  // scale 2. The reference is worked out for whichever size came back.
  QCOMPARE(shown.size(), QSize(860, 180) * form_->Image1->devicePixelRatioF());
  const std::optional<QString> difference = firstDifference(shown, areaAverage(picture, shown.size()), 1);
  QVERIFY2(!difference, qPrintable(difference.value_or(QString())));
}

void TallyglassWindowTest::opensAPictureSeventyMillionPixelsWide() {
  constexpr int kWidth = 70'000'000;
  const QString file = fixture("wide.bmp");
  writeFile(file, halvedRleRow(kWidth));
  // Each half takes 137,255 runs of 2 bytes, so the runs of both come to 549,020 bytes and the
  // headers and palette add little.
  QVERIFY(QFileInfo(file).size() < 600'000);
  // With this picture already on view, a wide one that did not replace it would leave red and blue
  // where the samples expect black and white.
  openFile(fixture("quadrants.bmp"), kFilterBmp);

  openFile(file, kFilterBmp);
  QCOMPARE(messages_.size(), 0u);
  QCOMPARE(form_->CurrentBitmap().Width(), kWidth);
  const QImage shown = shownPicture();
  for (const int y : {0, 90, 179}) {
    // The halves meet at x 430, and each pixel of the box averages some 81,000 columns. The
    // samples leave out the two pixels beside the edge and allow a difference of 1.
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
  form_->SetLoader([&](const std::string& name, int filter, LoadEvents* events) {
    duringLoads.push_back(overrideShape());
    // Neither a click nor the shortcut starts another open while this one runs.
    form_->Button4->click();
    QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier);
    return tallyimaging::Load(name, filter, events);
  });
  if (file.isEmpty()) {
    dialog_.cancel();
    QTest::mouseClick(form_->Button4, Qt::LeftButton);
  } else {
    openFile(file, filterIndex);
  }
  // The attempts made during the load must not have reached the dialog: a second run would show
  // here and, with the queue empty, in cleanup() as well.
  QCOMPARE(dialog_.startIndices.size(), 1u);
  // After a cancel there is nothing to load, so the loader must not be called.
  QCOMPARE(duringLoads.size(), file.isEmpty() ? 0u : 1u);
  if (!duringLoads.empty()) QCOMPARE(duringLoads[0], std::optional(Qt::WaitCursor));
  QCOMPARE(messages_.size(), fails ? 1u : 0u);
  if (fails) QCOMPARE(messages_[0].cursor, std::nullopt);  // the user answers the box with a normal cursor
  QCOMPARE(overrideShape(), std::nullopt);
}

void TallyglassWindowTest::repaintsButTakesNoInputWhileLoading() {
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  openFile(fixture("quadrants.bmp"), kFilterBmp);  // decoding is enabled from here on
  const PaintCounter paints(form_->Image1);
  bool loading = false;
  std::vector<bool> decodesWhileLoading;
  // Notes for each decode whether a load was going on, then decodes as usual.
  form_->SetDecoder([&](const TBitmap* bitmap) {
    decodesWhileLoading.push_back(loading);
    return getImage39Code(bitmap);
  });
  int paintsDuringLoad = 0;
  form_->SetLoader([&](const std::string& name, int filter, LoadEvents* events) {
    loading = true;
    // A decode key from the window system, and a repaint, while the load is still decoding.
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      // Puts the key into the window system's queue, as a real key press would arrive.
      // QTest::keyClick would hand it to the window at once and so would not show whether the load
      // holds input back.
      QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(form_->windowHandle(), type, Qt::Key_D,
                                                                                          Qt::ControlModifier);
    }
    const int before = paints.count();
    // update() only asks for a repaint; it happens when events are handled, which during a load is
    // up to the progress calls.
    form_->Image1->update();
    // The loader's progress calls: a slow file's, until the repaint is done (or long after).
    const QDeadlineTimer deadline(5000);
    // Goes on until the repaint has come and at least 100 calls are made, some 50 ms in which a
    // key that was wrongly let through would be delivered. The deadline ends it if no repaint
    // comes.
    for (int call = 0; (paints.count() == before || call < 100) && !deadline.hasExpired(); ++call) {
      events->progress();
      QThread::usleep(500);
    }
    paintsDuringLoad = paints.count() - before;
    loading = false;
    return tallyimaging::Load(name, filter, events);
  });
  openFile(fixture("barcode.bmp"), kFilterBmp);
  QVERIFY(paintsDuringLoad > 0);
  QCOMPARE(form_->CurrentBitmap().Width(), tallytest::paintBarcode("*AB-12*").Width());
  // The key waited for the load, and reads the picture that it opened.
  QVERIFY(decodesWhileLoading.empty());
  // The queued key is delivered once the event loop runs again, which this macro does while it
  // waits.
  QTRY_COMPARE(decodesWhileLoading.size(), 1u);
  QCOMPARE(decodesWhileLoading[0], false);
  QCOMPARE(form_->Edit1->text(), QStringLiteral("AB-12"));
  QCOMPARE(messages_.size(), 0u);
}

void TallyglassWindowTest::holdsACloseUntilTheLoadEnds() {
  bool openDuringLoad = false;
  form_->SetLoader([&](const std::string& name, int filter, LoadEvents* events) {
    // The request comes in the middle of the load, and the progress call after it gives the window
    // a chance to act on it. The window must still be visible then.
    form_->close();  // as the session ending, or anything else that asks the window to close
    events->progress();
    openDuringLoad = form_->isVisible();
    return tallyimaging::Load(name, filter, events);
  });
  openFile(fixture("quadrants.bmp"), kFilterBmp);
  QVERIFY(openDuringLoad);
  // The load that was running is finished and its picture taken over before the window goes away.
  QCOMPARE(form_->CurrentBitmap().Width(), 32);
  QVERIFY(!form_->isVisible());
}

void TallyglassWindowTest::warnsWhenTheFileEndsEarly() {
  const QString file = fixture("barcode.bmp");
  form_->SetLoader([](const std::string& name, int filter, LoadEvents* events) {
    TBitmap loaded = tallyimaging::Load(name, filter, events);
    // The file itself is whole and the flag is set afterwards, so the warning depends on the flag
    // alone and the picture can still be decoded below.
    events->endedEarly = true;
    return loaded;
  });
  openFile(file, kFilterBmp);
  QCOMPARE(messages_.size(), 1u);
  const Message& shown = messages_[0].message;
  QCOMPARE(shown.kind, Message::Kind::warning);
  QCOMPARE(shown.title, QCoreApplication::applicationName());
  QCOMPARE(shown.text, QStringLiteral("The file ends early; part of the picture is missing."));
  QCOMPARE(shown.informativeText, QStringLiteral("File: ") + file);
  QCOMPARE(messages_[0].cursor, std::nullopt);
  // What there is of the picture is shown and current, as for any other picture.
  QVERIFY(form_->Image1->HasPicture());
  QVERIFY(form_->Button7->isEnabled());
  QTest::mouseClick(form_->Button7, Qt::LeftButton);
  QCOMPARE(form_->Edit1->text(), QStringLiteral("AB-12"));
}

void TallyglassWindowTest::warnsOfRealFilesThatEndEarly_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("filterIndex");
  QTest::addColumn<QSize>("size");
  // The sizes are those in the files' headers: a picture whose data stops early keeps its full
  // size.
  QTest::newRow("baseline JPEG") << fixture("cut-baseline.jpg") << kFilterJpeg << QSize(64, 64);
  QTest::newRow("progressive JPEG") << fixture("cut-progressive.jpg") << kFilterJpeg << QSize(64, 64);
  QTest::newRow("RLE8 BMP") << fixture("cut-rle8.bmp") << kFilterBmp << QSize(40, 2);
}

void TallyglassWindowTest::warnsOfRealFilesThatEndEarly() {
  QFETCH(QString, file);
  QFETCH(int, filterIndex);
  QFETCH(QSize, size);
  openFile(file, filterIndex);
  QCOMPARE(form_->CurrentBitmap().Width(), size.width());
  QCOMPARE(form_->CurrentBitmap().Height(), size.height());
  QVERIFY(form_->Button7->isEnabled());
  // One message, and a warning rather than an error, since the picture was opened.
  QCOMPARE(messages_.size(), 1u);
  QCOMPARE(messages_[0].message.kind, Message::Kind::warning);
  QCOMPARE(messages_[0].message.text, QStringLiteral("The file ends early; part of the picture is missing."));
}

void TallyglassWindowTest::showsTheWaitCursorWhileDecoding() {
  openFile(fixture("barcode.bmp"), kFilterBmp);
  std::optional<Qt::CursorShape> duringDecode;
  // Runs inside the click, so it sees the cursor at the moment of decoding; the result is that of
  // the real decoder.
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
  // QtTest checks that each value has the type of its column, so the key enumerators are turned
  // into int here and back into keys in the test.
  QTest::newRow("Return on open") << "Button4" << int{Qt::Key_Return} << none << true << false;
  QTest::newRow("keypad Enter on open") << "Button4" << int{Qt::Key_Enter} << keypad << true << false;
  QTest::newRow("Space on open, as before") << "Button4" << int{Qt::Key_Space} << none << true << false;
  QTest::newRow("Return on decode") << "Button7" << int{Qt::Key_Return} << none << false << true;
  QTest::newRow("keypad Enter on decode") << "Button7" << int{Qt::Key_Enter} << keypad << false << true;
  QTest::newRow("Return in the edit box") << "Edit1" << int{Qt::Key_Return} << none << false << false;
  // Only the plain key presses the button; with Shift held nothing may happen.
  QTest::newRow("Shift+Return on open") << "Button4" << int{Qt::Key_Return} << int{Qt::ShiftModifier} << false << false;
}

void TallyglassWindowTest::enterPressesTheFocusedButton() {
  QFETCH(QString, focused);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(bool, opens);
  QFETCH(bool, decodes);
  // Opening a picture first enables the decode button. It also uses up one run of the dialog,
  // which is why the count below is 2 when the key opens and 1 when it does not.
  openFile(fixture("barcode.bmp"), kFilterBmp);
  form_->Edit1->clear();
  if (opens) dialog_.pick(fixture("quadrants.bmp"), kFilterBmp);  // a run not asked for shows in cleanup()
  auto* target = form_->findChild<QWidget*>(focused);
  QVERIFY(target);
  target->setFocus();
  QCOMPARE(form_->focusWidget(), target);

  QTest::keyClick(target, static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
  QCOMPARE(dialog_.startIndices.size(), opens ? 2u : 1u);
  // The picture that the key opens is 32 wide; otherwise the barcode opened above must still be
  // current.
  QCOMPARE(form_->CurrentBitmap().Width(), opens ? 32 : tallytest::paintBarcode("*AB-12*").Width());
  QCOMPARE(form_->Edit1->text(), decodes ? QStringLiteral("AB-12") : QString());
  QCOMPARE(messages_.size(), 0u);
}

void TallyglassWindowTest::keyboardAloneOpensAndDecodes() {
  form_->activateWindow();
  // Keyboard shortcuts work only in an active window.
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  QCOMPARE(form_->focusWidget(), form_->Edit1);  // from the edit box, where the window starts
  dialog_.pick(fixture("barcode.jpg"), kFilterJpeg);
  QTest::keyClick(form_->Edit1, Qt::Key_O, Qt::ControlModifier);
  QCOMPARE(dialog_.startIndices.size(), 1u);
  QCOMPARE(messages_.size(), 0u);
  // The width of a barcode painted with the same arguments as the JPEG fixture, which shows that
  // the right file was opened.
  QCOMPARE(form_->CurrentBitmap().Width(), tallytest::paintBarcode("*AB-12*", {}, 40).Width());
  QVERIFY(form_->Button7->isEnabled());
  // The picture is open: the next key decodes it.
  QCOMPARE(form_->focusWidget(), form_->Button7);
  QTest::keyClick(form_->Button7, Qt::Key_Return);
  QCOMPARE(form_->Edit1->text(), QStringLiteral("AB-12"));
}

void TallyglassWindowTest::shortcutsDecodeAndClose_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<bool>("opened");  // a picture is open, so the decode button is enabled
  QTest::addColumn<bool>("decodes");
  QTest::addColumn<bool>("closes");
  const int ctrl = Qt::ControlModifier;
  const int none = Qt::NoModifier;
  QTest::newRow("Ctrl+D") << int{Qt::Key_D} << ctrl << true << true << false;
  QTest::newRow("F5") << int{Qt::Key_F5} << none << true << true << false;
  QTest::newRow("Ctrl+D with nothing to decode") << int{Qt::Key_D} << ctrl << false << false << false;
  QTest::newRow("F5 with nothing to decode") << int{Qt::Key_F5} << none << false << false << false;
  QTest::newRow("Ctrl+Q") << int{Qt::Key_Q} << ctrl << false << false << true;
  QTest::newRow("Ctrl+W") << int{Qt::Key_W} << ctrl << true << false << true;
}

void TallyglassWindowTest::shortcutsDecodeAndClose() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(bool, opened);
  QFETCH(bool, decodes);
  QFETCH(bool, closes);
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  if (opened) openFile(fixture("barcode.bmp"), kFilterBmp);
  // Counting the calls tells a shortcut that did nothing from a decode that found nothing, since
  // both would leave the edit box empty.
  int decoded = 0;
  form_->SetDecoder([&](const TBitmap* bitmap) {
    ++decoded;
    return getImage39Code(bitmap);
  });
  // From the edit box, which has keys of its own.
  form_->Edit1->setFocus();
  QTest::keyClick(form_->Edit1, static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
  QCOMPARE(decoded, decodes ? 1 : 0);
  QCOMPARE(form_->Edit1->text(), decodes ? QStringLiteral("AB-12") : QString());
  // The closing rows hide the window during the key press; cleanup() still destroys it afterwards.
  QCOMPARE(form_->isVisible(), !closes);
  QCOMPARE(messages_.size(), 0u);
}

void TallyglassWindowTest::windowShowsTheProgramIcon() {
  const QIcon icon = form_->windowIcon();
  QVERIFY(!icon.isNull());
  for (const int side : {16, 32, 48, 256}) QVERIFY2(icon.availableSizes().contains(QSize(side, side)), qPrintable(QString::number(side)));
  // The red line under the bars, 46 to 50 of 64 units down the picture.
  const QImage small = icon.pixmap(QSize(32, 32), 1.0).toImage();
  // At 32 pixels each one covers 2 of the 64 units, so the line lies at 23 to 25 and row 24 falls
  // inside it.
  QVERIFY2(near(small.pixelColor(16, 24), QColor(0xc0, 0x39, 0x2b), 40), qPrintable(describe(small.pixelColor(16, 24))));
  QVERIFY(near(small.pixelColor(8, 14), QColor(0x1b, 0x1b, 0x1b), 40));  // the first wide bar
}

tallyglass::MessageDisplay TallyglassWindowTest::observingRealBox(BoxObservation& seen) {
  // The real message box, read and closed from inside its own event loop.
  return [this, &seen](QWidget* parent, const Message& message) {
    // The call at the end blocks while the box is open, so the timer that reads and closes it is
    // started first. The box is looked for among the form's children, so the parent passed in must
    // be the form or one of its children. The observation is held by reference and must outlive
    // the returned function.
    QTimer::singleShot(0, form_.get(), [this, &seen] {
      QMessageBox* box = nullptr;
      if (!QTest::qWaitFor([&] { return (box = form_->findChild<QMessageBox*>()) && box->isVisible(); })) return;
      seen.shown = true;
      seen.icon = box->icon();
      seen.textFormat = box->textFormat();
      seen.text = box->text();
      seen.informativeText = box->informativeText();
      // QMessageBox does not offer the format of its informative text, so it is read from the
      // label that Qt creates for it under this name.
      if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        seen.informativeFormat = label->textFormat();
      }
      // The width is read while the box is still open and laid out, before accept() closes it.
      seen.width = box->width();
      box->accept();
    });
    tallyglass::showMessageBox(parent, message);
  };
}

void TallyglassWindowTest::errorBoxShowsFileNamesAsPlainText() {
  // The name holds tags that Qt would draw as formatted text if it were left to guess the format.
  // No such file exists, so the name ends up in the error box. It has no closing tags, because a
  // slash would split it into a folder and a file.
  const QString file = fixture("<h1>SPOOF<br>Virus found.bmp");
  BoxObservation seen;
  form_->SetMessageDisplay(observingRealBox(seen));
  openFile(file, kFilterBmp);
  QVERIFY(seen.shown);
  QCOMPARE(seen.icon, QMessageBox::Critical);
  QCOMPARE(seen.textFormat, Qt::PlainText);
  QCOMPARE(seen.informativeFormat, Qt::PlainText);
  QCOMPARE(seen.text, QStringLiteral("Cannot open file ") + file);
  QVERIFY2(seen.informativeText.startsWith(QStringLiteral("File: ") + file + QLatin1Char('\n')), qPrintable(seen.informativeText));
}

void TallyglassWindowTest::messageBoxIsWideEnoughForItsTitle_data() {
  QTest::addColumn<QString>("title");
  QTest::addColumn<bool>("warning");
  QTest::newRow("the program's name") << "tallyglass" << false;
  QTest::newRow("a warning") << "tallyglass" << true;
  QTest::newRow("a long title") << "tallyglass, as a distribution might rename it for its users" << false;
}

void TallyglassWindowTest::messageBoxIsWideEnoughForItsTitle() {
  QFETCH(QString, title);
  QFETCH(bool, warning);
  // Texts far narrower than the title, which alone would make a box too narrow for it.
  const Message message{warning ? Message::Kind::warning : Message::Kind::error, title, QStringLiteral("No."), QStringLiteral("x")};
  BoxObservation seen;
  // Calls the display directly instead of through a failed load, so that the title can be chosen
  // freely.
  observingRealBox(seen)(form_.get(), message);
  QVERIFY(seen.shown);
  QCOMPARE(seen.icon, warning ? QMessageBox::Warning : QMessageBox::Critical);
  // Measured in the system's font for title bars, as the title is drawn there and not inside the
  // box.
  const int titleWidth = QFontMetrics(QFontDatabase::systemFont(QFontDatabase::TitleFont)).horizontalAdvance(title);
  QVERIFY2(seen.width >= titleWidth + 150, qPrintable(QStringLiteral("%1 wide for a title %2 wide").arg(seen.width).arg(titleWidth)));
}

void TallyglassWindowTest::realDialogShowsItsDetailColumnsWhole() {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  // About the size of the sample picture, whose size the dialog cut to "178…KiB".
  tallytest::writeBmp(noise(246, 246), folder.filePath(QStringLiteral("sample-barcode.bmp")).toStdString());
  QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("scans")));
  // Problems are collected here and checked after the dialog has closed, since a failing check
  // inside the callback would not end the test.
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
    // The folder is read in the background. Column 2 holds the type, which files and folders both
    // have, while a folder has no size to wait for.
    static_cast<void>(QTest::qWaitFor([&] {
      return model.rowCount(tree->rootIndex()) == 2 && !model.index(0, 2, tree->rootIndex()).data().toString().isEmpty() &&
             !model.index(1, 2, tree->rootIndex()).data().toString().isEmpty();
    }));
    QTest::qWait(50);  // the dialog's own handling of the loaded folder
    shownRows = model.rowCount(tree->rootIndex());
    const QHeaderView& header = *tree->header();
    // sizeHintForColumn() is public in QAbstractItemView but protected in QTreeView, so it is
    // called through the base class.
    const QAbstractItemView& view = *tree;
    // Size, type and date. The name in column 0 is not checked.
    for (const int column : {1, 2, 3}) {
      const QString name = model.headerData(column, Qt::Horizontal).toString();
      if (header.sectionSize(column) < view.sizeHintForColumn(column)) {
        cut << QStringLiteral("%1 is %2 wide for cells of %3").arg(name).arg(header.sectionSize(column)).arg(view.sizeHintForColumn(column));
      }
      // A column can be wide enough for its cells and still be cut off by the edge of the view, so
      // its right end is checked too.
      if (header.sectionViewportPosition(column) + header.sectionSize(column) > tree->viewport()->width()) {
        cut << QStringLiteral("%1 runs past the view").arg(name);
      }
    }
    if (dialog.frameGeometry().width() > dialog.screen()->availableGeometry().width()) cut << QStringLiteral("wider than the screen");
  });
  // With an empty listing no column could be too narrow, so this makes sure that both entries were
  // there to measure.
  QCOMPARE(shownRows, 2);
  QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void TallyglassWindowTest::repaintsWhereTheDialogWasBeforeLoading() {
  // The test grabs the screen itself, which needs a platform where windows really cover each
  // other.
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) QSKIP("needs an X server; tallyglass_window_xvfb runs it");
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  QVERIFY(QFile::copy(fixture("barcode.bmp"), folder.filePath(QStringLiteral("barcode.bmp"))));
  QImage onScreen;
  QImage drawn;
  // The loader is called after the dialog has closed and before any decoding, so the grab catches
  // what a user would see at the start of a slow load.
  form_->SetLoader([&](const std::string& name, int filter, LoadEvents* events) {
    // What the screen shows over the window, against what the window draws.
    const QRect where = form_->geometry();
    onScreen = form_->screen()->grabWindow(0, where.x(), where.y(), where.width(), where.height()).toImage();
    drawn = form_->grab().toImage();
    return tallyimaging::Load(name, filter, events);
  });
  QRect dialogArea;
  openWithRealDialog(folder.path(), [&](QFileDialog& dialog) {
    // Noted while the dialog is still open. If it had not overlapped the window there would have
    // been nothing to repaint, and the test would prove nothing.
    dialogArea = dialog.frameGeometry();
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) return;
    QTest::keyClicks(name, QStringLiteral("barcode.bmp"));
    QTest::keyClick(name, Qt::Key_Return);
  });
  QVERIFY2(dialogArea.intersects(form_->geometry()), "the dialog did not cover the window");
  // The picture is null if the loader was never called, for example because the typed name was not
  // accepted.
  QVERIFY(!onScreen.isNull());
  QCOMPARE(messages_.size(), 0u);
  const std::optional<QString> difference =
      firstDifference(onScreen.convertToFormat(QImage::Format_RGB32), drawn.convertToFormat(QImage::Format_RGB32), 0);
  QVERIFY2(!difference, qPrintable(QStringLiteral("the screen is not the window: ") + difference.value_or(QString())));
}

void TallyglassWindowTest::repaintsWhenUncoveredWhileLoading() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) QSKIP("needs an X server; tallyglass_window_xvfb runs it");
  openFile(fixture("barcode.bmp"), kFilterBmp);
  // Grabs from the screen and not from the window, so whatever lies on top of the window is in the
  // picture.
  const auto screenOverWindow = [this] {
    const QRect where = form_->geometry();
    return form_->screen()->grabWindow(0, where.x(), where.y(), where.width(), where.height()).toImage().convertToFormat(QImage::Format_RGB32);
  };
  // Another window over the whole of this one, as a user's would be, taken away during the load.
  QWidget cover(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
  QPalette magenta;
  magenta.setColor(QPalette::Window, Qt::magenta);
  cover.setPalette(magenta);
  cover.setAutoFillBackground(true);
  cover.setGeometry(form_->geometry());
  cover.show();
  QVERIFY(QTest::qWaitForWindowExposed(&cover));
  // Waits until the cover has reached the screen at a point inside the window; without that, the
  // test could pass without the window ever having been hidden.
  QTRY_VERIFY(near(colourAt(screenOverWindow(), {400, 400}), Qt::magenta, 0));
  // grab() draws the window's widgets afresh, so the cover on the screen is not in it. The file
  // opened below is the one already open, so this stays the expected picture.
  const QImage drawn = form_->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Starts with a text, so the test fails if the loader is never called.
  std::optional<QString> afterUncovering = QStringLiteral("never looked");
  form_->SetLoader([&](const std::string& name, int filter, LoadEvents* events) {
    cover.hide();
    // The loader's progress calls, until the screen shows the window again or for a few seconds.
    const QDeadlineTimer deadline(5000);
    // Assigns and tests at once: the loop ends when the screen matches the window, leaving no
    // difference, or after 5 seconds, leaving the last one for the message.
    while ((afterUncovering = firstDifference(screenOverWindow(), drawn, 0)) && !deadline.hasExpired()) {
      events->progress();
      QThread::msleep(1);
    }
    return tallyimaging::Load(name, filter, events);
  });
  openFile(fixture("barcode.bmp"), kFilterBmp);
  QVERIFY2(!afterUncovering, qPrintable(QStringLiteral("the uncovered window is not drawn again: ") + afterUncovering.value_or(QString())));
}

// Creates the application object and runs the private slots in the order in which the class
// declares them. The moc output is included after it because a Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TallyglassWindowTest)
#include "tst_tallyglass.moc"
