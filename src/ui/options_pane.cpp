#include "options_pane.h"

#include "window_palette.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrix::ui {

OptionsPane::OptionsPane(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("picOptions"));
    // A plain line in the text's colour around the pane.
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setAutoFillBackground(false);

    m_font = new QComboBox(this);
    m_font->setObjectName(QStringLiteral("cmbFont"));
    m_font->setMaxVisibleItems(20);
    m_size = new QComboBox(this);
    m_size->setObjectName(QStringLiteral("cmbSize"));
    // Named in points; the stored value stays the page's font size step.
    for (const ReadingSize &size : ReadingSizes())
        m_size->addItem(ReadingSizeName(size.points), size.value);
    m_size->setAccessibleName(QStringLiteral("Size"));
    m_font->setAccessibleName(QStringLiteral("Font"));
    // One line of text as the pages show it; what does not fit the pane is cut off.
    m_preview = new QLabel(QStringLiteral("Each pilot in command shall, before beginning a "
                                          "flight, become familiar with all available "
                                          "information."),
                           this);
    m_preview->setObjectName(QStringLiteral("lblFontPreview"));
    m_preview->setMinimumWidth(1);
    m_preview->setAccessibleName(QStringLiteral("Preview of the reading font"));
    m_appearance = new QComboBox(this);
    m_appearance->setObjectName(QStringLiteral("cmbAppearance"));
    // In the order of the Appearance values.
    m_appearance->addItems(
        {QStringLiteral("Follow the system"), QStringLiteral("Light"), QStringLiteral("Dark")});
    m_highlight =
        new QCheckBox(QStringLiteral("Highlight (in yellow) words in text after search"), this);
    m_highlight->setObjectName(QStringLiteral("chkHighlight"));
    m_bookmark = new QCheckBox(QStringLiteral("Navigate in Bookmark Mode"), this);
    m_bookmark->setObjectName(QStringLiteral("chkBookMark"));
    m_defineTerms =
        new QCheckBox(QStringLiteral("Underline defined terms and show their definitions"), this);
    m_defineTerms->setObjectName(QStringLiteral("chkDefineTerms"));
    m_defineTerms->setAccessibleDescription(
        QStringLiteral("Terms a rule defines, such as night or VFR, show their definition when "
                       "pointed at or focused"));
    m_monthly = new QCheckBox(QStringLiteral("Check for updates on start-up once a month"), this);
    m_monthly->setObjectName(QStringLiteral("chkCheckForUpdatesMonthly"));
    m_reopenTabs = new QCheckBox(QStringLiteral("Reopen each tab's page at start"), this);
    m_reopenTabs->setObjectName(QStringLiteral("chkReopenTabs"));
    // A label used as a link.
    m_checkNow = new QLabel(this);
    m_checkNow->setObjectName(QStringLiteral("lblCheckForUpdatesNow"));
    m_checkNow->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_ok = new QPushButton(QStringLiteral("&Ok"), this);
    m_ok->setObjectName(QStringLiteral("Command1"));

    auto *fonts = new QGridLayout;
    auto *fontCaption = new QLabel(QStringLiteral("Font:"), this);
    auto *sizeCaption = new QLabel(QStringLiteral("Size:"), this);
    fontCaption->setBuddy(m_font);
    sizeCaption->setBuddy(m_size);
    fonts->addWidget(fontCaption, 0, 0);
    fonts->addWidget(m_font, 0, 1);
    fonts->addWidget(sizeCaption, 0, 2);
    fonts->addWidget(m_size, 0, 3);
    fonts->setColumnStretch(1, 1);
    auto *appearanceCaption = new QLabel(QStringLiteral("Appearance:"), this);
    appearanceCaption->setBuddy(m_appearance);
    fonts->addWidget(appearanceCaption, 2, 0);
    fonts->addWidget(m_appearance, 2, 1);
    fonts->addWidget(m_preview, 1, 0, 1, 4);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    layout->addLayout(fonts);
    layout->addWidget(m_highlight);
    layout->addWidget(m_bookmark);
    layout->addWidget(m_defineTerms);
    layout->addWidget(m_monthly);
    layout->addWidget(m_reopenTabs);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_checkNow);
    bottom->addStretch(1);
    bottom->addWidget(m_ok);
    layout->addLayout(bottom);

    connect(m_font, &QComboBox::activated, this, &OptionsPane::fontChosen);
    connect(m_size, &QComboBox::activated, this, &OptionsPane::fontChosen);
    connect(m_font, &QComboBox::currentIndexChanged, this, &OptionsPane::showPreview);
    connect(m_size, &QComboBox::currentIndexChanged, this, &OptionsPane::showPreview);
    connect(m_appearance, &QComboBox::activated, this,
            [this](int index) { emit appearanceChosen(static_cast<Appearance>(index)); });
    connect(m_highlight, &QCheckBox::clicked, this, &OptionsPane::highlightClicked);
    connect(m_bookmark, &QCheckBox::clicked, this, &OptionsPane::bookmarkClicked);
    connect(m_defineTerms, &QCheckBox::clicked, this, &OptionsPane::defineTermsClicked);
    connect(m_monthly, &QCheckBox::clicked, this, &OptionsPane::monthlyCheckClicked);
    connect(m_reopenTabs, &QCheckBox::clicked, this, &OptionsPane::reopenTabsClicked);
    connect(m_ok, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_checkNow, &QLabel::linkActivated, this, &OptionsPane::checkForUpdatesNow);
    followPalette();
    // Room for the preview at the largest size, so the pane keeps its size as sizes change.
    m_preview->setFixedHeight(qRound(ReadingSizes().last().points * 4 / 3 * 1.5));
    setFixedSize(sizeHint().expandedTo(QSize(440, 0)));
    hide();
}

void OptionsPane::showPreview()
{
    // The preview in the chosen face at the size the pages give it (CSS points are 4/3 px).
    QFont font(m_font->currentText());
    const double points =
        ReadingSizePoints(m_size->currentData().toString()).value_or(ReadingSizes().first().points);
    font.setPixelSize(qRound(points * 4 / 3));
    m_preview->setFont(font);
}

QString OptionsPane::shownFamily(const QString &family)
{
    const QStringList families = QFontDatabase::families();
    if (families.contains(family, Qt::CaseInsensitive))
        return family;
    // A face the system lacks is drawn in the system's sans-serif face, on pages and here.
    QFont sans;
    sans.setStyleHint(QFont::SansSerif);
    return QFontInfo(sans).family();
}

void OptionsPane::setAppearance(Appearance appearance)
{
    m_appearance->setCurrentIndex(static_cast<int>(appearance));
}

Appearance OptionsPane::appearance() const
{
    return static_cast<Appearance>(std::max(m_appearance->currentIndex(), 0));
}

bool OptionsPane::isDark() const
{
    // The application's palette: the pane's own has a text colour of its own.
    return IsDarkPalette(QApplication::palette());
}

void OptionsPane::followPalette()
{
    // The pane's own colours, whatever the page around it uses: its text dark blue on its pale
    // ground, or pale on its slate one. The boxes and buttons take the window's palette.
    const bool dark = isDark();
    if (m_drawnDark == dark && m_coloured)
        return;
    m_drawnDark = dark;
    m_coloured = true;
    // Only this role is the pane's own; the others follow the window's palette.
    QPalette colours;
    colours.setResolveMask(0);
    colours.setColor(QPalette::WindowText, dark ? QColor(0xdc, 0xe6, 0xf5) : QColor(0, 38, 102));
    setPalette(colours);
    // A label's link takes the colour its text gives it.
    m_checkNow->setText(
        QStringLiteral("<a href=\"#\" style=\"color: %1;\">Check for updates now</a>")
            .arg(dark ? QStringLiteral("#8ab4f8") : QStringLiteral("#1a5fb4")));
    update();
}

void OptionsPane::setOptions(const ReadingOptions &options, bool monthlyUpdateCheck)
{
    chooseFont(shownFamily(options.fontName));
    m_font->setToolTip(shownFamily(options.fontName) == options.fontName
                           ? QString()
                           : QStringLiteral("%1 is not installed: pages show %2")
                                 .arg(options.fontName, shownFamily(options.fontName)));
    // A value that is none of the seven sizes is kept as it stands, to be stored back so.
    if (m_size->findData(options.fontSize) < 0)
        m_size->insertItem(0, options.fontSize, options.fontSize);
    m_size->setCurrentIndex(m_size->findData(options.fontSize));
    showPreview();
    m_highlight->setChecked(options.highlight);
    m_bookmark->setChecked(options.bookmarkMode);
    m_defineTerms->setChecked(options.defineTerms);
    m_monthly->setChecked(monthlyUpdateCheck);
}

ReadingOptions OptionsPane::readingOptions() const
{
    ReadingOptions options;
    options.fontName = m_font->currentText();
    options.fontSize = m_size->currentData().toString();
    options.highlight = m_highlight->isChecked();
    options.bookmarkMode = m_bookmark->isChecked();
    options.defineTerms = m_defineTerms->isChecked();
    return options;
}

bool OptionsPane::monthlyUpdateCheck() const
{
    return m_monthly->isChecked();
}

void OptionsPane::listFamilies()
{
    if (m_familiesListed)
        return;
    m_familiesListed = true;
    // Asking the system for its fonts takes a while; it is done when the pane is first shown,
    // not at start-up. The chosen face stays chosen, and stays listed when the system lacks it.
    const QString chosen = m_font->currentText();
    m_font->clear();
    m_font->addItems(QFontDatabase::families());
    if (!chosen.isEmpty())
        chooseFont(chosen);
}

void OptionsPane::chooseFont(const QString &family)
{
    if (m_font->findText(family, Qt::MatchFixedString) < 0)
        m_font->insertItem(0, family);
    m_font->setCurrentIndex(m_font->findText(family, Qt::MatchFixedString));
}

void OptionsPane::showEvent(QShowEvent *event)
{
    listFamilies();
    QFrame::showEvent(event);
}

void OptionsPane::centre()
{
    if (const QWidget *owner = parentWidget())
        move((owner->width() - width()) / 2, (owner->height() - height()) / 2);
}

void OptionsPane::toggle()
{
    if (isVisible()) {
        hide();
        return;
    }
    centre();
    show();
    raise();
    m_font->setFocus();
}

void OptionsPane::paintEvent(QPaintEvent *event)
{
    // The pane's background picture: a pale blue, darker towards the bottom; a slate blue in a
    // dark window.
    QPainter painter(this);
    QLinearGradient background(0, 0, 0, height());
    const bool dark = isDark();
    background.setColorAt(0, dark ? QColor(0x2e, 0x36, 0x44) : QColor(0xf4, 0xf7, 0xfc));
    background.setColorAt(1, dark ? QColor(0x1f, 0x26, 0x31) : QColor(0xd6, 0xe2, 0xf2));
    painter.fillRect(rect(), background);
    QFrame::paintEvent(event);
}

} // namespace kestrix::ui
