#include "reader_request.h"

#include "navigation/page_address.h"
#include "search/citations.h"
#include "updates/update_schedule.h"
#include "util/product.h"

#include <QUrl>

namespace kestrix {

namespace {

const QString kOpenKey = QStringLiteral("open");
const QString kOpenAddress = QStringLiteral("address");
const QString kSearch = QStringLiteral("search");

// The request a kestrix: address makes, or why it makes none.
std::optional<ReaderRequest> addressRequest(const QString &argument, QString &error)
{
    const QUrl url(argument);
    const QString path = url.path(QUrl::FullyDecoded);
    if (!url.isValid() || path.isEmpty()) {
        error = QStringLiteral("\"%1\" is not a kestrix: address").arg(argument);
        return std::nullopt;
    }
    if (!path.startsWith(QLatin1Char('/'))) {
        if (ParseCitation(path).kind == Citation::Kind::None) {
            error = QLatin1Char('"') + argument +
                    QStringLiteral("\" does not name a citation (such as "
                                   "kestrix:14%20CFR%2091.103)");
            return std::nullopt;
        }
        return ReaderRequest{ReaderRequest::Kind::Search, path};
    }
    const std::optional<PageAddress> address = ParsePageAddress(url);
    if (!address ||
        (address->kind != PageAddress::Kind::Home && address->kind != PageAddress::Kind::Node)) {
        error = QStringLiteral("\"%1\" is not the address of a page (such as "
                               "kestrix:/node/FARTOP or kestrix:/home)")
                    .arg(argument);
        return std::nullopt;
    }
    return ReaderRequest{ReaderRequest::Kind::OpenAddress, url.toString(QUrl::FullyEncoded)};
}

} // namespace

ReaderRequests ParseReaderRequests(const std::optional<QString> &openKey,
                                   const std::optional<QString> &searchText,
                                   const QStringList &positional)
{
    ReaderRequests result;
    if (openKey) {
        if (openKey->trimmed().isEmpty()) {
            result.error = QStringLiteral("--open takes the tree key of a page (such as FARTOP)");
            return result;
        }
        result.requests << ReaderRequest{ReaderRequest::Kind::OpenKey, openKey->trimmed()};
    }
    if (searchText)
        result.requests << ReaderRequest{ReaderRequest::Kind::Search, *searchText};
    const QString scheme = product::PageScheme() + QLatin1Char(':');
    for (const QString &argument : positional) {
        if (argument == QLatin1String(kRestartedArgument))
            continue;
        if (argument.startsWith(scheme, Qt::CaseInsensitive)) {
            const std::optional<ReaderRequest> request = addressRequest(argument, result.error);
            if (!request)
                return result;
            result.requests << *request;
        } else if (ParseCitation(argument).kind != Citation::Kind::None) {
            result.requests << ReaderRequest{ReaderRequest::Kind::Search, argument};
        } else {
            result.error = QStringLiteral("unknown argument \"%1\" (a citation such as \"14 CFR "
                                          "91.103\" or a kestrix: address is expected)")
                               .arg(argument);
            return result;
        }
    }
    return result;
}

QStringList EncodeReaderRequests(const QList<ReaderRequest> &requests)
{
    QStringList texts;
    for (const ReaderRequest &request : requests) {
        switch (request.kind) {
        case ReaderRequest::Kind::OpenKey:
            texts << kOpenKey;
            break;
        case ReaderRequest::Kind::OpenAddress:
            texts << kOpenAddress;
            break;
        case ReaderRequest::Kind::Search:
            texts << kSearch;
            break;
        }
        texts << request.text;
    }
    return texts;
}

std::optional<QList<ReaderRequest>> DecodeReaderRequests(const QStringList &texts)
{
    if (texts.size() % 2 != 0)
        return std::nullopt;
    QList<ReaderRequest> requests;
    for (qsizetype i = 0; i < texts.size(); i += 2) {
        const QString &kind = texts.at(i);
        if (kind == kOpenKey)
            requests << ReaderRequest{ReaderRequest::Kind::OpenKey, texts.at(i + 1)};
        else if (kind == kOpenAddress)
            requests << ReaderRequest{ReaderRequest::Kind::OpenAddress, texts.at(i + 1)};
        else if (kind == kSearch)
            requests << ReaderRequest{ReaderRequest::Kind::Search, texts.at(i + 1)};
        else
            return std::nullopt;
    }
    return requests;
}

} // namespace kestrix
