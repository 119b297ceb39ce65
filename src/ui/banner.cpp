#include "banner.h"

#include "image_button.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrix::ui {

namespace {

constexpr int kHomeMinWidth = 80;
// How long "Zoom reset to 100%" stays.
constexpr int kZoomResetShownMs = 3000;

// What a screen reader calls the button of an action: its caption when that has words; a
// symbol (◀, ☆) is named by its tool tip, without the keys in brackets at its end, which a
// screen reader tells apart ("Previous page of this tab").
QString spokenName(const QAction &action)
{
    QString caption = action.text();
    caption.remove(QLatin1Char('&'));
    if (std::any_of(caption.cbegin(), caption.cend(), [](QChar c) { return c.isLetter(); }))
        return caption;
    QString tip = action.toolTip();
    if (tip.endsWith(QLatin1Char(')')) && tip.contains(QLatin1String(" (")))
        tip.truncate(tip.lastIndexOf(QLatin1String(" (")));
    return tip;
}

// The button's accessible name and description follow the action's text and tool tip.
void nameAfter(QAbstractButton *button, QAction *action)
{
    const auto follow = [button, action] {
        button->setAccessibleName(spokenName(*action));
        button->setAccessibleDescription(action->toolTip());
    };
    QObject::connect(action, &QAction::changed, button, follow);
    follow();
}

} // namespace

void BindButton(QAbstractButton *button, QAction *action)
{
    QObject::connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
    const auto follow = [button, action] {
        button->setEnabled(action->isEnabled());
        button->setToolTip(action->toolTip());
    };
    QObject::connect(action, &QAction::changed, button, follow);
    follow();
    nameAfter(button, action);
}

Banner::Banner(QWidget *parent)
    : QFrame(parent), m_year(new QLabel(QStringLiteral("3000-01"), this)),
      m_dataDate(new QLabel(this)), m_home(new QToolButton(this)), m_back(new QToolButton(this)),
      m_forward(new QToolButton(this)), m_bookmark(new QToolButton(this)),
      m_print(new ImageButton(DrawButtonPicture(ButtonPicture::Print, false),
                              DrawButtonPicture(ButtonPicture::Print, true), this)),
      m_options(new ImageButton(DrawButtonPicture(ButtonPicture::Options, false),
                                DrawButtonPicture(ButtonPicture::Options, true), this)),
      m_zoom(new QToolButton(this)), m_zoomReset(new QTimer(this))
{
    setObjectName(QStringLiteral("picTopLeft"));
    setStyleSheet(QStringLiteral(
        "QFrame#picTopLeft { border-radius: 4px; background: qlineargradient(x1:0, y1:0, x2:1, "
        "y2:1, stop:0 rgb(0, 38, 102), stop:1 rgb(60, 97, 142)); } "
        "QFrame#picTopLeft QLabel { color: white; background: transparent; } "
        // The buttons are drawn here rather than by the style: its focus frame, a thin line in
        // the highlight colour, is lost on the blue. Keyboard focus is a wide amber ring, in a
        // light window and a dark one alike (the banner is blue in both).
        "QFrame#picTopLeft QToolButton { color: white; background: rgba(255, 255, 255, 30); "
        "border: 1px solid rgba(255, 255, 255, 110); border-radius: 3px; padding: 3px 6px; "
        "margin: 2px; } "
        "QFrame#picTopLeft QToolButton:hover { background: rgba(255, 255, 255, 60); } "
        "QFrame#picTopLeft QToolButton:pressed, QFrame#picTopLeft QToolButton:checked { "
        "background: rgba(0, 0, 0, 60); } "
        "QFrame#picTopLeft QToolButton:disabled { color: rgba(255, 255, 255, 110); "
        "border-color: rgba(255, 255, 255, 50); } "
        "QFrame#picTopLeft QToolButton:focus { border: 2px solid #ffc533; padding: 2px 5px; }"));
    auto *name = new QLabel(QStringLiteral("KESTRIX"), this);
    QFont nameFont = name->font();
    nameFont.setPixelSize(22);
    nameFont.setBold(true);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    name->setFont(nameFont);
    auto *subtitle = new QLabel(QStringLiteral("FAR / AIM / PCG"), this);
    // The year beside the name is the reader's edition; the line under it dates the texts.
    auto *edition = new QLabel(QStringLiteral("edition"), this);
    const QString editionTip =
        QStringLiteral("The reader's edition: the season it is made for. The date of the texts "
                       "is under it.");
    edition->setToolTip(editionTip);
    m_year->setToolTip(editionTip);
    m_year->setObjectName(QStringLiteral("lblYear"));
    QFont yearFont = m_year->font();
    yearFont.setBold(true);
    m_year->setFont(yearFont);
    m_dataDate->setObjectName(QStringLiteral("lblDataDate"));
    m_year->setTextFormat(Qt::PlainText);
    m_dataDate->setTextFormat(Qt::PlainText);
    m_home->setObjectName(QStringLiteral("cmdHome"));
    m_back->setObjectName(QStringLiteral("cmdHistoryBack"));
    m_forward->setObjectName(QStringLiteral("cmdHistoryForward"));
    m_bookmark->setObjectName(QStringLiteral("cmdBookmark"));
    m_print->setObjectName(QStringLiteral("cmdPrint"));
    m_options->setObjectName(QStringLiteral("cmdOptions"));
    m_zoom->setObjectName(QStringLiteral("cmdZoom"));
    for (QToolButton *button : {m_home, m_back, m_forward, m_bookmark, m_zoom})
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_zoom->hide();
    m_zoomReset->setSingleShot(true);
    m_zoomReset->setInterval(kZoomResetShownMs);
    connect(m_zoomReset, &QTimer::timeout, m_zoom, &QWidget::hide);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(name);
    auto *editionLine = new QHBoxLayout;
    editionLine->setSpacing(4);
    editionLine->addWidget(subtitle);
    editionLine->addSpacing(4);
    editionLine->addWidget(edition);
    editionLine->addWidget(m_year);
    editionLine->addStretch(1);
    texts->addLayout(editionLine);
    texts->addWidget(m_dataDate);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(10, 6, 8, 6);
    layout->addLayout(texts, 0, 0);
    layout->addWidget(m_print, 0, 1);
    layout->addWidget(m_options, 0, 2);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    for (QToolButton *button : {m_home, m_back, m_forward, m_bookmark})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(m_zoom);
    layout->addLayout(buttons, 1, 0, 1, 3);
    layout->setColumnStretch(0, 1);
}

void Banner::setActions(const Actions &actions)
{
    m_home->setDefaultAction(actions.home);
    m_back->setDefaultAction(actions.back);
    m_forward->setDefaultAction(actions.forward);
    m_bookmark->setDefaultAction(actions.bookmark);
    nameAfter(m_home, actions.home);
    nameAfter(m_back, actions.back);
    nameAfter(m_forward, actions.forward);
    nameAfter(m_bookmark, actions.bookmark);
    // Home keeps the width of a push button's caption; the history buttons are as wide as
    // three of their arrows.
    m_home->setMinimumWidth(std::max(m_home->sizeHint().width(), kHomeMinWidth));
    for (QToolButton *button : {m_back, m_forward})
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) * 3);
    BindButton(m_print, actions.print);
    BindButton(m_options, actions.options);
    connect(m_zoom, &QToolButton::clicked, actions.normalSize, &QAction::trigger);
}

void Banner::showZoom(int percent, bool reset)
{
    m_zoomReset->stop();
    if (reset) {
        m_zoom->setText(QStringLiteral("Zoom reset to 100%"));
        m_zoom->setToolTip(QString());
        m_zoomReset->start();
    } else {
        m_zoom->setText(QStringLiteral("Zoom %1%").arg(percent));
        m_zoom->setToolTip(QStringLiteral("Back to the normal size (Ctrl+0)"));
    }
    m_zoom->setAccessibleName(m_zoom->text());
    m_zoom->setAccessibleDescription(m_zoom->toolTip());
    m_zoom->setVisible(reset || percent != 100);
}

void Banner::setEdition(const QString &year, const QString &dataDate)
{
    m_year->setText(year);
    m_year->setAccessibleName(QStringLiteral("Edition ") + year);
    m_dataDate->setText(dataDate);
    m_dataDate->setToolTip(QStringLiteral("The date of the texts in this reader"));
    m_dataDate->setVisible(!dataDate.isEmpty());
}

} // namespace kestrix::ui
