#pragma once

#include "util/user_interface.h"

#include <QList>

class QWidget;

namespace kestrix::ui {

// Message boxes, the busy pointer and event passes for the core, through Qt Widgets. With
// capture on, messages are recorded instead of shown (window tests read them).
class WidgetInterface : public UserInterface
{
public:
    MessageAnswer showMessage(const QString &title, const QString &text, MessageIcon icon,
                              MessageButtons buttons) override;
    void setBusyCursor(bool busy) override;
    void processEvents() override;
    void endProgram(int exitCode) override;

    void setParentWidget(QWidget *parent) { m_parent = parent; }
    void setCapture(bool capture) { m_capture = capture; }

    struct Message
    {
        QString title;
        QString text;
    };
    QList<Message> captured;

private:
    QWidget *m_parent = nullptr;
    bool m_capture = false;
};

} // namespace kestrix::ui
