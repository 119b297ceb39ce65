#include "user_interface.h"

#include "console.h"

#include <QTextStream>

namespace kestrix {

MessageAnswer ConsoleInterface::showMessage(const QString &title, const QString &text,
                                            MessageIcon icon, MessageButtons buttons)
{
    Q_UNUSED(icon);
    // The windows' texts carry CR LF line ends; on the terminal they are "\n".
    StandardError() << title << ": " << text << Qt::endl;
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
}

void ShowErrorBox(UserInterface &ui, const QString &text)
{
    ui.showMessage(QStringLiteral("An Error was occured"), text, MessageIcon::Warning,
                   MessageButtons::Ok);
}

} // namespace kestrix
