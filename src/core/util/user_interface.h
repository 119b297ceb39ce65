#pragma once

#include "error_message.h"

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

// Everything the core needs from a user interface: message boxes and the busy pointer. The reader
// passes its widget implementation; tests pass a recording fake; command-line tools use
// ConsoleInterface.
class UserInterface
{
public:
    virtual ~UserInterface() = default;
    virtual MessageAnswer showMessage(const QString &title, const QString &text, MessageIcon icon,
                                      MessageButtons buttons) = 0;
    virtual void setBusyCursor(bool busy) { Q_UNUSED(busy); }
    // Hands a file or web address to the program the system opens it with.
    virtual void openWithSystem(const QString &target) { Q_UNUSED(target); }
    // Ends the program at once, without the main window's closing steps.
    virtual void endProgram(int exitCode);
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
