#include "user_interface.h"

#include <QTextStream>

namespace kestrix {

MessageAnswer ConsoleInterface::showMessage(const QString &title, const QString &text,
                                            MessageIcon icon, MessageButtons buttons)
{
    Q_UNUSED(icon);
    QTextStream err(stderr);
    err << title << ": " << text << Qt::endl;
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
}

void ShowErrorBox(UserInterface &ui, const QString &text)
{
    ui.showMessage(QStringLiteral("An Error was occured"), text, MessageIcon::Warning,
                   MessageButtons::Ok);
}

} // namespace kestrix
