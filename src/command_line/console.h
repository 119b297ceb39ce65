#pragma once

#include <QString>

class QTextStream;

namespace kestrix {

// Standard output and standard error of every program's command line, as text streams.
// Line ends go out as "\n": a "\r\n" or a lone "\r" in a printed text (some message texts of the
// windows carry them) becomes "\n", so that no command line prints a CR.
QTextStream &StandardOutput();
QTextStream &StandardError();

// Flushes standard output. When something printed there could not be written (a full disk, a
// closed pipe), says so on standard error as "PROGRAM: ..." and returns 1 (or status when it is
// already a failure); otherwise returns status.
int FinishStandardOutput(const QString &program, int status);

} // namespace kestrix
