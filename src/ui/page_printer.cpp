#include "page_printer.h"

#include "util/product.h"

#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace kestrix::ui {

namespace {

QString jsString(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Chromium repeats a fixed element on every printed page, and a table's footer row on every
// page the table spans. The page's content goes into one table cell whose footer row keeps the
// room free where the fixed footer is printed, so the footer never covers the text. Everything
// is put back after printing.
QString addFooterScript(const QString &left, const QString &date)
{
    return QStringLiteral(R"JS((function () {
  if (document.getElementById('kestrix-print') || !document.body) return false;
  var style = document.createElement('style');
  style.id = 'kestrix-print-style';
  style.textContent =
    '#kestrix-print { border-collapse: collapse; width: 100%; border: 0; margin: 0; }' +
    '#kestrix-print > tbody > tr > td, #kestrix-print > tfoot > tr > td { padding: 0; border: 0; }' +
    '@media screen { #kestrix-print-footer, #kestrix-print > tfoot { display: none; } }' +
    '@media print { #kestrix-print-footer { position: fixed; left: 0; right: 0; bottom: 0;' +
    ' height: 6mm; font: 8pt sans-serif; color: black; background: white; }' +
    ' #kestrix-print-date { position: absolute; left: 0; right: 0; top: 0; text-align: center; }' +
    ' #kestrix-print-room { height: 9mm; } }';
  document.head.appendChild(style);
  var table = document.createElement('table');
  table.id = 'kestrix-print';
  var foot = table.createTFoot().insertRow().insertCell();
  var room = document.createElement('div');
  room.id = 'kestrix-print-room';
  foot.appendChild(room);
  var cell = table.createTBody().insertRow().insertCell();
  while (document.body.firstChild) cell.appendChild(document.body.firstChild);
  document.body.appendChild(table);
  var footer = document.createElement('div');
  footer.id = 'kestrix-print-footer';
  var left = document.createElement('span');
  left.textContent = %1;
  var date = document.createElement('span');
  date.id = 'kestrix-print-date';
  date.textContent = %2;
  footer.appendChild(left);
  footer.appendChild(date);
  document.body.appendChild(footer);
  return true;
})())JS")
        .arg(jsString(left), jsString(date));
}

const QString kRemoveFooterScript = QStringLiteral(R"JS((function () {
  var table = document.getElementById('kestrix-print');
  if (!table) return false;
  var cell = table.tBodies[0].rows[0].cells[0];
  while (cell.firstChild) document.body.insertBefore(cell.firstChild, table);
  table.remove();
  ['kestrix-print-footer', 'kestrix-print-style'].forEach(function (id) {
    var element = document.getElementById(id);
    if (element) element.remove();
  });
  return true;
})())JS");

} // namespace

QString PrintFooterLeft()
{
    return product::MakerSite() + QStringLiteral(" - Kestrix - ");
}

QString PrintFooterDate(const QDate &date)
{
    return QLocale().toString(date, QLocale::ShortFormat);
}

PagePrinter::PagePrinter(QWebEngineView *view, QObject *parent) : QObject(parent), m_view(view)
{
    connect(m_view, &QWebEngineView::printFinished, this, &PagePrinter::done);
    connect(m_view, &QWebEngineView::pdfPrintingFinished, this,
            [this](const QString &, bool ok) { done(ok); });
}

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
    connect(dialog, &QDialog::accepted, this,
            [this] { withFooter([this] { m_view->print(m_printer.get()); }); });
    dialog->open();
}

void PagePrinter::printToPdf(const QString &filePath)
{
    if (m_busy)
        return;
    const QPageLayout layout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                             QMarginsF(12, 12, 12, 8), QPageLayout::Millimeter);
    withFooter([this, filePath, layout] { m_view->printToPdf(filePath, layout); });
}

void PagePrinter::withFooter(std::function<void()> print)
{
    m_busy = true;
    m_view->page()->runJavaScript(
        addFooterScript(PrintFooterLeft(), m_dataDate.isEmpty()
                                               ? PrintFooterDate(QDate::currentDate())
                                               : PrintFooterDate(QDate::currentDate()) +
                                                     QStringLiteral(" \u2014 ") + m_dataDate),
        QWebEngineScript::ApplicationWorld, [print = std::move(print)](const QVariant &) {
            // A page without a document prints as it is.
            print();
        });
}

void PagePrinter::done(bool ok)
{
    if (!m_busy)
        return;
    m_busy = false;
    m_view->page()->runJavaScript(kRemoveFooterScript, QWebEngineScript::ApplicationWorld);
    emit finished(ok);
}

} // namespace kestrix::ui
