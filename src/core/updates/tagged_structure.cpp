/*
 * Validates a whole tagged document against a table of element rules in one left-to-right pass,
 * stopping at the first violation. DocumentChecker keeps a stack of open elements, starting with a
 * synthetic document element whose only child rule is the top element, required and repeatable.
 * run finds each '<', hands the text before it to text(), and sends recognised tags to open() or
 * close(). Each open element tracks the highest child group reached, how often each child was used
 * and its key values. On closing, finish() checks required children, then the element's own key
 * against m_keys, then passes its trimmed value up as a key part of its parent, and errors name
 * the element through place().
 */
#include "tagged_structure.h"

#include <QHash>

#include <vector>

namespace kestrix {

namespace {

// Counts as blank outside the allowed group: Unicode white space, plus U+FEFF so that a byte order
// mark at the start of the text is not taken for misplaced text.
bool isBlank(QChar c)
{
    return c.isSpace() || c == QChar(0xFEFF);
}

// Tag names are ASCII letters and digits only; the first other character ends the name, and run
// then requires that character to be '>'.
bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
}

// Error number 5, with the same description prefix that MissingTagError uses.
ImportError violation(const QString &what, int step)
{
    return {5, QStringLiteral("Invalid procedure call or argument: %1").arg(what), step};
}

class DocumentChecker
{
public:
    DocumentChecker(QStringView text, const DocumentRules &rules, int step);
    std::optional<ImportError> run();

private:
    // State of one element on the stack while its content is scanned.
    struct Open
    {
        const ElementRule *rule = nullptr;
        // The element's rule inside its parent; nullptr for the document.
        const ChildRule *asChild = nullptr;
        // 1-based among the parent's children of the same name.
        int index = 0;
        // The highest child group reached so far, by a child or by text; children and text of a
        // lower group may no longer follow.
        int group = 0;
        // How often each child rule has been used, by position in rule->children.
        std::vector<int> counts;
        // Just after the opening tag.
        qsizetype valueStart = 0;
        // Tells elements apart as scopes of keys.
        int serial = 0;
        // The values of the key children, by position in rule->keyChildren.
        QStringList keyValues;
    };

    // Structural lookups use the exact name; the case-insensitive lookup serves run only, to tell
    // a wrongly cased tag from foreign markup.
    const ElementRule *exactRule(QStringView name) const;
    const ElementRule *ruleIgnoringCase(QStringView name) const;
    static int childIndex(const ElementRule &rule, QStringView name);
    // Where the element at depth stands: "SECTION block 2 of PART block 1 of CHAPTER block 3".
    // Elements that stand once in their parent are named only when innermost.
    QString place(qsizetype depth) const;
    QString placeOfTop() const { return place(m_stack.size() - 1); }

    std::optional<ImportError> text(qsizetype from, qsizetype to);
    std::optional<ImportError> open(const ElementRule &rule, qsizetype valueStart);
    std::optional<ImportError> close(QStringView name, qsizetype tagStart);
    std::optional<ImportError> finish(qsizetype closeTagStart);
    void recordKeyValue(const Open &field, qsizetype closeTagStart);
    std::optional<ImportError> checkKey(const Open &element);
    ImportError unclosed() const;

    QStringView m_text;
    const DocumentRules &m_rules;
    int m_step;
    ElementRule m_documentRule;
    ChildRule m_topChild;
    std::vector<Open> m_stack;
    int m_serial = 0;
    // Key -> place of the element that has it.
    QHash<QString, QString> m_keys;
};

DocumentChecker::DocumentChecker(QStringView text, const DocumentRules &rules, int step)
    : m_text(text), m_rules(rules),
      m_step(step), m_topChild{rules.top, 0, /*required=*/true, /*repeated=*/true}
{
    // The document rule's span points at m_topChild inside this same object, so the checker must
    // stay where it was built.
    m_documentRule.children = std::span<const ChildRule>(&m_topChild, 1);
}

const ElementRule *DocumentChecker::exactRule(QStringView name) const
{
    for (const ElementRule &rule : m_rules.elements) {
        if (rule.name == name)
            return &rule;
    }
    return nullptr;
}

const ElementRule *DocumentChecker::ruleIgnoringCase(QStringView name) const
{
    for (const ElementRule &rule : m_rules.elements) {
        if (rule.name.compare(name, Qt::CaseInsensitive) == 0)
            return &rule;
    }
    return nullptr;
}

// Position of name in rule.children, or -1; the same positions index Open::counts.
int DocumentChecker::childIndex(const ElementRule &rule, QStringView name)
{
    for (size_t i = 0; i < rule.children.size(); ++i) {
        if (rule.children[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

// Walks from depth down to 1, innermost first, skipping index 0, the document itself. Example:
// document, CHAPTER #3, PART #1, SECTION #2, all repeated, at depth 3 gives "SECTION block 2 of
// PART block 1 of CHAPTER block 3"; a non-repeated PART there would be left out.
QString DocumentChecker::place(qsizetype depth) const
{
    QStringList parts;
    for (qsizetype i = depth; i > 0; --i) {
        const Open &element = m_stack[i];
        if (element.asChild->repeated)
            parts << QStringLiteral("%1 block %2").arg(element.rule->name).arg(element.index);
        else if (i == depth)
            parts << element.rule->name.toString();
    }
    return parts.isEmpty() ? QStringLiteral("the document") : parts.join(QStringLiteral(" of "));
}

std::optional<ImportError> DocumentChecker::run()
{
    // The document element: index 1, serial 0, one count for its single top child; serial 0 is
    // also the per-parent key scope of top elements.
    m_stack.push_back({&m_documentRule, nullptr, 1, 0, std::vector<int>(1, 0), 0, 0, {}});
    qsizetype pos = 0;
    while (true) {
        // Each pass checks the text up to the next '<' and then that tag; once no '<' is left, the
        // remaining text is checked before the loop ends.
        const qsizetype lt = m_text.indexOf(QLatin1Char('<'), pos);
        if (auto error = text(pos, lt < 0 ? m_text.size() : lt))
            return error;
        if (lt < 0)
            break;
        qsizetype end = lt + 1;
        const bool closing = end < m_text.size() && m_text[end] == QLatin1Char('/');
        if (closing)
            ++end;
        const qsizetype nameStart = end;
        while (end < m_text.size() && isNameChar(m_text[end]))
            ++end;
        const QStringView name = m_text.mid(nameStart, end - nameStart);
        // A name outside the rule set, even ignoring case, or a '<' followed by no name character,
        // gives no rule.
        const ElementRule *rule = name.isEmpty() ? nullptr : ruleIgnoringCase(name);
        if (!rule) {
            // Markup of the values (HTML) or a lone "<": text of the element it stands in.
            if (auto error = text(lt, lt + 1))
                return error;
            // Only the '<' itself is handled here; the name and anything after it fall into the
            // next text span.
            pos = lt + 1;
            continue;
        }
        const QString written =
            (closing ? QStringLiteral("</") : QStringLiteral("<")) + name.toString();
        // The name matched ignoring case, so any difference from the rule's spelling is an error:
        // "<Section>" is rejected rather than skipped as markup.
        if (rule->name != name)
            return violation(QStringLiteral("the tag %1> is not written in upper case in %2")
                                 .arg(written, placeOfTop()),
                             m_step);
        // "<SECTION id=1>" and a tag cut off at the end of the text both fail here.
        if (end >= m_text.size() || m_text[end] != QLatin1Char('>'))
            return violation(QStringLiteral("the tag %1 is not closed by \">\" in %2")
                                 .arg(written, placeOfTop()),
                             m_step);
        pos = end + 1;
        // For an opening tag, pos, just past '>', is where the element's value begins.
        if (auto error = closing ? close(name, lt) : open(*rule, pos))
            return error;
    }
    // Elements still open at the end of the text: the innermost is reported.
    if (m_stack.size() > 1)
        return unclosed();
    // Finishes the document element, which checks that at least one top element was seen.
    return finish(m_text.size());
}

std::optional<ImportError> DocumentChecker::text(qsizetype from, qsizetype to)
{
    Open &current = m_stack.back();
    const int allowed = current.rule->textGroup;
    // Inside the element's text group any text passes without further checks.
    if (allowed >= 0 && allowed == current.group)
        return std::nullopt;
    qsizetype i = from;
    while (i < to && isBlank(m_text[i]))
        ++i;
    if (i == to)
        return std::nullopt;
    // Text after a later group's child, or anywhere when textGroup is -1, is misplaced; otherwise
    // it lifts the element to its text group. Example: textGroup 1 at group 0 passes and sets
    // group 1, so a following group-0 child is then rejected in open.
    if (allowed < current.group)
        return violation(QStringLiteral("text is misplaced in %1").arg(placeOfTop()), m_step);
    current.group = allowed;
    return std::nullopt;
}

std::optional<ImportError> DocumentChecker::open(const ElementRule &rule, qsizetype valueStart)
{
    Open &current = m_stack.back();
    const int index = childIndex(*current.rule, rule.name);
    if (index >= 0) {
        const ChildRule &child = current.rule->children[index];
        // Accepted when the child's group has not been passed yet and the child is repeatable or
        // still unused; its count becomes its 1-based index among same-name siblings.
        if (child.group >= current.group && (child.repeated || current.counts[index] == 0)) {
            current.group = child.group;
            const int number = ++current.counts[index];
            // keyValues starts with one empty string per key child, filled in as those children
            // close.
            m_stack.push_back({&rule, &child, number, 0, std::vector<int>(rule.children.size(), 0),
                               valueStart, ++m_serial,
                               QStringList(qsizetype(rule.keyChildren.size()), QString())});
            return std::nullopt;
        }
    }
    // An element that belongs inside one of the current element's children: that child's
    // opening tag is missing.
    for (const ChildRule &child : current.rule->children) {
        // Looks one level down: when some child's rule lists the tag, that child's opening tag is
        // reported missing.
        const ElementRule *childRule = exactRule(child.name);
        if (childRule && childIndex(*childRule, rule.name) >= 0)
            return MissingTagError(child.name.toString(), placeOfTop(), m_step);
    }
    // A sibling of the current element, or the same element again: the current one was not
    // closed.
    if (m_stack.size() > 1) {
        // The size check above guarantees a parent below the current element.
        const ElementRule &parent = *m_stack[m_stack.size() - 2].rule;
        if (rule.name == current.rule->name || childIndex(parent, rule.name) >= 0)
            return unclosed();
    }
    // The tag fits neither here, one level down, nor as a sibling.
    return violation(QStringLiteral("<%1> is misplaced in %2").arg(rule.name).arg(placeOfTop()),
                     m_step);
}

std::optional<ImportError> DocumentChecker::close(QStringView name, qsizetype tagStart)
{
    // Only the innermost element can be closed; finish runs before the pop so its checks still see
    // the element on top and its parent below it.
    if (m_stack.size() > 1 && m_stack.back().rule->name == name) {
        if (auto error = finish(tagStart))
            return error;
        m_stack.pop_back();
        return std::nullopt;
    }
    // A closing tag of an outer element means the elements inside it were left open; the innermost
    // one is reported. Index 0, the document, is not searched.
    for (qsizetype i = m_stack.size() - 2; i > 0; --i) {
        if (m_stack[i].rule->name == name)
            return unclosed();
    }
    // A closing tag that matches nothing open: its opening tag is reported missing.
    return MissingTagError(name.toString(), placeOfTop(), m_step);
}

std::optional<ImportError> DocumentChecker::finish(qsizetype closeTagStart)
{
    const Open &element = m_stack.back();
    // Any required child never seen is an error; for the document element this is the top element.
    for (size_t i = 0; i < element.rule->children.size(); ++i) {
        const ChildRule &child = element.rule->children[i];
        if (child.required && element.counts[i] == 0)
            return MissingTagError(child.name.toString(), placeOfTop(), m_step);
    }
    // All key children have closed by now, so the element's own key is complete before its value
    // goes to its parent.
    if (auto error = checkKey(element))
        return error;
    recordKeyValue(element, closeTagStart);
    return std::nullopt;
}

void DocumentChecker::recordKeyValue(const Open &field, qsizetype closeTagStart)
{
    // With fewer than three entries the owner would be the document element, which has no key
    // children.
    if (m_stack.size() < 3)
        return;
    Open &owner = m_stack[m_stack.size() - 2];
    for (size_t i = 0; i < owner.rule->keyChildren.size(); ++i) {
        if (owner.rule->keyChildren[i] != field.rule->name)
            continue;
        // The value is the raw text between the tags, nested markup included, with only spaces
        // trimmed.
        const QStringView value =
            TrimSpaces(m_text.mid(field.valueStart, closeTagStart - field.valueStart));
        // The loop does not stop at a match, so a field named twice in keyChildren fills both
        // positions.
        owner.keyValues[i] = owner.rule->keyOf ? owner.rule->keyOf(value) : value.toString();
    }
}

std::optional<ImportError> DocumentChecker::checkKey(const Open &element)
{
    const ElementRule &rule = *element.rule;
    // With a stack of one the element is the document itself.
    if (rule.keyChildren.empty() || m_stack.size() < 2)
        return std::nullopt;
    QStringList named;
    bool anyValue = false;
    for (size_t i = 0; i < rule.keyChildren.size(); ++i) {
        anyValue = anyValue || !element.keyValues[i].isEmpty();
        named << QStringLiteral("%1 %2").arg(rule.keyChildren[i]).arg(element.keyValues[i]);
    }
    // Keys whose parts are all empty are not compared, so elements without key values never clash.
    if (!anyValue)
        return std::nullopt;
    const qsizetype depth = m_stack.size() - 1;
    // With keyPerParent the scope is the parent's serial, unique for each opened element, so equal
    // keys under different parents don't clash; scope 0 makes the key document-wide.
    const int scope = rule.keyPerParent ? m_stack[depth - 1].serial : 0;
    // Name, scope and parts are joined by U+001F: SECTION in scope 7 with part 91.103 becomes
    // "SECTION", "7", "91.103" separated by that character.
    const QString key = QStringLiteral("%1\x1f%2\x1f").arg(rule.name).arg(scope) +
                        element.keyValues.join(QChar(0x1f));
    const QString here = place(depth);
    // The first place stored for a key stays; a duplicate reports it next to the current place.
    const auto found = m_keys.constFind(key);
    if (found != m_keys.constEnd())
        return violation(
            QStringLiteral("<%1> with %2 appears twice, in %3 and in %4")
                .arg(rule.name.toString(), named.join(QStringLiteral(" and ")), *found, here),
            m_step);
    m_keys.insert(key, here);
    return std::nullopt;
}

// The tag given is "/" plus the innermost open element's name, which MissingTagError words as a
// missing closing tag.
ImportError DocumentChecker::unclosed() const
{
    return MissingTagError(QStringLiteral("/") + m_stack.back().rule->name.toString(), placeOfTop(),
                           m_step);
}

} // namespace

std::optional<ImportError> CheckTaggedDocument(QStringView text, const DocumentRules &rules,
                                               int step)
{
    DocumentChecker checker(text, rules, step);
    std::optional<ImportError> error = checker.run();
    // Without a single top element the document is not of this kind at all; that says more
    // than the first stray tag in it.
    const QString topTag = QStringLiteral("<%1>").arg(rules.top);
    // When the text holds no exact, case-sensitive "<TOP>" tag, any error found is replaced by the
    // top element being missing; a text without errors is left alone.
    if (error && !text.contains(topTag))
        return MissingTagError(rules.top.toString(), QStringLiteral("the document"), step);
    return error;
}

} // namespace kestrix
