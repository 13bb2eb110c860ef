// SPDX-License-Identifier: Apache-2.0
// How the window tells the user that one of its actions failed, or succeeded with a flaw.
#ifndef TALLYGLASS_MESSAGE_DISPLAY_H
#define TALLYGLASS_MESSAGE_DISPLAY_H

#include <QString>
#include <functional>

class QWidget;

namespace tallyglass {

// One message box's content.
struct Message {
  enum class Kind { error, warning };
  Kind kind = Kind::error;
  QString title;
  QString text;             // what went wrong, in the loaders' own words
  QString informativeText;  // which file, and what the user can do about it
};

// Shows message to the user over parent. Tests put a recorder here.
using MessageDisplay = std::function<void(QWidget* parent, const Message& message)>;

// The desktop's modal message box with an error or warning icon and an OK button, showing the
// texts exactly as they stand (never read as rich text), at least messageBoxMinimumWidth wide.
void showMessageBox(QWidget* parent, const Message& message);

// The least width of a message box titled title: the title in the title font, and room beside it
// for the window manager's buttons, so that the title is not cut.
int messageBoxMinimumWidth(const QString& title);

// The application's title for a program started as programPath: its file name without extension.
QString programTitle(const QString& programPath);

}  // namespace tallyglass

#endif  // TALLYGLASS_MESSAGE_DISPLAY_H
