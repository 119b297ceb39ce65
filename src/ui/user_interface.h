#pragma once

#include "util/error_message.h"

#include <QString>

namespace kestrix {

enum class MessageIcon
{
    None,
    Information,
    Question,
    Warning,
    Error
};
enum class MessageButtons
{
    Ok,
    YesNo,
    YesNoCancel
};
enum class MessageAnswer
{
    Ok,
    Yes,
    No,
    Cancel
};

// Where the windows' messages and questions go: message boxes and the busy pointer. The reader
// passes its widget implementation; tests pass a recording one; a run without a user (a
// screenshot, a print to a file) uses ConsoleInterface. The core never uses it: it returns its
// messages and the windows show them here.
class UserInterface
{
public:
    virtual ~UserInterface() = default;
    virtual MessageAnswer showMessage(const QString &title, const QString &text, MessageIcon icon,
                                      MessageButtons buttons) = 0;
    virtual void setBusyCursor(bool busy) { Q_UNUSED(busy); }
    // Hands a file or web address to the program the system opens it with.
    virtual void openWithSystem(const QString &target) { Q_UNUSED(target); }
};

// Writes messages to standard error and answers every question with its default
// (Ok, or No where there is no Ok).
class ConsoleInterface : public UserInterface
{
public:
    MessageAnswer showMessage(const QString &title, const QString &text, MessageIcon icon,
                              MessageButtons buttons) override;
};

// The shared warning box: exclamation icon, OK button, title "An Error was occured".
void ShowErrorBox(UserInterface &ui, const QString &text);

} // namespace kestrix
