#include "page_printer.h"

#include "print_footer.h"

#include <QBuffer>
#include <QImage>
#include <QLocale>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QScopeGuard>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>

namespace kestrix::ui {

namespace {

// Sheets go to a printer as pictures of the PDF's pages, drawn at no more than this resolution
// (a Letter sheet at 300 dpi is a 34 MB picture; at a printer's 1200 dpi it would be 540 MB).
constexpr int kMaxPrintDpi = 300;

QPageLayout withFooterRoom(QPageLayout layout)
{
    layout.setUnits(QPageLayout::Millimeter);
    QMarginsF margins = layout.margins();
    margins.setBottom(std::max(margins.bottom(), kPrintFooterMarginMm));
    layout.setMargins(margins);
    return layout;
}

} // namespace

QString PrintFooterDate(const QDate &date)
{
    return QLocale().toString(date, QLocale::ShortFormat);
}

PagePrinter::PagePrinter(QWebEngineView *view, QObject *parent) : QObject(parent), m_view(view) {}

PagePrinter::~PagePrinter() = default;

void PagePrinter::printWithDialog(QWidget *dialogParent)
{
    if (m_busy)
        return;
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    auto *dialog = new QPrintDialog(m_printer.get(), dialogParent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Print"));
    connect(dialog, &QDialog::accepted, this, [this] {
        printPage(m_printer->pageLayout(),
                  [this](const QByteArray &pdf) { return printOnPrinter(pdf); });
    });
    dialog->open();
}

void PagePrinter::printToPdf(const QString &filePath)
{
    if (m_busy)
        return;
    const QPageLayout layout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                             QMarginsF(12, 12, 12, kPrintFooterMarginMm), QPageLayout::Millimeter);
    printPage(layout, [filePath](const QByteArray &pdf) {
        QSaveFile file(filePath);
        return file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size() && file.commit();
    });
}

void PagePrinter::printPage(QPageLayout layout, std::function<bool(const QByteArray &pdf)> deliver)
{
    m_busy = true;
    layout = withFooterRoom(layout);
    const QMarginsF points = layout.margins(QPageLayout::Point);
    const PrintFooter footer{m_view->page()->title(), m_dataDate,
                             QStringLiteral("printed ") + PrintFooterDate(QDate::currentDate())};
    const QPointer<PagePrinter> self(this);
    m_view->page()->printToPdf(
        [self, footer, points, deliver = std::move(deliver)](const QByteArray &pdf) {
            if (!self)
                return;
            // An empty result is the engine's word that printing failed.
            const std::optional<QByteArray> withFooters =
                pdf.isEmpty() ? std::nullopt
                              : AddPrintFooters(pdf, footer, points.left(), points.right());
            self->done(withFooters && deliver(*withFooters));
        },
        layout);
}

bool PagePrinter::printOnPrinter(const QByteArray &pdf)
{
    QPrinter &printer = *m_printer;
    // "Print to file" as PDF keeps the PDF as it is: text stays text.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        QSaveFile file(printer.outputFileName());
        return file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size() && file.commit();
    }
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() == 0)
        return false;
    // The PDF's sheets carry their own margins: they are drawn over the whole paper. The
    // printer is the user's for the next print too: it is given back as it was.
    const bool fullPage = printer.fullPage();
    printer.setFullPage(true);
    const auto restore = qScopeGuard([&printer, fullPage] { printer.setFullPage(fullPage); });
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QPageRanges ranges = printer.pageRanges();
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const int dpi = std::min(printer.resolution(), kMaxPrintDpi);
    bool first = true;
    for (int i = 0; i < document.pageCount(); ++i) {
        if (!ranges.isEmpty() && !ranges.contains(i + 1))
            continue;
        if (!first && !printer.newPage())
            return false;
        first = false;
        const QSizeF points = document.pagePointSize(i);
        const QImage sheet = document.render(
            i, QSize(qRound(points.width() * dpi / 72.0), qRound(points.height() * dpi / 72.0)));
        painter.drawImage(paper, sheet);
    }
    return painter.end();
}

void PagePrinter::done(bool ok)
{
    if (!m_busy)
        return;
    m_busy = false;
    emit finished(ok);
}

} // namespace kestrix::ui
