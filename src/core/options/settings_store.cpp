/*
 * Keeps settings in two kinds of storage. ProfileFile reads and rewrites an INI-style text file
 * line by line itself, matching sections and keys case-insensitively and leaving every other line
 * in its place; each read or write loads the whole file again. The app-setting helpers map an
 * application, section and key onto a QSettings path "application/section/key", and GetAppSetting
 * and SaveAppSetting fix the first two to the program's own. Tab texts are string lists under
 * numbered keys, and the registry helpers keep values under "Registry/".
 */
#include "settings_store.h"

#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStringList>

#include <optional>

namespace kestrix {

namespace {

// The section name of a "[Section]" line, or nothing.
std::optional<QString> sectionOf(const QString &line)
{
    // Spaces around the brackets and the name are ignored: " [ Font ] " gives "Font".
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']')))
        return trimmed.mid(1, trimmed.size() - 2).trimmed();
    return std::nullopt;
}

// The key of a "Key=Value" line and its value, or nothing.
std::optional<std::pair<QString, QString>> entryOf(const QString &line)
{
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // No "=" or one at the start gives nothing; the key is trimmed but the value is not, so "Size
    // = 2" gives "Size" and " 2".
    if (equals <= 0)
        return std::nullopt;
    return std::pair{line.left(equals).trimmed(), line.mid(equals + 1)};
}

QStringList readLines(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    if (!*ok)
        return {};
    // Read as UTF-8; carriage returns are removed so CRLF and LF files split alike, and the empty
    // piece after a final newline is dropped so that a rewrite does not add a blank line each
    // time.
    QString text = QString::fromUtf8(file.readAll());
    text.remove(QLatin1Char('\r'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool same(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString groupOf(const QString &application, const QString &section)
{
    return application + QLatin1Char('/') + section;
}

} // namespace

QString ProfileFile::read(const QString &section, const QString &key,
                          const QString &defaultValue) const
{
    // A missing or unreadable file gives no lines and so the default.
    bool ok = false;
    const QStringList lines = readLines(m_path, &ok);
    bool inSection = false;
    for (const QString &line : lines) {
        if (const auto name = sectionOf(line)) {
            inSection = same(*name, section);
            continue;
        }
        const auto entry = entryOf(line);
        // Lines before the first header never match; the first matching key in any section of that
        // name wins.
        if (!inSection || !entry || !same(entry->first, key))
            continue;
        QString value = entry->second;
        // The value is cut at the first NUL and to 254 characters: a 300-character value returns
        // its first 254.
        const qsizetype nul = value.indexOf(QChar(0));
        if (nul >= 0)
            value.truncate(nul);
        return value.left(254);
    }
    return defaultValue;
}

bool ProfileFile::write(const QString &section, const QString &key, const QString &value) const
{
    bool exists = false;
    QStringList lines = readLines(m_path, &exists);
    const QString entry = key + QLatin1Char('=') + value;
    qsizetype sectionLine = -1;
    qsizetype insertAt = -1;
    bool inSection = false;
    bool written = false;
    for (qsizetype i = 0; i < lines.size() && !written; ++i) {
        if (const auto name = sectionOf(lines[i])) {
            // Only the first section of the name is searched; a key that sits only in a later
            // duplicate section is added anew to the first one.
            if (inSection)
                break;
            inSection = same(*name, section);
            if (inSection) {
                sectionLine = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        // insertAt follows the section's last non-blank line, so with "[Font]", "Name=A", "",
        // "[Options]" a new key goes at index 2, before the blank line.
        if (!lines[i].trimmed().isEmpty())
            insertAt = i + 1;
        const auto found = entryOf(lines[i]);
        if (found && same(found->first, key)) {
            // The key keeps its stored spelling (trimmed); only the value is replaced.
            lines[i] = found->first + QLatin1Char('=') + value;
            written = true;
        }
    }
    if (!written) {
        if (sectionLine < 0) {
            // A missing section, or a missing file, gets the header and the entry appended at the
            // end.
            lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
        } else {
            lines.insert(insertAt, entry);
        }
    }
    // QSaveFile writes aside and commit replaces the file, so a failed write leaves the old file;
    // lines are joined and ended with CRLF.
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    return out.commit();
}

QString YesNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

bool IsYes(const QString &text)
{
    // Any case matches but spaces do not: "YES" is true, " yes" false.
    return text.toLower() == QLatin1String("yes");
}

QString ReadAppSetting(QSettings &store, const QString &application, const QString &section,
                       const QString &key, const QString &defaultValue)
{
    // Application "A", section "S", key "K" reads path "A/S/K".
    return store.value(groupOf(application, section) + QLatin1Char('/') + key, defaultValue)
        .toString();
}

void WriteAppSetting(QSettings &store, const QString &application, const QString &section,
                     const QString &key, const QString &value)
{
    store.setValue(groupOf(application, section) + QLatin1Char('/') + key, value);
}

QString GetAppSetting(QSettings &store, const QString &key, const QString &defaultValue)
{
    return ReadAppSetting(store, QLatin1String(SettingKeys::kAppName),
                          QLatin1String(SettingKeys::kAppSection), key, defaultValue);
}

void SaveAppSetting(QSettings &store, const QString &key, const QString &value)
{
    WriteAppSetting(store, QLatin1String(SettingKeys::kAppName),
                    QLatin1String(SettingKeys::kAppSection), key, value);
}

namespace {

QString tabKey(int tab)
{
    return groupOf(QLatin1String(SettingKeys::kAppName), QLatin1String(SettingKeys::kTabsSection)) +
           QLatin1Char('/') + QLatin1String(SettingKeys::kTabPrefix) + QString::number(tab + 1);
}

} // namespace

QStringList ReadTabTexts(QSettings &store, int tab)
{
    const QVariant value = store.value(tabKey(tab));
    // A value that cannot convert to a list gives an empty list.
    return value.canConvert<QStringList>() ? value.toStringList() : QStringList();
}

void WriteTabTexts(QSettings &store, int tab, const QStringList &texts)
{
    if (texts.isEmpty())
        store.remove(tabKey(tab));
    else
        store.setValue(tabKey(tab), texts);
}

QString ReadUserRegistryText(QSettings &store, const QString &keyPath, const QString &name)
{
    const QVariant value =
        store.value(QStringLiteral("Registry/") + keyPath + QLatin1Char('/') + name);
    // A missing value gives an empty string.
    return value.isValid() ? value.toString() : QString();
}

bool WriteUserRegistryValue(QSettings &store, const QString &keyPath, const QString &name,
                            const QString &value, RegistryKind kind)
{
    // Only an existing key takes values: it is there when it holds any value or subkey.
    store.beginGroup(QStringLiteral("Registry/") + keyPath);
    const bool keyExists = !store.childKeys().isEmpty() || !store.childGroups().isEmpty();
    store.endGroup();
    if (!keyExists)
        return false;
    const QString path = QStringLiteral("Registry/") + keyPath + QLatin1Char('/') + name;
    // Number text is parsed as a 64-bit integer and stored as qint32; text that is not a number
    // stores 0.
    if (kind == RegistryKind::Number)
        store.setValue(path, static_cast<qint32>(value.toLongLong()));
    else
        store.setValue(path, value);
    return true;
}

} // namespace kestrix
