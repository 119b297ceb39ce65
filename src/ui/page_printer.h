#pragma once

#include <QDate>
#include <QObject>
#include <QPageLayout>
#include <QString>

#include <memory>

class QPrinter;
class QWebEngineView;
class QWidget;

namespace kestrix::ui {

// The date of printing as the footer shows it.
QString PrintFooterDate(const QDate &date);

// Prints the page of a view with the product footer on every sheet: the page's title, "page N
// of M", the data date and the date of printing. The engine prints the page to PDF, the footer
// is written onto each sheet of that PDF, and the result goes to the file or the printer; the
// page on screen and the user's own print settings stay as they were. What only the screen
// needs (the breadcrumb band, the menu) is left out by the pages' own print style.
class PagePrinter : public QObject
{
    Q_OBJECT
public:
    explicit PagePrinter(QWebEngineView *view, QObject *parent = nullptr);
    ~PagePrinter() override;

    // Opens the system's print dialog (without waiting for it) and prints when it is accepted.
    void printWithDialog(QWidget *dialogParent);
    // Writes the page as a PDF file on Letter paper.
    void printToPdf(const QString &filePath);
    bool isBusy() const { return m_busy; }
    // Printed beside the print date: the date of the data ("Data of 15 Jan 2021"), or nothing.
    void setDataDate(const QString &text) { m_dataDate = text; }

signals:
    // A print that was started has ended (ok false when it failed).
    void finished(bool ok);

private:
    // Prints the page to PDF on the layout (its bottom margin raised to hold the footer) and
    // hands the PDF with its footers to deliver, or nothing when printing failed.
    void printPage(QPageLayout layout, std::function<bool(const QByteArray &pdf)> deliver);
    bool printOnPrinter(const QByteArray &pdf);
    void done(bool ok);

    QWebEngineView *m_view;
    std::unique_ptr<QPrinter> m_printer;
    bool m_busy = false;
    QString m_dataDate;
};

} // namespace kestrix::ui
