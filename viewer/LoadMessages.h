// SPDX-License-Identifier: Apache-2.0
// What the window says about a load that failed, or that gave only part of a picture.
#ifndef TALLYGLASS_LOAD_MESSAGES_H
#define TALLYGLASS_LOAD_MESSAGES_H

#include <QString>
#include <exception>

#include "MessageDisplay.h"

namespace tallyglass {

// The error box for a load of fileName, read as the dialog's entry filterIndex, that raised error.
// Its text is the error's own; its informative text names the file and says what can be done:
// for a file that is not of the chosen type, which type it was read as and that the dialog's file
// type list chooses another; for a file that cannot be opened, the reason.
Message loadErrorMessage(const std::exception& error, const QString& title, const QString& fileName, int filterIndex);

// The warning for a picture that was shown although fileName's data ended before it did.
Message endedEarlyMessage(const QString& title, const QString& fileName);

}  // namespace tallyglass

#endif  // TALLYGLASS_LOAD_MESSAGES_H
