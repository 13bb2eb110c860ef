// The Tallyglass window driven through its real buttons, with the file dialog and the error box
// replaced by a queue of answers and a recorder (one test drives Qt's own file dialog).
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "BarcodePainter.h"
#include "PictureFiles.h"
#include "Unit1.h"

using tallyglass::DialogChoice;
using tallyglass::DialogRequest;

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

struct ShownError {
  QString title;
  QString message;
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

 private:
  QString fixture(const char* name) const { return fixtures_.filePath(QString::fromLatin1(name)); }
  void openFile(const QString& fileName, int filterIndex);
  QImage shownPicture() const { return form_->Image1->grab().toImage(); }
  QColor shownColor(int x, int y) const { return shownPicture().pixelColor(x, y); }

  QTemporaryDir fixtures_;
  std::unique_ptr<TForm1> form_;
  QueuedDialog dialog_;
  std::vector<ShownError> errors_;
};

void TallyglassWindowTest::initTestCase() {
  QVERIFY(fixtures_.isValid());
  tallytest::writeBmp(quadrants(32), fixture("quadrants.bmp").toStdString());
  tallytest::writeJpeg(quadrants(32), fixture("quadrants.jpg").toStdString());
  tallytest::writeBmp(finStripes(4300, 20), fixture("stripes.bmp").toStdString());
  tallytest::writeBmp(tallytest::paintBarcode("*AB-12*"), fixture("barcode.bmp").toStdString());
  tallytest::writeJpeg(tallytest::paintBarcode("*AB-12*", {}, 40), fixture("barcode.jpg").toStdString());
  tallytest::writeBmp(blank(60, 20), fixture("blank.bmp").toStdString());
}

void TallyglassWindowTest::init() {
  dialog_ = QueuedDialog{};
  errors_.clear();
  form_ = std::make_unique<TForm1>();
  form_->OpenDialog1->SetRunner(dialog_.runner());
  form_->SetErrorDisplay([this](QWidget*, const QString& title, const QString& message) {
    errors_.push_back({title, message});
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
  QCOMPARE(form_->OpenDialog1->FilterIndex(), 1);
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
  QTest::newRow("BMP") << fixture("quadrants.bmp") << 1;
  QTest::newRow("JPEG") << fixture("quadrants.jpg") << 2;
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
    const QColor actual = shown.pixelColor(sample.at);
    QVERIFY2(near(actual, sample.expected),
             qPrintable(QStringLiteral("at %1,%2 shows %3, expected %4")
                            .arg(sample.at.x())
                            .arg(sample.at.y())
                            .arg(describe(actual), describe(sample.expected))));
  }
}

void TallyglassWindowTest::shrinksLargePicturesByAveraging() {
  openFile(fixture("stripes.bmp"), 1);
  QCOMPARE(errors_.size(), 0u);
  // Five one-pixel columns fall on every pixel of the box: they must blend to grey, not drop out.
  const QImage shown = shownPicture();
  for (int x = 10; x < 820; x += 37) {
    const QColor actual = shown.pixelColor(x, 90);
    QVERIFY2(near(actual, QColor(128, 128, 128), 60), qPrintable(QStringLiteral("at x %1: %2").arg(x).arg(describe(actual))));
  }
}

void TallyglassWindowTest::decodeFillsTheEditBox_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("filterIndex");
  QTest::addColumn<QString>("text");
  QTest::newRow("barcode BMP") << fixture("barcode.bmp") << 1 << "AB-12";
  QTest::newRow("barcode JPEG") << fixture("barcode.jpg") << 2 << "AB-12";
  QTest::newRow("no barcode empties the box") << fixture("blank.bmp") << 1 << "";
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
  QTest::newRow("JPEG under BMP") << fixture("quadrants.jpg") << 1 << "Bitmap image is not valid";
  QTest::newRow("BMP under JPG") << fixture("quadrants.bmp") << 2 << "JPEG error #53";
  const QString missing = fixture("no such picture.bmp");
  QTest::newRow("missing file") << missing << 1 << QStringLiteral("Cannot open file ") + missing;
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
  QTest::newRow("cancelled") << QString() << 1;
  QTest::newRow("JPEG under BMP") << fixture("quadrants.jpg") << 1;
  QTest::newRow("BMP under JPG") << fixture("quadrants.bmp") << 2;
  QTest::newRow("missing file") << fixture("gone.bmp") << 1;
}

void TallyglassWindowTest::keepsThePreviousPictureWhenAnOpenFailsOrIsCancelled() {
  QFETCH(QString, file);
  QFETCH(int, filterIndex);
  openFile(fixture("barcode.bmp"), 1);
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
  dialog_.pick(fixture("quadrants.jpg"), 2);
  dialog_.cancel();
  dialog_.pick(fixture("quadrants.bmp"), 1);
  dialog_.cancel();
  for (int run = 0; run < 4; ++run) QTest::mouseClick(form_->Button4, Qt::LeftButton);
  const std::vector<int> expected{1, 2, 2, 1};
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
  QCOMPARE(form_->OpenDialog1->FilterIndex(), 2);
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
  QCOMPARE(form_->OpenDialog1->FilterIndex(), 2);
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

QTEST_MAIN(TallyglassWindowTest)
#include "tst_tallyglass.moc"
