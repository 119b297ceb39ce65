#include "splash_window.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace kestrix::ui {

SplashWindow::SplashWindow(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_bar(new QProgressBar(this))
{
    setObjectName(QStringLiteral("frmStartup"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0, 38, 102));
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("<b style='font-size:22pt'>KESTRIX</b><br>"
                                            "FAR / AIM / PCG reader"),
                             this);
    title->setAlignment(Qt::AlignCenter);
    auto *status = new QLabel(QStringLiteral("Loading the regulations ..."), this);
    status->setAlignment(Qt::AlignCenter);
    m_bar->setObjectName(QStringLiteral("prbProgress"));
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    layout->addWidget(title);
    layout->addWidget(status);
    layout->addWidget(m_bar);
    resize(420, 180);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setPercent(2);
}

void SplashWindow::setPercent(int value)
{
    m_bar->setValue(qBound(0, value, 100));
    m_bar->repaint();
    repaint();
}

int SplashWindow::percent() const
{
    return m_bar->value();
}

} // namespace kestrix::ui
