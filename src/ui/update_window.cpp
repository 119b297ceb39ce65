#include "update_window.h"

#include "pages/home_page.h"
#include "updates/update_schedule.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QTimer>

namespace kestrix::ui {

namespace {

// Window size in twips, as the design gives it.
constexpr int kWidthTwips = 7170;
constexpr int kHeightTwips = 4980;

int pixelsOf(int twips, const QWidget *widget)
{
    return twips * widget->logicalDpiX() / 1440;
}

QPixmap buttonPicture(const QString &text, bool rolled)
{
    QPixmap picture(96, 30);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 30);
    fill.setColorAt(0, rolled ? QColor(90, 140, 205) : QColor(60, 97, 142));
    fill.setColorAt(1, rolled ? QColor(40, 80, 150) : QColor(0, 38, 102));
    painter.setBrush(fill);
    painter.setPen(QPen(rolled ? QColor(255, 210, 90) : QColor(169, 194, 226), 1.5));
    painter.drawRoundedRect(QRectF(1, 1, 94, 28), 6, 6);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, text);
    return picture;
}

QPixmap backgroundPicture(const QSize &size)
{
    QPixmap picture(size);
    QPainter painter(&picture);
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0, QColor(0, 38, 102));
    fill.setColorAt(0.35, QColor(232, 238, 247));
    fill.setColorAt(1, QColor(250, 251, 253));
    painter.fillRect(picture.rect(), fill);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(20, 14, size.width() - 40, 40), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Kestrix data updates"));
    return picture;
}

} // namespace

UpdateWindow::UpdateWindow(const UpdateTarget &target, UserInterface &ui, QSettings &store,
                           QWidget *parent)
    : QDialog(parent), m_ui(ui), m_conversation(target, *this), m_store(store)
{
    setObjectName(QStringLiteral("frmUpdates"));
    setWindowTitle(QStringLiteral("Kestrix updates"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(pixelsOf(kWidthTwips, this), pixelsOf(kHeightTwips, this));

    m_background = new QLabel(this);
    m_background->setObjectName(QStringLiteral("imgBG"));
    m_background->setPixmap(backgroundPicture(size()));
    m_background->setGeometry(rect());

    m_caption = new QLabel(QStringLiteral("Downloading data updates..."), this);
    m_caption->setObjectName(QStringLiteral("lblProgress"));
    m_caption->setWordWrap(true);
    m_caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_caption->setGeometry(24, 80, width() - 48, 120);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("prbProgress"));
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);

    m_cancel = new ImageButton(buttonPicture(QStringLiteral("Cancel"), false),
                               buttonPicture(QStringLiteral("Cancel"), true), this);
    m_cancel->setObjectName(QStringLiteral("imgCancel"));
    m_continue = new ImageButton(buttonPicture(QStringLiteral("Continue"), false),
                                 buttonPicture(QStringLiteral("Continue"), true), this);
    m_continue->setObjectName(QStringLiteral("imgContinue"));
    const int buttonsTop = height() - m_cancel->height() - 24;
    m_cancel->move(width() - m_cancel->width() - 24, buttonsTop - 44);
    m_continue->move(width() - m_continue->width() - 24, buttonsTop);

    connect(m_cancel, &ImageButton::clicked, this, [this] {
        m_cancelRequested = true;
        m_conversation.cancel();
    });
    connect(m_continue, &ImageButton::clicked, this, &QWidget::hide);
    m_delay.setSingleShot(true);
    m_delay.setInterval(500);
    connect(&m_delay, &QTimer::timeout, &m_conversation, &UpdateConversation::start);
    connect(&m_conversation, &UpdateConversation::finished, this, &UpdateWindow::onFinished);
    connect(&m_conversation, &UpdateConversation::questionAsked, this, &UpdateWindow::askUser);
    connect(&m_conversation, &UpdateConversation::noticeShown, this, &UpdateWindow::showNotice);
    connect(&m_conversation, &UpdateConversation::failed, this,
            [this](UpdateFailure failure) { m_failure = failure; });
    connect(&m_conversation, &UpdateConversation::downloadProgress, this,
            &UpdateWindow::showDownloadProgress);
    connect(&m_conversation, &UpdateConversation::busyChanged, this,
            [this](bool busy) { m_ui.setBusyCursor(busy); });
    showProgressControls(false);
    m_continue->hide();
}

UpdateWindow::~UpdateWindow() = default;

void UpdateWindow::startCheck(bool automatic)
{
    if (m_conversation.isRunning() || m_delay.isActive())
        return;
    m_cancelRequested = false;
    m_automatic = automatic;
    m_asked = false;
    m_failure = UpdateFailure::None;
    showProgressControls(false);
    m_continue->hide();
    // Nothing is downloaded before the service has answered and the reader said Yes.
    m_caption->setText(QStringLiteral("Checking for updates, please wait ..."));
    if (const QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen())
        move(screen->availableGeometry().center() - rect().center());
    open();
    m_delay.start();
}

void UpdateWindow::reject()
{
    if (m_conversation.isRunning()) {
        m_cancelRequested = true;
        m_conversation.cancel();
    }
    m_delay.stop();
    QDialog::reject();
}

void UpdateWindow::showProgressControls(bool visible)
{
    // The narrower bar leaves room for Cancel beside it.
    const int barWidth = width() - 48 - (visible ? m_cancel->width() + 12 : 0);
    m_bar->setGeometry(24, m_cancel->y() + (m_cancel->height() - 20) / 2, barWidth, 20);
    m_bar->setVisible(visible);
    m_cancel->setVisible(visible);
}

void UpdateWindow::setCaption(const QString &caption)
{
    m_caption->setText(caption);
    emit captionShown(caption);
}

void UpdateWindow::setProgress(int value)
{
    m_bar->setValue(value);
}

void UpdateWindow::showDownloadProgress(qint64 received, qint64 total)
{
    if (total <= 0)
        return;
    setProgress(DownloadPercent(received, total));
    setCaption(ProgressCaption(received, total));
}

namespace {

MessageIcon iconOf(NoticeIcon icon)
{
    switch (icon) {
    case NoticeIcon::Information:
        return MessageIcon::Information;
    case NoticeIcon::Question:
        return MessageIcon::Question;
    case NoticeIcon::Warning:
        return MessageIcon::Warning;
    case NoticeIcon::Error:
        return MessageIcon::Error;
    }
    return MessageIcon::None;
}

} // namespace

void UpdateWindow::askUser(UpdateQuestion question, const Notice &message)
{
    m_asked = true;
    const MessageAnswer answer =
        m_ui.showMessage(message.title, message.text, iconOf(message.icon),
                         question == UpdateQuestion::NewProgramVersion ? MessageButtons::YesNoCancel
                                                                       : MessageButtons::YesNo);
    m_conversation.answer(answer == MessageAnswer::Yes  ? UpdateAnswer::Yes
                          : answer == MessageAnswer::No ? UpdateAnswer::No
                                                        : UpdateAnswer::Cancel);
}

void UpdateWindow::showNotice(const Notice &notice)
{
    // An automatic check that has offered nothing yet does not stop the reader with a box: its
    // failure is told in the main window instead.
    if (m_automatic && !m_asked)
        return;
    m_ui.showMessage(notice.title, notice.text, iconOf(notice.icon), MessageButtons::Ok);
}

void UpdateWindow::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // A hidden window that keeps its system window is still listed to screen readers among
    // the reader's windows. The system window goes once the hide is over; showing the window
    // again makes a new one.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible() && windowHandle())
            destroy();
    });
}

void UpdateWindow::onFinished(UpdateResult result)
{
    if (RecordsCheckTime(result))
        WriteLastUpdateCheck(m_store, QDateTime::currentDateTime());
    m_cancelRequested = false;
    emit checkFinished(result);
    if (result == UpdateResult::UpToDate) {
        m_continue->show();
        return;
    }
    if (result == UpdateResult::Updated) {
        emit restartRequested();
        return;
    }
    hide();
    if (result == UpdateResult::Failed && m_automatic && !m_asked) {
        emit automaticCheckFailed(m_failure);
        return;
    }
    if (result == UpdateResult::LeaveForNewVersion) {
        m_ui.openWithSystem(ProductWebAddress());
        emit leaveRequested();
    }
}

} // namespace kestrix::ui
