#include "console.h"

#include <QIODevice>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kestrix {

namespace {

// Writes to a C stream, turning "\r\n" and a lone "\r" into "\n". Each write is flushed, so
// that what the program prints reaches the terminal in order with what it prints elsewhere.
class ConsoleDevice : public QIODevice
{
public:
    explicit ConsoleDevice(FILE *file) : m_file(file) { open(WriteOnly | Unbuffered); }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 size) override
    {
        QByteArray bytes;
        bytes.reserve(size);
        for (qint64 i = 0; i < size; ++i) {
            const char c = data[i];
            // A "\r\n" split between two writes: its "\r" already went out as "\n".
            if (i == 0 && c == '\n' && m_endedWithCr) {
                m_endedWithCr = false;
                continue;
            }
            if (c != '\r') {
                bytes += c;
                continue;
            }
            if (i + 1 < size && data[i + 1] == '\n')
                continue;
            bytes += '\n';
        }
        m_endedWithCr = size > 0 && data[size - 1] == '\r';
        if ((!bytes.isEmpty() && std::fwrite(bytes.constData(), 1, bytes.size(), m_file) !=
                                     static_cast<size_t>(bytes.size())) ||
            std::fflush(m_file) != 0) {
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
        return size;
    }

private:
    FILE *m_file;
    bool m_endedWithCr = false;
};

} // namespace

QTextStream &StandardOutput()
{
    static ConsoleDevice device(stdout);
    static QTextStream stream(&device);
    return stream;
}

QTextStream &StandardError()
{
    static ConsoleDevice device(stderr);
    static QTextStream stream(&device);
    return stream;
}

int FinishStandardOutput(const QString &program, int status)
{
    StandardOutput().flush();
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return status;
    // Said once: --help answered inside the program's own parsing is checked there and again
    // as the program ends.
    static bool reported = false;
    if (std::exchange(reported, true))
        return status != 0 ? status : 1;
    // The first failed write knows why; a failure at this flush leaves its reason in errno.
    QString reason = StandardOutput().device()->errorString();
    if (reason.isEmpty() || reason == QLatin1String("Unknown error"))
        reason = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QString();
    StandardError() << program << ": cannot write to standard output"
                    << (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) << Qt::endl;
    return status != 0 ? status : 1;
}

} // namespace kestrix
