#pragma once

#include <QDate>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QPrinter;
class QWebEngineView;
class QWidget;

namespace kestrix::ui {

// The product's web-site name; the footer of every printed page starts with it.

// The printed footer's parts: site and product at the left, the date in the centre.
QString PrintFooterLeft();
QString PrintFooterDate(const QDate &date);

// Prints the page of a view with the product footer on every page and an empty header. The
// footer goes into the printed document only: the page on screen and the user's own print
// settings stay as they were.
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
    // Adds the footer to the page, then runs print.
    void withFooter(std::function<void()> print);
    void done(bool ok);

    QWebEngineView *m_view;
    std::unique_ptr<QPrinter> m_printer;
    bool m_busy = false;
    QString m_dataDate;
};

} // namespace kestrix::ui
