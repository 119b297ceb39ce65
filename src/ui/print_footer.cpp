#include "print_footer.h"

#include "util/product.h"

#include <QStringList>

// qpdf's own smart pointer is std::shared_ptr throughout (its newest interface).
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <exception>
#include <string>

namespace kestrix::ui {

namespace {

constexpr double kFontSize = 8.0;
// Baselines of the footer's two lines above the sheet's lower edge, in points.
constexpr double kFirstLine = 30.0;
constexpr double kSecondLine = 20.0;

// Helvetica's advance widths (thousandths of the font size) of the characters a page number
// uses; other characters are taken at the average width of the font's lower case.
double helveticaWidth(QChar c)
{
    if (c == QLatin1Char(' ') || c == QLatin1Char('f'))
        return 278;
    if (c.isDigit() || c == QLatin1Char('p') || c == QLatin1Char('a') || c == QLatin1Char('g') ||
        c == QLatin1Char('e') || c == QLatin1Char('o'))
        return 556;
    return 520;
}

double textWidth(const QString &text)
{
    double width = 0;
    for (QChar c : text)
        width += helveticaWidth(c);
    return width * kFontSize / 1000.0;
}

// The text as a PDF string in the standard fonts' WinAnsi encoding: Latin-1 as it is, the
// typographic dashes, quotes and ellipsis at their WinAnsi places, anything else as "?".
std::string pdfString(const QString &text)
{
    std::string out = "(";
    for (QChar c : text) {
        unsigned code = c.unicode();
        switch (code) {
        case 0x2013:
            code = 0x96;
            break;
        case 0x2014:
            code = 0x97;
            break;
        case 0x2018:
            code = 0x91;
            break;
        case 0x2019:
            code = 0x92;
            break;
        case 0x201C:
            code = 0x93;
            break;
        case 0x201D:
            code = 0x94;
            break;
        case 0x2022:
            code = 0x95;
            break;
        case 0x2026:
            code = 0x85;
            break;
        default:
            if (code > 0xFF || code < 0x20)
                code = code == 0xA0 ? 0x20 : (code < 0x20 ? 0x20 : '?');
        }
        if (code == '(' || code == ')' || code == '\\') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code >= 0x80) {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", code);
            out += octal;
        } else {
            out += static_cast<char>(code);
        }
    }
    return out + ")";
}

// The text cut with an ellipsis to fit the width.
QString elided(const QString &text, double width)
{
    if (textWidth(text) <= width)
        return text;
    QString cut = text;
    while (!cut.isEmpty() && textWidth(cut + QChar(0x2026)) > width)
        cut.chop(1);
    return cut.trimmed() + QChar(0x2026);
}

std::string textAt(double x, double y, const QString &text)
{
    return "BT /KxFooter " + std::to_string(kFontSize) + " Tf " + std::to_string(x) + ' ' +
           std::to_string(y) + " Td " + pdfString(text) + " Tj ET\n";
}

} // namespace

QString PageNumberText(int page, int pages)
{
    return QStringLiteral("page %1 of %2").arg(page).arg(pages);
}

std::optional<QByteArray> AddPrintFooters(const QByteArray &pdf, const PrintFooter &footer,
                                          double leftMargin, double rightMargin)
{
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        document.processMemoryFile("printed page", pdf.constData(),
                                   static_cast<size_t>(pdf.size()));
        QPDFObjectHandle font = document.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(document).getAllPages();
        const int count = static_cast<int>(pages.size());
        QStringList second{footer.dataDate, footer.printed,
                           product::MakerSite() + QStringLiteral(" - Kestrix")};
        second.removeAll(QString());
        const QString secondLine = second.join(QStringLiteral(" \u00B7 "));
        for (int i = 0; i < count; ++i) {
            QPDFPageObjectHelper &page = pages[static_cast<size_t>(i)];
            const QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
            const double left = box.llx + leftMargin;
            const double right = box.urx - rightMargin;
            const QString number = PageNumberText(i + 1, count);
            const double numberWidth = textWidth(number);
            const QString title = elided(footer.title, right - left - numberWidth - 24);

            QPDFObjectHandle resources = page.getAttribute("/Resources", true);
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                page.getObjectHandle().replaceKey("/Resources", resources);
            }
            QPDFObjectHandle fonts = resources.getKey("/Font");
            if (!fonts.isDictionary()) {
                fonts = QPDFObjectHandle::newDictionary();
                resources.replaceKey("/Font", fonts);
            }
            fonts.replaceKey("/KxFooter", font);

            // The page's own drawing is closed in a saved graphics state, so the footer is
            // drawn in the sheet's plain coordinates whatever the page left set.
            page.addPageContents(QPDFObjectHandle::newStream(&document, "q\n"), true);
            std::string text = "Q\nq 0 g\n";
            text += textAt(left, box.lly + kFirstLine, title);
            text += textAt(right - numberWidth, box.lly + kFirstLine, number);
            text += textAt(left, box.lly + kSecondLine, secondLine);
            text += "Q\n";
            page.addPageContents(QPDFObjectHandle::newStream(&document, text), false);
        }
        QPDFWriter writer(document);
        writer.setOutputMemory();
        writer.write();
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()),
                          static_cast<qsizetype>(buffer->getSize()));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace kestrix::ui
