#pragma once

#include "user_interface.h"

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

} // namespace kestrix::ui
