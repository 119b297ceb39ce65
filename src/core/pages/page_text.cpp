#include "page_text.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace kestrix {

namespace {

QString decodeEntity(const QString &name)
{
    static const QHash<QString, QString> named{
        {QStringLiteral("nbsp"), QStringLiteral(" ")},   {QStringLiteral("amp"), QStringLiteral("&")},
        {QStringLiteral("lt"), QStringLiteral("<")},     {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("quot"), QStringLiteral("\"")},  {QStringLiteral("apos"), QStringLiteral("'")},
        {QStringLiteral("sect"), QStringLiteral("§")},   {QStringLiteral("para"), QStringLiteral("¶")},
        {QStringLiteral("mdash"), QStringLiteral("—")},  {QStringLiteral("ndash"), QStringLiteral("–")},
        {QStringLiteral("deg"), QStringLiteral("°")},    {QStringLiteral("frac12"), QStringLiteral("½")},
        {QStringLiteral("rsquo"), QStringLiteral("’")},  {QStringLiteral("lsquo"), QStringLiteral("‘")},
        {QStringLiteral("rdquo"), QStringLiteral("”")},  {QStringLiteral("ldquo"), QStringLiteral("“")},
        {QStringLiteral("copy"), QStringLiteral("©")},   {QStringLiteral("reg"), QStringLiteral("®")},
        {QStringLiteral("plusmn"), QStringLiteral("±")}, {QStringLiteral("times"), QStringLiteral("×")},
    };
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                              ? name.mid(2).toUInt(&ok, 16)
                              : name.mid(1).toUInt(&ok, 10);
        if (ok && code > 0 && code <= 0x10FFFF) {
            const char32_t character = code;
            return QString::fromUcs4(&character, 1);
        }
        return {};
    }
    return named.value(name.toLower(), QStringLiteral("&") + name + QLatin1Char(';'));
}

} // namespace

QString PageAsText(const QString &html)
{
    static const QRegularExpression hidden(
        QStringLiteral("<(head|style|script|title)\\b.*?</\\1\\s*>|<div style='display:none'>.*?"
                       "</div>|<!--.*?-->"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression block(
        QStringLiteral("<(?:/?(?:p|div|tr|li|ul|ol|table|center|h[1-6]|hr|dt|dd|blockquote)|br)"
                       "\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression entity(QStringLiteral("&(#?[A-Za-z0-9]{1,8});"));
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\r\\x{00A0}]+"));

    QString text = html;
    text.remove(hidden);
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(block, QStringLiteral("\n"));
    text.remove(tag);
    QString decoded;
    decoded.reserve(text.size());
    qsizetype last = 0;
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        decoded += QStringView(text).mid(last, m.capturedStart() - last);
        decoded += decodeEntity(m.captured(1));
        last = m.capturedEnd();
    }
    decoded += QStringView(text).mid(last);

    QStringList lines;
    bool emptyBefore = true;
    for (QString line : decoded.split(QLatin1Char('\n'))) {
        line = line.replace(blanks, QStringLiteral(" ")).trimmed();
        if (line.isEmpty()) {
            if (!emptyBefore)
                lines << QString();
            emptyBefore = true;
            continue;
        }
        lines << line;
        emptyBefore = false;
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace kestrix
