#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrix {

// What a start of the reader asks to be shown, from its command line: a page by its tree key
// (--open), a search (--search, or a citation such as "14 CFR 91.103"), or a kestrix: address
// (as a desktop entry or another program passes one). A later start hands these to the reader
// already running.
struct ReaderRequest
{
    enum class Kind
    {
        OpenKey,
        OpenAddress,
        Search
    };
    Kind kind = Kind::Search;
    // The tree key, the address or the text searched for.
    QString text;

    bool operator==(const ReaderRequest &) const = default;
};

struct ReaderRequests
{
    QList<ReaderRequest> requests;
    // Why the command line cannot be used, naming the argument; empty when it can.
    QString error;
};

// Reads the command line's requests: --open's key, --search's text and then each positional
// argument in order. "RESTARTED" (the mark of the run after an update) asks for nothing. A
// positional argument is a citation the search box opens ("14 CFR 91.103", "AIM 4-1-20") or a
// kestrix: address: a page's address (kestrix:/node/SJBAC#p-b-1, kestrix:/home,
// kestrix:/changes) or a citation after the scheme (kestrix:14%20CFR%2091.103). Anything else
// is refused by name.
ReaderRequests ParseReaderRequests(const std::optional<QString> &openKey,
                                   const std::optional<QString> &searchText,
                                   const QStringList &positional);

// The requests as a list of texts to send to another process, and back. Reading refuses what
// is not such a list (nothing).
QStringList EncodeReaderRequests(const QList<ReaderRequest> &requests);
std::optional<QList<ReaderRequest>> DecodeReaderRequests(const QStringList &texts);

} // namespace kestrix
