#include "byte_fields.h"

#include "database.h"
#include "util/user_interface.h"

namespace kestrix {

QString ReadBinaryDataText(const QString &name, Database &db, UserInterface &ui)
{
    Statement query(db, QStringLiteral("SELECT * FROM BINARYDATA WHERE IMAGENAME = ?"));
    query.bind(1, name);
    QString text;
    if (query.next()) {
        if (query.columnCount() < 8) {
            ui.showMessage(QStringLiteral("An error was occured"),
                           QStringLiteral("The BINARYDATA table has no data column."),
                           MessageIcon::Error, MessageButtons::Ok);
            return {};
        }
        text = BytesToText(query.blob(7));
    }
    if (query.hasError() || !query.isValid()) {
        ui.showMessage(QStringLiteral("An error was occured"), query.error(), MessageIcon::Error,
                       MessageButtons::Ok);
        return {};
    }
    return text;
}

} // namespace kestrix
