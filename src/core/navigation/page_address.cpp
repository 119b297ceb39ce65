#include "page_address.h"

#include "store/content_database.h"
#include "util/product.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>

#include <array>

namespace kestrix {

namespace {

// Link codes in the order they are tested: longer codes before "~P", "~S", "~C".
constexpr std::array<const char *, 20> kLinkCodes{
    {"~GOHOME", "~UPDCHANGES", "~UPDDIFF", "~UPDHIST", "~PCGITE", "~PCGLET", "~DEFTOP",
     "~FARTOP", "~DEFSOURCE",  "~DEFLET",  "~DEFITE",  "~AIMCON", "~AIMTOP", "~PCGTOP",
     "~GETPPP", "~AIMSEC",     "~AIMSSC",  "~P",       "~S",      "~C"}};

QUrl pageUrl(const QString &path)
{
    QUrl url;
    url.setScheme(product::PageScheme());
    url.setPath(path);
    return url;
}

QString queryValue(const QUrl &url, const QString &name)
{
    return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
}

bool startsWithMarker(QStringView text)
{
    return text.startsWith(QLatin1String(kSearchMarker), Qt::CaseInsensitive);
}

} // namespace

QUrl HomeAddress()
{
    return pageUrl(QStringLiteral("/home"));
}

QUrl NodeAddress(const QString &key, const QString &mark, const QString &anchor)
{
    QUrl url = pageUrl(QStringLiteral("/node/") + key);
    if (!mark.isEmpty()) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("mark"), mark);
        url.setQuery(query);
    }
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    return url;
}

QUrl ResultsAddress(int tab, const QString &query, bool allHits)
{
    QUrl url = pageUrl(QStringLiteral("/results/%1").arg(tab));
    QUrlQuery items;
    items.addQueryItem(QStringLiteral("q"), query);
    if (allHits)
        items.addQueryItem(QStringLiteral("all"), QStringLiteral("1"));
    url.setQuery(items);
    return url;
}

QString PictureFolderAddress(const QString &kind)
{
    return product::PageScheme() + QStringLiteral(":/picture/") + kind + QLatin1Char('/');
}

QUrl PictureAddress(const QString &kind, const QString &name)
{
    return pageUrl(QStringLiteral("/picture/") + kind + QLatin1Char('/') + name);
}

QUrl AddressUrl(const PageAddress &address)
{
    switch (address.kind) {
    case PageAddress::Kind::Home:
        return HomeAddress();
    case PageAddress::Kind::Node:
        return NodeAddress(address.key, address.mark, address.anchor);
    case PageAddress::Kind::Results:
        return ResultsAddress(address.tab, address.query, address.allHits);
    case PageAddress::Kind::Picture:
        return pageUrl(QStringLiteral("/picture/") + address.key);
    }
    return {};
}

QString AddressText(const QUrl &url, bool withFragment)
{
    const QByteArray encoded = withFragment ? url.toEncoded() : url.toEncoded(QUrl::RemoveFragment);
    return QUrl::fromPercentEncoding(encoded);
}

std::optional<PageAddress> ParsePageAddress(const QUrl &url)
{
    if (url.scheme() != product::PageScheme() || !LinkCodeOf(url).isEmpty())
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    PageAddress address;
    address.anchor = url.fragment(QUrl::FullyDecoded);
    const auto rest = [&path](QLatin1String prefix) { return path.mid(prefix.size()); };
    if (path == QLatin1String("/home")) {
        address.kind = PageAddress::Kind::Home;
    } else if (path == QLatin1String("/changes")) {
        address.kind = PageAddress::Kind::Node;
        address.key = QStringLiteral("UPDCHANGES");
    } else if (path.startsWith(QLatin1String("/node/"))) {
        address.kind = PageAddress::Kind::Node;
        address.key = rest(QLatin1String("/node/"));
        address.mark = queryValue(url, QStringLiteral("mark"));
        if (address.key.isEmpty() || address.key.contains(QLatin1Char('/')))
            return std::nullopt;
    } else if (path.startsWith(QLatin1String("/results/"))) {
        bool ok = false;
        address.kind = PageAddress::Kind::Results;
        address.tab = rest(QLatin1String("/results/")).toInt(&ok);
        address.query = queryValue(url, QStringLiteral("q"));
        address.allHits = queryValue(url, QStringLiteral("all")) == QLatin1String("1");
        if (!ok || address.tab < 0)
            return std::nullopt;
    } else if (path.startsWith(QLatin1String("/picture/"))) {
        address.kind = PageAddress::Kind::Picture;
        address.key = rest(QLatin1String("/picture/"));
        if (address.key.isEmpty())
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return address;
}

QString LinkCodeOf(const QUrl &url)
{
    if (url.scheme() != product::PageScheme())
        return {};
    const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString &segment = segments.at(i);
        if (segment.startsWith(QLatin1Char('~')) || startsWithMarker(segment))
            return segments.mid(i).join(QLatin1Char('/'));
    }
    return {};
}

NavigationDecision DecideLinkCode(const QString &code)
{
    NavigationDecision decision;
    // Hits carry the search marker before their code ("VVVSEARCHVVV~PCGITE3") or right
    // after its "~" ("~VVVSEARCHVVVAIMSSC57").
    QString rest = code;
    const qsizetype markerLength = static_cast<qsizetype>(qstrlen(kSearchMarker));
    const qsizetype marker =
        startsWithMarker(rest)                                                            ? 0
        : rest.startsWith(QLatin1Char('~')) && startsWithMarker(QStringView(rest).mid(1)) ? 1
                                                                                          : -1;
    if (marker >= 0) {
        decision.fromSearch = true;
        decision.showBackButton = true;
        rest.remove(marker, markerLength);
    }
    if (rest.startsWith(QLatin1Char('~'))) {
        for (const char *text : kLinkCodes) {
            const QLatin1String linkCode(text);
            if (!rest.startsWith(linkCode))
                continue;
            decision.cancel = true;
            if (linkCode == QLatin1String("~GETPPP")) {
                // The part's number, written in the letters A to J; a code with anything else
                // names no part and is not followed.
                const QString number = rest.mid(linkCode.size());
                static const QRegularExpression encoded(QStringLiteral("^[A-J]{1,18}$"));
                if (!encoded.match(number).hasMatch())
                    return decision;
                decision.key = QLatin1Char('P') + number;
            } else {
                decision.key = rest.mid(1);
            }
            return decision;
        }
        // "~" followed by no known code (they are written in capitals) leads nowhere.
        return {};
    }
    // A search hit of the FAR, "Searchresult\123" (the browser may turn the backslash into a
    // slash or an escape): the section with that number.
    static const QLatin1String hitPrefix("searchresult");
    if (rest.startsWith(hitPrefix, Qt::CaseInsensitive)) {
        QString number = rest.mid(hitPrefix.size());
        for (const char *separator : {"\\", "/", "%5C", "%5c"}) {
            if (number.startsWith(QLatin1String(separator))) {
                number = number.mid(static_cast<qsizetype>(qstrlen(separator)));
                break;
            }
        }
        bool ok = false;
        const qint64 pid = number.trimmed().toLongLong(&ok);
        decision.cancel = true;
        if (!ok) {
            decision.error =
                QStringLiteral("Type mismatch: \"%1\" is not a section number").arg(number);
            return decision;
        }
        decision.key = QLatin1Char('S') + EncodeKeyNumber(pid);
        decision.fromSearch = true;
        return decision;
    }
    return {};
}

NavigationRule JudgeNavigation(const QUrl &url, bool clicked, bool announced, bool mainFrame)
{
    if (!mainFrame || !url.isValid())
        return NavigationRule::Refuse;
    const QString scheme = url.scheme();
    if (scheme == product::PageScheme()) {
        if (!LinkCodeOf(url).isEmpty())
            return clicked ? NavigationRule::LinkCode : NavigationRule::Refuse;
        // An address the reader does not know still loads: it shows why there is no page.
        return clicked || announced ? NavigationRule::Accept : NavigationRule::Refuse;
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("mailto"))
        return clicked ? NavigationRule::External : NavigationRule::Refuse;
    return NavigationRule::Refuse;
}

} // namespace kestrix
