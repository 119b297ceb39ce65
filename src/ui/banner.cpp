#include "banner.h"

#include "image_button.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrix::ui {

namespace {

constexpr int kHomeMinWidth = 80;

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
                                DrawButtonPicture(ButtonPicture::Options, true), this))
{
    setObjectName(QStringLiteral("picTopLeft"));
    setStyleSheet(QStringLiteral(
        "QFrame#picTopLeft { border-radius: 4px; background: qlineargradient(x1:0, y1:0, x2:1, "
        "y2:1, stop:0 rgb(0, 38, 102), stop:1 rgb(60, 97, 142)); } "
        "QFrame#picTopLeft QLabel { color: white; background: transparent; }"));
    auto *name = new QLabel(QStringLiteral("KESTRIX"), this);
    QFont nameFont = name->font();
    nameFont.setPixelSize(22);
    nameFont.setBold(true);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    name->setFont(nameFont);
    auto *subtitle = new QLabel(QStringLiteral("FAR / AIM / PCG"), this);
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
    for (QToolButton *button : {m_home, m_back, m_forward, m_bookmark})
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(name);
    auto *edition = new QHBoxLayout;
    edition->addWidget(subtitle);
    edition->addSpacing(8);
    edition->addWidget(m_year);
    edition->addStretch(1);
    texts->addLayout(edition);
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
    layout->addLayout(buttons, 1, 0);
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
}

void Banner::setEdition(const QString &year, const QString &dataDate)
{
    m_year->setText(year);
    m_dataDate->setText(dataDate);
    m_dataDate->setVisible(!dataDate.isEmpty());
}

} // namespace kestrix::ui
