#include "byte_fields.h"

#include "database.h"
#include "notices.h"
#include "util/encoding.h"

namespace kestrix {

QString ReadBinaryDataText(const QString &name, Database &db, Notices &notices)
{
    Statement query(db, QStringLiteral("SELECT * FROM BINARYDATA WHERE IMAGENAME = ?"));
    query.bind(1, name);
    QString text;
    if (query.next()) {
        if (query.columnCount() < 8) {
            notices.add(QStringLiteral("An error was occured"),
                        QStringLiteral("The BINARYDATA table has no data column."),
                        NoticeIcon::Error);
            return {};
        }
        text = BytesToText(query.blob(7));
    }
    if (query.hasError() || !query.isValid()) {
        notices.add(QStringLiteral("An error was occured"), query.error(), NoticeIcon::Error);
        return {};
    }
    return text;
}

} // namespace kestrix
