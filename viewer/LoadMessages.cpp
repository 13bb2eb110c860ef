// SPDX-License-Identifier: Apache-2.0
#include "LoadMessages.h"

#include <QStringList>
#include <cstddef>

#include "GraphicsErrors.h"
#include "ImageLoading.h"

namespace tallyglass {

namespace {

QString fileLine(const QString& fileName) { return QStringLiteral("File: ") + fileName; }

// The dialog's name of the entry filterIndex, and those of all the others, from the file type table.
QString typeNameOf(int filterIndex) {
  if (filterIndex < 1 || static_cast<std::size_t>(filterIndex) > tallyimaging::kDialogFileTypes.size()) return QString();
  const std::string_view name = tallyimaging::kDialogFileTypes[static_cast<std::size_t>(filterIndex) - 1].filterName;
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QStringList otherTypeNames(int filterIndex) {
  QStringList names;
  for (std::size_t i = 0; i < tallyimaging::kDialogFileTypes.size(); ++i) {
    if (static_cast<int>(i) + 1 != filterIndex) names << typeNameOf(static_cast<int>(i) + 1);
  }
  return names;
}

// The chosen type decides how a file is read, whatever its name says: a file of another type
// reads as damaged, and the cure is to choose its type.
QString wrongTypeAdvice(int filterIndex) {
  const QString chosen = typeNameOf(filterIndex);
  const QString others = otherTypeNames(filterIndex).join(QStringLiteral(" or "));
  return QStringLiteral("It was read as %1, the file type chosen in the open dialog. If it is a %2 file, open it again "
                        "and choose %2 in the dialog's file type list.")
      .arg(chosen, others);
}

bool isWrongTypeError(const std::exception& error) {
  return dynamic_cast<const tallyimaging::EInvalidGraphic*>(&error) || dynamic_cast<const tallyimaging::EJPEG*>(&error);
}

QString informativeTextOf(const std::exception& error, const QString& fileName, int filterIndex) {
  if (isWrongTypeError(error)) return fileLine(fileName) + QLatin1Char('\n') + wrongTypeAdvice(filterIndex);
  if (const auto* notOpened = dynamic_cast<const tallyimaging::EFOpenError*>(&error)) {
    return fileLine(fileName) + QStringLiteral("\nReason: ") + QString::fromStdString(notOpened->reason());
  }
  return fileLine(fileName);
}

}  // namespace

Message loadErrorMessage(const std::exception& error, const QString& title, const QString& fileName, int filterIndex) {
  return {Message::Kind::error, title, QString::fromUtf8(error.what()), informativeTextOf(error, fileName, filterIndex)};
}

Message endedEarlyMessage(const QString& title, const QString& fileName) {
  return {Message::Kind::warning, title, QStringLiteral("The file ends early; part of the picture is missing."),
          fileLine(fileName)};
}

}  // namespace tallyglass
