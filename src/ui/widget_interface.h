#pragma once

#include "user_interface.h"

#include <QString>

class QWidget;

namespace kestrix::ui {

// Message boxes and the busy pointer for the core, through Qt Widgets.
class WidgetInterface : public UserInterface
{
public:
    MessageAnswer showMessage(const QString &title, const QString &text, MessageIcon icon,
                              MessageButtons buttons) override;
    void setBusyCursor(bool busy) override;
    void openWithSystem(const QString &target) override;

    void setParentWidget(QWidget *parent) { m_parent = parent; }

private:
    QWidget *m_parent = nullptr;
};

// A tool tip that shows text exactly as it is. Qt takes a tool tip that looks like markup for
// markup (and would load the pictures it names); text from the content or the settings is
// escaped and wrapped, so that it is always drawn as the characters it holds.
QString PlainToolTip(const QString &text);

} // namespace kestrix::ui
