#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace kestrix {

// How a message to the user looks: the icon of its box.
enum class NoticeIcon
{
    Information,
    Question,
    Warning,
    Error
};

// A message the core has for the user: the window shows it in a message box with this title
// and icon, the command line prints it. The core never shows it itself.
struct Notice
{
    QString title;
    QString text;
    NoticeIcon icon = NoticeIcon::Warning;
};

// The messages an operation collected, in order.
class Notices
{
public:
    void add(const QString &title, const QString &text, NoticeIcon icon = NoticeIcon::Warning)
    {
        messages.append(Notice{title, text, icon});
    }
    // The shared warning: exclamation icon, title "An Error was occured".
    void error(const QString &text) { add(QStringLiteral("An Error was occured"), text); }
    bool isEmpty() const { return messages.isEmpty(); }

    QList<Notice> messages;
};

} // namespace kestrix

Q_DECLARE_METATYPE(kestrix::Notice)
