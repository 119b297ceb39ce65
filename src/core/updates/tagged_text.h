#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace kestrix {

// Readers for the tagged documents of an update: upper-case element names in angle brackets,
// no attributes, found by plain text search.

// The value of the first <tag> ... </tag> inside block, with leading and trailing spaces
// removed (line breaks and tabs stay). Nothing when either tag is missing.
std::optional<QStringView> TagValue(QStringView block, QStringView tag);

// Spaces removed from both ends of a view.
QStringView TrimSpaces(QStringView text);

// Walks the <tag> elements of a text in order. Each block runs from just after the opening
// tag to the end of its closing tag; the next search starts at that closing tag.
class ElementIterator
{
public:
    ElementIterator(QStringView text, const QString &tag);
    // Moves to the next element; false when there is none or the next one has no closing tag
    // (then malformed() is true).
    bool next();
    QStringView block() const { return m_block; }
    // The element's content without its closing tag.
    QStringView content() const { return m_block.left(m_block.size() - m_close.size()); }
    bool malformed() const { return m_malformed; }
    int count() const { return m_count; }

private:
    QStringView m_text;
    QString m_open;
    QString m_close;
    QStringView m_block;
    qsizetype m_pos = 0;
    int m_count = 0;
    bool m_malformed = false;
};

// An import failure: the statement step at which it happened and what went wrong.
struct ImportError
{
    int number = 0;
    QString description;
    int step = 0;
};

// The error of a missing element, numbered as an invalid argument.
ImportError MissingTagError(const QString &tag, const QString &where, int step);

} // namespace kestrix
