// SPDX-License-Identifier: Apache-2.0
// How the window reports an error that ended one of its actions.
#ifndef TALLYGLASS_ERROR_DISPLAY_H
#define TALLYGLASS_ERROR_DISPLAY_H

#include <QString>
#include <functional>

class QWidget;

namespace tallyglass {

// Shows message to the user in a box titled title, over parent. Tests put a recorder here.
using ErrorDisplay = std::function<void(QWidget* parent, const QString& title, const QString& message)>;

// The desktop's modal message box with an error icon and an OK button, showing message exactly as
// it stands (never read as rich text).
void showErrorBox(QWidget* parent, const QString& title, const QString& message);

// The application's title for a program started as programPath: its file name without extension.
QString programTitle(const QString& programPath);

}  // namespace tallyglass

#endif  // TALLYGLASS_ERROR_DISPLAY_H
